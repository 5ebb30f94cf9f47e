// Opening libraries the way the hosts open the engine: one that registers GLib types
// stays resident after its last close, so loading it again cannot register them twice.
#include "EngineLibrary.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

bool loaded(const char* path)
{
    // RTLD_NOLOAD maps nothing: it yields a handle only if the library is already in the process.
    // That handle still adds a reference, so it is closed again below; otherwise the probe itself
    // would keep the library loaded.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

TEST(EngineLibrary, ALibraryWithGLibTypesOutlivesItsLastCloseAndRegistersOnce)
{
    // The library stays mapped once this test has opened it, so no earlier test in the process may
    // open it.
    ASSERT_FALSE(loaded(TYPED_LIBRARY_PATH)) << "nothing else may hold the library";
    using TypeFn = unsigned long (*)();
    // Starts as the opposite of the expected answer, so the check fails unless the call writes the
    // flag.
    bool resident = true;
    void* handle = tessiv::openEngineLibrary(TYPED_LIBRARY_PATH, resident);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_FALSE(resident);
    auto type = reinterpret_cast<TypeFn>(dlsym(handle, "typedLibraryType"));
    ASSERT_NE(type, nullptr);
    const unsigned long first = type();
    EXPECT_NE(first, 0u);
    dlclose(handle);
    EXPECT_TRUE(loaded(TYPED_LIBRARY_PATH));

    // A second host instance: GLib would abort if the type were registered again.
    handle = tessiv::openEngineLibrary(TYPED_LIBRARY_PATH, resident);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(resident);
    type = reinterpret_cast<TypeFn>(dlsym(handle, "typedLibraryType"));
    ASSERT_NE(type, nullptr);
    // The same id as before the close shows that the first registration is still in use.
    EXPECT_EQ(type(), first);
    dlclose(handle);
}

TEST(EngineLibrary, ALibraryWithoutGLibTypesUnloadsWithItsLastClose)
{
    ASSERT_FALSE(loaded(PLAIN_LIBRARY_PATH));
    bool resident = true;
    void* handle = tessiv::openEngineLibrary(PLAIN_LIBRARY_PATH, resident);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_FALSE(resident);
    // dlopen gives the same handle for a library already open and counts one more reference, so
    // two closes are needed.
    void* second = tessiv::openEngineLibrary(PLAIN_LIBRARY_PATH, resident);
    EXPECT_EQ(second, handle);
    EXPECT_TRUE(resident);
    dlclose(second);
    EXPECT_TRUE(loaded(PLAIN_LIBRARY_PATH)) << "one reference is still held";
    dlclose(handle);
    EXPECT_FALSE(loaded(PLAIN_LIBRARY_PATH));
}

TEST(EngineLibrary, AMissingLibraryGivesNullAndTheLoadersReason)
{
    bool resident = true;
    // Clears any older pending error, so the reason read below comes from this open.
    dlerror();
    EXPECT_EQ(tessiv::openEngineLibrary("/nonexistent/libCastine.so", resident), nullptr);
    EXPECT_FALSE(resident);
    const char* reason = dlerror();
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::string(reason).find("/nonexistent/libCastine.so"), std::string::npos);
}

} // namespace
