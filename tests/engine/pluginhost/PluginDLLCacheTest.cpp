/*
 * Checks the counted loading of plug-in libraries from two sides: what the cache says (isOpen,
 * useCount) and what the dynamic loader really has mapped. The two can differ, as a library with
 * GLib types leaves the cache but stays in memory.
 */
#include "PluginDLLCache.h"

#include "FakeLibraries.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using tessiv::PluginDLLCache;

namespace {

// RTLD_NOLOAD yields a handle only when the library is already in memory. That handle counts as
// one more use, so it is closed again; otherwise the question itself would keep the library
// mapped.
bool mapped(const std::string& path)
{
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

} // namespace

TEST(PluginDLLCache, OpensOnceAndClosesAtLastRelease)
{
    PluginDLLCache cache;
    const std::string path = tessiv::test::fakeLibrary("v1800");
    // The library must not be mapped beforehand, or the check after the last release would prove
    // nothing.
    ASSERT_FALSE(mapped(path));
    void* first = cache.load(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.load(path), first);
    EXPECT_EQ(cache.useCount(path), 2);
    cache.release(path);
    EXPECT_TRUE(mapped(path));
    cache.release(path);
    EXPECT_FALSE(cache.isOpen(path));
    EXPECT_FALSE(mapped(path));
    cache.release(path); // unknown now: nothing happens
    EXPECT_EQ(cache.useCount(path), 0);
}

// Loaded again it would register its types a second time, which GLib answers by
// aborting the host.
TEST(PluginDLLCache, ALibraryWithGLibTypesStaysMappedAfterItsLastRelease)
{
    PluginDLLCache cache;
    ASSERT_FALSE(mapped(TYPED_LIBRARY_PATH));
    ASSERT_NE(cache.load(TYPED_LIBRARY_PATH), nullptr);
    cache.release(TYPED_LIBRARY_PATH);
    EXPECT_FALSE(cache.isOpen(TYPED_LIBRARY_PATH));
    EXPECT_TRUE(mapped(TYPED_LIBRARY_PATH));
}

TEST(PluginDLLCache, FailedLoadLogsAndStoresNothing)
{
    tessiv::test::LogCapture log;
    PluginDLLCache cache;
    EXPECT_EQ(cache.load("/nonexistent/lib.so"), nullptr);
    EXPECT_FALSE(cache.isOpen("/nonexistent/lib.so"));
    EXPECT_EQ(log.count("E:"), 1);
    EXPECT_EQ(log.count("dlopen(/nonexistent/lib.so) failed! dlerror :"), 1);
}

TEST(PluginDLLCache, FullUnloadIsOnlyLoggedAndStored)
{
    tessiv::test::LogCapture log;
    PluginDLLCache cache;
    cache.setFullUnload(true);
    EXPECT_TRUE(cache.fullUnload());
    EXPECT_EQ(log.count("PluginDLLCache::setFullUnload(1)"), 1);
}
