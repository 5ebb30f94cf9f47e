// A plug-in library cut short must be refused before dlopen maps it: touching the
// missing pages kills the whole host with SIGBUS.
#include "LibraryFile.h"
#include "PluginDLLCache.h"

#include "FakeLibraries.h"
#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Returns the path of a copy shortened to the given size. The target name is fixed, so a second
// call in the same test replaces the first copy; use one result before asking for the next.
std::string cutCopy(const std::string& from, uintmax_t bytes)
{
    const std::string to = tessiv::test::testDir() + "/cut.so";
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(to, bytes);
    return to;
}

} // namespace

TEST(LibraryFile, TellsCutLibrariesFromWholeOnesAndLeavesTheRestToTheLoader)
{
    const std::string whole = tessiv::test::fakeLibrary("v1800");
    EXPECT_TRUE(tessiv::libraryFileIsComplete(whole));
    EXPECT_FALSE(tessiv::libraryFileIsComplete(cutCopy(whole, 4096)));
    // 40 bytes do not even hold a whole ELF header, which takes 52 or 64 bytes, while the 4096
    // above keep the header and lose what follows.
    EXPECT_FALSE(tessiv::libraryFileIsComplete(cutCopy(whole, 40)));
    const std::string text = tessiv::test::testDir() + "/text.so";
    std::ofstream(text) << "not a library\n";
    // True here means no more than "not seen to be cut": text and a missing file pass, and dlopen
    // reports what is wrong with them.
    EXPECT_TRUE(tessiv::libraryFileIsComplete(text));
    EXPECT_TRUE(tessiv::libraryFileIsComplete(tessiv::test::testDir() + "/missing.so"));
}

TEST(LibraryFile, TheCacheRefusesACutLibraryWithAnErrorLine)
{
    tessiv::test::LogCapture log;
    tessiv::PluginDLLCache cache;
    const std::string cut = cutCopy(tessiv::test::fakeLibrary("v1800"), 4096);
    EXPECT_EQ(cache.load(cut), nullptr);
    EXPECT_FALSE(cache.isOpen(cut));
    EXPECT_EQ(log.count("failed! the file is cut short"), 1);
}
