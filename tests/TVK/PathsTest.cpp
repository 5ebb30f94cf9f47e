#include <TVK/Files.h>
#include <TVK/Paths.h>

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#include <sys/stat.h>

namespace fs = std::filesystem;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

struct PathTextCase {
    const char* path;
    const char* extension;
    const char* withoutExtension;
    const char* fileName;
    const char* parent;
    bool relative;
};

TEST(PathText, SplitsAPath)
{
    const PathTextCase cases[] = {
        {"a.b/c", "b/c", "a", "c", "a.b", true},
        {"archive.tar.gz", "gz", "archive.tar", "archive.tar.gz", ".", true},
        {"noext", "", "noext", "noext", ".", true},
        {"dir\\sub/file.txt", "txt", "dir\\sub/file", "file.txt", "dir\\sub", true},
        // A backslash is part of a name.
        {"dir/sub\\file", "", "dir/sub\\file", "sub\\file", "dir", true},
        {"User/back\\slash.castinex", "castinex", "User/back\\slash", "back\\slash.castinex", "User", true},
        {"a\\b", "", "a\\b", "a\\b", ".", true},
        {"dir/", "", "dir/", "", "dir", true},
        {"/file.txt", "txt", "/file", "file.txt", "", false},
        {"a/b/c", "", "a/b/c", "c", "a/b", true},
        {"C:/x", "", "C:/x", "x", "C:", true},
        {"", "", "", "", "", true},
    };
    for (const PathTextCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(getFileExtension(c.path), c.extension);
        EXPECT_EQ(removeFileExtension(c.path), c.withoutExtension);
        EXPECT_EQ(getFileName(c.path), c.fileName);
        EXPECT_EQ(getParentFolder(c.path), c.parent);
        EXPECT_EQ(isRelativePath(c.path), c.relative);
        EXPECT_EQ(toNativePath(c.path), c.path);
    }
}

TEST(PathTests, FilesAndFoldersBothExistSizeAndTimeFromStat)
{
    const std::string file = testDir() + "/f.bin";
    ASSERT_TRUE(writeWholeFile(file, std::string(1234, 'x')));
    for (const std::string& p : {file, testDir()}) {
        EXPECT_TRUE(fileExists(p, true)) << p;
        EXPECT_TRUE(folderExists(p)) << p;
    }
    EXPECT_EQ(getFileSize(file), 1234u);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(getFileModificationTime(file), static_cast<std::int64_t>(st.st_mtime));

    const std::string missing = testDir() + "/missing";
    EXPECT_FALSE(fileExists(missing, true));
    EXPECT_FALSE(folderExists(missing));
    EXPECT_EQ(getFileSize(missing), 0u);
    EXPECT_EQ(getFileModificationTime(missing), 0);
}

TEST(SafeNames, ComponentsAndDomains)
{
    for (const char* good : {"Tessiv", "Castine", "quorvella Daskell", "Tessiv Instruments, Inc", "a.b", "...", "\xC3\xA9t\xC3\xA9"})
        EXPECT_TRUE(isSafePathName(good)) << good;
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "/", std::string("a\0b", 3), "tab\there", "new\nline", "del\x7F"})
        EXPECT_FALSE(isSafePathName(bad)) << bad;

    EXPECT_TRUE(isSafeDomain("Tessiv/Castine"));
    for (const char* bad : {"Tessiv", "../x", "a/b/c", "Tessiv/..", "./x", "/Castine", "Tessiv/", "Tessiv//Castine", "a\\b/c", ""})
        EXPECT_FALSE(isSafeDomain(bad)) << bad;
}

// Environment-driven folders; each case restores nothing itself because the test
// environment resets HOME, TMPDIR and TESSIV_SYSTEM_ROOT for every test.
class EnvFolders : public ::testing::Test {
protected:
    static void set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
};

TEST_F(EnvFolders, HomeMustBeAbsoluteOrNothingIsCreated)
{
    // An empty HOME must not lead to the root folder. Another program may have made
    // these folders already: only what this test would create counts.
    const char* const rootFolders[] = {"/.config", "/.config/Tessiv", "/.config/Tessiv/Castine", "/Desktop"};
    std::vector<bool> existed;
    for (const char* folder : rootFolders)
        existed.push_back(fs::exists(folder));
    const std::string cwd = fs::current_path();
    const std::string scratch = testDir() + "/cwd";
    fs::create_directories(scratch);
    fs::current_path(scratch);
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home", "."}) {
        SCOPED_TRACE(home ? home : "(unset)");
        set("HOME", home);
        EXPECT_EQ(getHomeFolder(), "");
        EXPECT_EQ(getDesktopFolder(), "");
        EXPECT_EQ(getUserDataFolder("Tessiv", "Castine"), "");
        EXPECT_EQ(getUserConfigPath("Tessiv/Castine"), "");
    }
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(scratch));
    for (size_t i = 0; i < existed.size(); ++i)
        EXPECT_EQ(fs::exists(rootFolders[i]), existed[i]) << rootFolders[i];
}

