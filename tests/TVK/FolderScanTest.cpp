/*
 * Checks recursive folder scans by extension on a small tree holding a hidden name, a folder named
 * like a file, an upper-case extension and a link back to the root. Found paths are added to a set
 * owned by the caller, so tests compare whole sets. The same scans are then run on a missing
 * folder and with stop flags, where the set must stay as it was.
 */
#include <TVK/FolderScan.h>

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

using PathSet = std::set<vktstring>;

// a.sfz, sub/b.sfz, c.SFZ, a folder d.sfz, e.txt, .sfz (a hidden name, no
// extension) and sub/loop, a directory symlink back to the root.
std::string makeTree()
{
    const std::string root = testDir() + "/lib";
    for (const char* file : {"a.sfz", "sub/b.sfz", "c.SFZ", "e.txt", ".sfz"})
        writeWholeFile(root + "/" + file, "x");
    fs::create_directories(root + "/d.sfz");
    // The target is relative to sub, so it leads to the root; a walk that followed it would meet
    // the same entries again.
    fs::create_directory_symlink("..", root + "/sub/loop");
    return root;
}

// Turns names relative to the root into the full paths that the scans report.
PathSet under(const std::string& root, std::initializer_list<const char*> names)
{
    PathSet set;
    for (const char* name : names)
        set.insert(root + "/" + name);
    return set;
}

TEST(FolderScan, PatternsSelectEntriesByExactExtension)
{
    const std::string root = makeTree();
    // The folder d.sfz is listed because entries are matched by name, not by type. The file .sfz
    // is missing because its whole name counts as the stem, leaving no extension.
    const PathSet sfz = under(root, {"a.sfz", "d.sfz", "sub/b.sfz"});
    const PathSet all = under(root, {"a.sfz", "c.SFZ", "d.sfz", "e.txt", ".sfz", "sub", "sub/b.sfz", "sub/loop"});
    // A leading star is dropped, and what remains must be a dot with an extension, compared with
    // case. "sfz", "*", "" and "." list nothing, while ".*" and "*.*" list every entry, including
    // folders and the link, which is not entered.
    const struct {
        const char* pattern;
        PathSet expected;
    } cases[] = {
        {"*.sfz", sfz}, {".sfz", sfz}, {".SFZ", under(root, {"c.SFZ"})},
        {"sfz", {}}, {"*", {}}, {"", {}}, {".", {}},
        {".*", all}, {"*.*", all},
    };
    for (const auto& c : cases) {
        PathSet found;
        scanFolderForExtension(root, c.pattern, found);
        EXPECT_EQ(found, c.expected) << "pattern '" << c.pattern << "'";
        PathSet again;
        findFilesWithExtension(root, c.pattern, again);
        EXPECT_EQ(again, found) << "pattern '" << c.pattern << "'";
    }
}

TEST(FolderScan, AddsToWhatTheSetHolds)
{
    const std::string root = makeTree();
    // One path is already present and one lies elsewhere: the first must not be doubled, the
    // second must not be dropped.
    PathSet found{root + "/a.sfz", "/elsewhere/z.sfz"};
    scanFolderForExtension(root, ".txt", found);
    EXPECT_EQ(found, (PathSet{root + "/a.sfz", root + "/e.txt", "/elsewhere/z.sfz"}));
}

TEST(FolderScan, SeveralExtensionsInOneWalk)
{
    const std::string root = makeTree();
    PathSet found;
    // Patterns that list nothing are ignored without spoiling the rest, and naming .sfz twice
    // changes nothing.
    listFilesWithExtension(root, {"*.sfz", ".txt", "x", "*", ".sfz"}, found);
    EXPECT_EQ(found, under(root, {"a.sfz", "d.sfz", "e.txt", "sub/b.sfz"}));

    PathSet none;
    listFilesWithExtension(root, {"*", "", "q"}, none);
    EXPECT_TRUE(none.empty());
}

TEST(FolderScan, MissingFolderLogsOneErrorAndKeepsTheSet)
{
    const std::string missing = testDir() + "/nothing-here";
    tessiv::test::LogCapture log;
    PathSet found{"kept"};
    scanFolderForExtension(missing, ".sfz", found);
    listFilesWithExtension(missing, {".sfz"}, found);
    EXPECT_EQ(found, PathSet{"kept"});
    const auto lines = log.messages();
    // Two calls give two lines, so each scan logs its failure once and does not throw.
    ASSERT_EQ(lines.size(), 2u) << log.text();
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("fs::filesystem_error ", 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(" on " + missing)) << line;
    }
    EXPECT_EQ(log.text().substr(0, 2), "E:");
}

TEST(FolderScan, StopFlagsEndTheWalkBeforeTheNextEntry)
{
    const std::string root = makeTree();
    std::atomic<int32_t> die{0};
    std::atomic<bool> stop{false};
    std::atomic<int32_t> owner{0};
    // The stop holds the addresses of the flags, so the values stored later in the loop are seen
    // without building it again.
    const FolderScanStop both{&die, &stop, &owner};

    // No flag set: the same entries as the plain scans.
    PathSet found;
    EXPECT_TRUE(scanFolderForExtension(root, ".sfz", found, both));
    EXPECT_EQ(found, under(root, {"a.sfz", "d.sfz", "sub/b.sfz"}));
    PathSet listed;
    EXPECT_TRUE(listFilesWithExtension(root, {".txt", "*.sfz"}, listed, FolderScanStop{}));
    EXPECT_EQ(listed, under(root, {"a.sfz", "d.sfz", "e.txt", "sub/b.sfz"}));

    // Any flag stops at the first entry and keeps what the set held.
    const struct {
        int32_t die;
        bool stop;
        int32_t owner;
    } raised[] = {{1, false, 0}, {0, true, 0}, {-1, true, 0}, {0, false, 1}, {0, false, -1}};
    // Any value but zero raises the integer flags, -1 included.
    for (const auto& r : raised) {
        die = r.die;
        stop = r.stop;
        owner = r.owner;
        SCOPED_TRACE(std::to_string(r.die) + " " + std::to_string(r.stop) + " " + std::to_string(r.owner));
        PathSet kept{"kept"};
        // This pattern would list every entry, so an unchanged set shows that not even the first
        // one was added. False means the walk was cut short.
        EXPECT_FALSE(scanFolderForExtension(root, ".*", kept, both));
        EXPECT_FALSE(listFilesWithExtension(root, {".*"}, kept, both));
        EXPECT_EQ(kept, PathSet{"kept"});
    }
    // A pattern that lists nothing never walks, so nothing stops it.
    PathSet none;
    // The flags are still raised from the last row, yet the answer is true.
    EXPECT_TRUE(scanFolderForExtension(root, "*", none, both));
    EXPECT_TRUE(none.empty());
}

} // namespace
