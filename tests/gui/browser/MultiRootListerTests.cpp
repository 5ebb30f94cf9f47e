/*
 * Tests a lister that shows several root folders in one tree, each with its own id, path, title
 * and filters. Root items are there from construction, while their contents arrive with a refresh
 * of all roots or a fill of one. New items draw their ids from one counter shared by the roots, so
 * the expected trees show which root was listed again and in what order. Listeners count the
 * notifications, which shows when a refresh had nothing to do.
 */
#include "KV03BrowserDataSourceFileLister.h"

#include "ListerTestSupport.h"

#include <gtest/gtest.h>

using namespace listertest;

namespace {

using Lines = std::vector<std::string>;

// Members are initialized in the order they are declared, so both folders must stay above the
// source, whose initializer reads their paths.
struct TwoRoots {
    std::string a = makeFolder("A", {"x.wav", "s/y.wav", "z.flac"});
    std::string b = makeFolder("B", {"p.flac", "q.wav"});
    KV03BrowserDataSourceFileLister source{
        234, "", {{1, a, "Samples", {"*.wav"}}, {2, b + "/", "FOLDER 2", {"*.flac"}}}, true};
};

// The roots hold ids 1 and 2, so the first root's listing gets 3 to 5 and the second's 6. The
// filters leave out z.flac and q.wav.
const Lines kBoth{"1 1 Samples", "3 2 s", "4 3 y.wav", "5 2 x.wav", "2 1 FOLDER 2", "6 2 p.flac"};

TEST(MultiRootLister, RootItemsFirstThenTheirListings)
{
    TwoRoots t;
    Recorder told;
    t.source.addListener(&told);
    EXPECT_TRUE(t.source.hasRootPaths());
    EXPECT_FALSE(t.source.hasContents());
    EXPECT_EQ(walk(t.source), (Lines{"1 1 Samples", "2 1 FOLDER 2"}));

    t.source.refresh(nullptr);
    EXPECT_EQ(told.count(), 1u);
    EXPECT_TRUE(t.source.hasContents());
    EXPECT_EQ(walk(t.source), kBoth);
    // Two levels, although the walk prints y.wav at depth 3: the root items' own level is not
    // counted.
    EXPECT_EQ(t.source.getMaxDepth(), 2u);

    BrowserItemInfo info;
    const struct {
        uint64_t item;
        std::string text;
    } infos[] = {{0, ""}, {1, ""}, {2, ""}, {4, t.a + "/s/y.wav"}, {3, t.a + "/s"}, {6, t.b + "/p.flac"}};
    for (const auto& c : infos) {
        // Cleared each round, so a refused item is compared with an empty text and not with the
        // previous item's path.
        info.texts[0] = "";
        EXPECT_EQ(t.source.getItemInfo(c.item, info), !c.text.empty()) << c.item;
        EXPECT_EQ(info.texts[0], c.text) << c.item;
    }
    std::string path;
    EXPECT_FALSE(t.source.getFilePath(3, path));
    EXPECT_TRUE(t.source.getFilePath(6, path));
    EXPECT_EQ(path, t.b + "/p.flac");
    std::string rootPath;
    EXPECT_TRUE(t.source.getRootPath(2, rootPath));
    EXPECT_EQ(rootPath, t.b); // trailing "/" dropped
    EXPECT_FALSE(t.source.getRootPath(3, rootPath));

    // Nothing needs a listing: a fill changes nothing and tells no one.
    t.source.refresh(nullptr);
    EXPECT_EQ(told.count(), 1u);
    EXPECT_EQ(walk(t.source), kBoth);
    t.source.removeListener(&told);
}

// A new path lists that root again alone; ids never repeat, the other root keeps its
// own. One root filled on request replaces its items instead of adding beside them.
TEST(MultiRootLister, RootsRelistOnTheirOwnWithFreshIds)
{
    TwoRoots t;
    t.source.refresh(nullptr);
    const std::string c = makeFolder("C", {"r.flac", "t/u.flac"});
    EXPECT_TRUE(t.source.setRootPath(2, c, true));
    // One root waiting for its listing is enough for false, even though the other still shows its
    // items.
    EXPECT_FALSE(t.source.hasContents());
    EXPECT_EQ(walk(t.source), (Lines{"1 1 Samples", "3 2 s", "4 3 y.wav", "5 2 x.wav", "2 1 FOLDER 2"}));
    t.source.refresh(nullptr);
    // Numbering goes on at 7: the dropped item 6 does not free its id.
    EXPECT_EQ(walk(t.source),
              (Lines{"1 1 Samples", "3 2 s", "4 3 y.wav", "5 2 x.wav", "2 1 FOLDER 2", "7 2 r.flac", "8 2 t",
                     "9 3 u.flac"}));
    EXPECT_FALSE(t.source.setRootPath(3, c, false));

    t.source.fill(1, nullptr);
    // Items 3 to 5 came back as 10 to 12, while the second root kept 7 to 9.
    EXPECT_EQ(walk(t.source),
              (Lines{"1 1 Samples", "10 2 s", "11 3 y.wav", "12 2 x.wav", "2 1 FOLDER 2", "7 2 r.flac", "8 2 t",
                     "9 3 u.flac"}));
    t.source.fill(7, nullptr); // not a root: nothing
    t.source.clear();
    EXPECT_FALSE(t.source.hasContents());
    t.source.refresh(nullptr);
    // Clearing does not reset the counter either. Index 1 is the line after the first root item,
    // and its id follows the 12 given out last.
    EXPECT_EQ(walk(t.source).at(1), "13 2 s");
}

TEST(MultiRootLister, RootsThatListNothing)
{
    // Three ways to end up empty: no file matches, the path is empty, or there are neither filters
    // nor a pattern.
    const std::string a = makeFolder("A", {"x.txt"});
    KV03BrowserDataSourceFileLister source{
        234, "", {{1, a, "one", {"*.wav"}}, {2, "", "two", {"*.wav"}}, {3, a, "three", {}}}, true};
    Recorder told;
    source.addListener(&told);
    source.refresh(nullptr);
    EXPECT_EQ(told.count(), 1u);
    // All filled, none with items: still no contents, so the browser keeps asking.
    EXPECT_FALSE(source.hasContents());
    source.refresh(nullptr);
    // An empty result still counts as filled, so the second refresh lists nothing and stays
    // silent.
    EXPECT_EQ(told.count(), 1u);
    source.removeListener(&told);

    KV03BrowserDataSourceFileLister none{234, "", {}, false};
    none.refresh(nullptr);
    none.fill(1, nullptr);
    EXPECT_FALSE(none.hasRootPaths());
    EXPECT_FALSE(none.hasContents());
    EXPECT_EQ(walk(none), Lines{});
}

} // namespace