TEST_F(EnvFolders, UserDataFolderMapsTheMakerAndCreatesTheFolder)
{
    const std::string home = testDir() + "/home";
    EXPECT_EQ(getHomeFolder(), home);
    EXPECT_EQ(getDesktopFolder(), home + "/Desktop");

    const std::string folder = getUserDataFolder("Tessiv Instruments, Inc", "Castine");
    EXPECT_EQ(folder, home + "/.config/Tessiv/Castine");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(getUserDataFolder("Other Maker", "quorvella Daskell"), home + "/.config/Other Maker/quorvella Daskell");

    EXPECT_EQ(getUserConfigPath("Tessiv/Castine"), home + "/.config/Tessiv/Castine/.config");
}

TEST_F(EnvFolders, UnsafeMakerOrProductGivesNoFolder)
{
    const std::string home = testDir() + "/home";
    const std::pair<const char*, const char*> cases[] = {
        {"..", "x"}, {"Tessiv", ".."}, {"a/b", "c"}, {"Tessiv", "../../escape"}, {"", "Castine"}, {"Tessiv", ""}, {"Tessiv", "a\nb"},
    };
    for (const auto& [maker, product] : cases) {
        SCOPED_TRACE(std::string(maker) + " | " + product);
        EXPECT_EQ(getUserDataFolder(maker, product), "");
    }
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_FALSE(fs::exists(testDir() + "/escape"));
    EXPECT_EQ(getUserConfigPath("Tessiv/.."), "");
}

TEST_F(EnvFolders, UserDataFolderFailsWhenItCannotBeCreated)
{
    const std::string home = testDir() + "/home";
    ASSERT_TRUE(writeWholeFile(home + "/.config", "a file, not a folder"));
    EXPECT_EQ(getUserDataFolder("Tessiv", "Castine"), "");
}

TEST_F(EnvFolders, TempFolderNeedsAnAbsoluteTmpdir)
{
    EXPECT_EQ(getTempFolder(), testDir() + "/tmp");
    for (const char* tmp : {static_cast<const char*>(nullptr), "", "relative/tmp"}) {
        set("TMPDIR", tmp);
        EXPECT_EQ(getTempFolder(), "/tmp") << (tmp ? tmp : "(unset)");
    }
    set("TEMP", "/elsewhere");
    set("TEMPDIR", "/elsewhere");
    EXPECT_EQ(getTempFolder(), "/tmp");
}

TEST_F(EnvFolders, SystemFolderAndSystemConfigPaths)
{
    const std::string root = testDir() + "/system";
    EXPECT_EQ(getSystemFolder(), root);
    EXPECT_EQ(getSystemConfigPath("Tessiv/Castine"), root + "/.config");
    EXPECT_EQ(getSystemConfigPath("Tessiv/Daskell"), root + "/Tessiv/Daskell/.config");

    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/root"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        set("TESSIV_SYSTEM_ROOT", value);
        EXPECT_EQ(getSystemFolder(), "/opt/Tessiv/Castine");
        EXPECT_EQ(getSystemConfigPath("Tessiv/Castine"), "/opt/Tessiv/Castine/.config");
        EXPECT_EQ(getSystemConfigPath("Tessiv/Daskell"), "/opt/Tessiv/Daskell/.config");
    }
    for (const char* bad : {"../x", "a/b/c", "Tessiv/..", "Tessiv"})
        EXPECT_EQ(getSystemConfigPath(bad), "") << bad;
}

TEST_F(EnvFolders, UserNameFallsBack)
{
    set("USER", "someone");
    EXPECT_EQ(getUserName(), "someone");
    set("USER", nullptr);
    EXPECT_EQ(getUserName(), "NO_USER");
}

TEST(TempFiles, EachCallCreatesAPrivateNewFileWithTheSuffix)
{
    const std::string tmp = testDir() + "/tmp";
    const std::string a = makeTempFilePath(".castinep");
    const std::string b = makeTempFilePath(".castinep");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const std::string& p : {a, b}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(p.rfind(tmp + "/", 0), 0u);
        EXPECT_EQ(getFileExtension(p), "castinep");
        EXPECT_EQ(getFileName(p).rfind("vkt", 0), 0u);
        struct stat st;
        ASSERT_EQ(lstat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        ASSERT_EQ(lstat(getParentFolder(p).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(getParentFolder(a), getParentFolder(b));
}

TEST(TempFiles, FollowsAChangedTemporaryFolder)
{
    const std::string first = makeTempFilePath(".x");
    ASSERT_FALSE(first.empty());
    // Another TMPDIR, and the old private folder gone: both must be noticed.
    const std::string other = testDir() + "/tmp2";
    fs::create_directories(other);
    setenv("TMPDIR", other.c_str(), 1);
    const std::string second = makeTempFilePath(".x");
    EXPECT_EQ(second.rfind(other + "/", 0), 0u) << second;
    fs::remove_all(getParentFolder(second));
    const std::string third = makeTempFilePath(".x");
    EXPECT_TRUE(fs::exists(third)) << third;

    setenv("TMPDIR", (testDir() + "/missing").c_str(), 1);
    EXPECT_EQ(makeTempFilePath(".x"), "");
}

TEST(Executable, PathIsTheWholeLinkTarget)
{
    const std::string exe = getExecutablePath();
    EXPECT_EQ(exe, fs::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(isRelativePath(exe));
}

} // namespace
