#include "BrowserDataSourceFileLister.h"

#include "ListerTestSupport.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;
using namespace listertest;

namespace {

using Lines = std::vector<std::string>;

const std::vector<std::string> kExample{"B.wav", "a b/c.wav", "a.wav", "a/d.wav", "notes.txt"};
const Lines kExampleTree{"1 1 B.wav", "2 1 a b", "3 2 c.wav", "4 1 a.wav", "5 1 a", "6 2 d.wav"};

std::unique_ptr<BrowserDataSourceFileLister> lister(const std::string& root, std::vector<std::string> filters,
                                                    const std::string& pattern = "*")
{
    return std::make_unique<BrowserDataSourceFileLister>(123, root, pattern, filters, true);
}

std::string mainText(BrowserDataSource& source, uint64_t item)
{
    BrowserItemInfo info;
    info.texts = {"", "i1", "i2", "i3", "i4"};
    if (!source.getItemInfo(item, info))
        return "<none>";
    EXPECT_EQ(info.texts[1] + info.texts[4], "i1i4") << "info texts are not the lister's";
    return info.texts[0];
}

// Byte order of the full paths, folders not first; ids in creation order; the four
// answers a browser asks for per item.
TEST(FileLister, ListsInByteOrderAndAnswersPerItem)
{
    const std::string root = makeFolder("lib", kExample);
    auto source = lister(root, {"*.wav"});
    Recorder told;
    source->addListener(&told);
    // Built empty, whatever fillAtOnce says: the browser asks for the fill.
    EXPECT_TRUE(source->hasRootPath());
    EXPECT_FALSE(source->hasContents());
    EXPECT_EQ(told.count(), 0u);

    source->refresh(nullptr);
    EXPECT_EQ(told.count(), 1u);
    EXPECT_TRUE(source->hasContents());
    EXPECT_EQ(walk(*source), kExampleTree);
    EXPECT_EQ(source->getMaxDepth(), 2u);

    EXPECT_EQ(mainText(*source, 0), root + "/");
    EXPECT_EQ(mainText(*source, 6), root + "/a/d.wav");
    EXPECT_EQ(mainText(*source, 2), root + "/a b");
    EXPECT_EQ(mainText(*source, 7), "<none>");
    std::string path = "kept";
    EXPECT_FALSE(source->getFilePath(5, path));
    EXPECT_FALSE(source->getFilePath(0, path));
    EXPECT_EQ(path, "kept");
    EXPECT_TRUE(source->getFilePath(3, path));
    EXPECT_EQ(path, root + "/a b/c.wav");
    EXPECT_TRUE(source->hasChildren(5));
    EXPECT_FALSE(source->hasChildren(6));
    EXPECT_FALSE(source->hasChildren(99));

    // Children are appended to what the list holds; an unknown item leaves it alone.
    std::vector<BrowserDataItem> list{{42, "kept"}};
    EXPECT_FALSE(source->getChildren(99, list, nullptr));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(source->getChildren(5, list, nullptr));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, 6u);
    EXPECT_EQ(list[1].name, "d.wav");
    source->removeListener(&told);
}

TEST(FileLister, FiltersAndPatternsChooseTheEntries)
{
    const std::string root = makeFolder("lib", kExample);
    const struct {
        std::vector<std::string> filters;
        std::string pattern;
        Lines tree;
    } cases[] = {
        {{"*.wav"}, "*", kExampleTree},
        {{".wav"}, "*", kExampleTree},
        {{"*.wav", "w", ""}, "*", kExampleTree},
        {{}, "*.wav", kExampleTree},
        {{"w"}, "*.wav", {}},   // a filter list, though it lists nothing, keeps the pattern out
        {{""}, "*.wav", {}},    // an empty "sourceTypeExtra" value
        {{}, "*", {}},          // the default: the root item alone
        {{".txt", ".wav"}, "*", {"1 1 B.wav", "2 1 a b", "3 2 c.wav", "4 1 a.wav", "5 1 a", "6 2 d.wav",
                                 "7 1 notes.txt"}},
        // With ".*" folders are entries of their own, at their place in the order.
        {{".*"}, "*", {"1 1 B.wav", "2 1 a", "6 2 d.wav", "3 1 a b", "4 2 c.wav", "5 1 a.wav", "7 1 notes.txt"}},
    };
    for (const auto& c : cases) {
        auto source = lister(root, c.filters, c.pattern);
        source->refresh(nullptr);
        const std::string label = ::testing::PrintToString(c.filters) + " " + c.pattern;
        EXPECT_EQ(walk(*source), c.tree) << label;
        EXPECT_TRUE(source->hasContents()) << label;
        EXPECT_EQ(source->hasChildren(0), !c.tree.empty()) << label;
    }
}

TEST(FileLister, FilteredChildrenShowFoldersHoldingAcceptedItems)
{
    auto source = lister(makeFolder("lib", kExample), {"*.wav"});
    source->refresh(nullptr);

    IdFilter onlyC({3});
    EXPECT_EQ(walk(*source, &onlyC), (Lines{"2 1 a b", "3 2 c.wav"}));
    std::vector<BrowserDataItem> list;
    EXPECT_TRUE(source->getChildren(5, list, &onlyC));
    EXPECT_TRUE(list.empty());
    // Folders are looked into, never offered themselves.
    for (uint64_t asked : onlyC.asked)
        EXPECT_FALSE(source->hasChildren(asked)) << asked;

    IdFilter nothing({});
    EXPECT_TRUE(source->getChildren(0, list, &nothing));
    EXPECT_TRUE(list.empty());

    // Deep below: every folder on the way shows.
    const std::string deep = makeFolder("deep", {"x/y/z/e.wav", "x/f.wav"});
    auto deeper = lister(deep, {".wav"});
    deeper->refresh(nullptr);
    IdFilter onlyE({5});
    EXPECT_EQ(walk(*deeper, &onlyE), (Lines{"1 1 x", "3 2 y", "4 3 z", "5 4 e.wav"}));
    EXPECT_EQ(deeper->getMaxDepth(), 4u);
}

// A clear, a new root path: a new tree numbered from 1; the depth is never lowered;
// neither happens while a fill runs.
TEST(FileLister, ClearAndNewRootStartOver)
{
    const std::string root = makeFolder("lib", kExample);
    auto source = lister(root + "/", {"*.wav"});
    Recorder told;
    source->addListener(&told);
    source->refresh(nullptr);
    // The trailing "/" is dropped: the same items and texts.
    EXPECT_EQ(walk(*source), kExampleTree);
    EXPECT_EQ(source->rootPath(), root);
    EXPECT_EQ(mainText(*source, 6), root + "/a/d.wav");

    source->clear();
    EXPECT_FALSE(source->hasContents());
    EXPECT_FALSE(source->hasChildren(0));
    fs::remove_all(root + "/a");
    fs::remove_all(root + "/a b");
    source->refresh(nullptr);
    EXPECT_EQ(walk(*source), (Lines{"1 1 B.wav", "2 1 a.wav"}));
    EXPECT_EQ(source->getMaxDepth(), 2u);

    const std::string other = makeFolder("other", {"z/q.wav"});
    EXPECT_TRUE(source->setRootPath(other, true));
    EXPECT_FALSE(source->hasContents());
    EXPECT_EQ(source->rootPath(), other);
    source->refresh(nullptr);
    EXPECT_EQ(walk(*source), (Lines{"1 1 z", "2 2 q.wav"}));
    EXPECT_EQ(told.count(), 3u);

    // No root path: nothing listed, no tree, the listeners still told.
    EXPECT_TRUE(source->setRootPath("", false));
    EXPECT_FALSE(source->hasRootPath());
    source->refresh(nullptr);
    EXPECT_FALSE(source->hasContents());
    EXPECT_EQ(told.count(), 4u);
    source->removeListener(&told);
}

// The asker's stop flag: a stopped fill lists nothing and tells nobody, and a listing
// made before stays.
TEST(FileLister, TheAskersStopFlagEndsAFillWithoutAListing)
{
    const std::string root = makeFolder("lib", kExample);
    auto source = lister(root, {"*.wav"});
    Recorder told;
    source->addListener(&told);
    std::atomic<int32_t> stop{1};
    source->fill(nullptr, nullptr, &stop);
    EXPECT_FALSE(source->hasContents());
    EXPECT_FALSE(source->isBusy());
    EXPECT_EQ(told.count(), 0u);

    stop = 0;
    source->fill(nullptr, nullptr, &stop);
    EXPECT_EQ(walk(*source), kExampleTree);
    stop = -1;
    source->refresh(nullptr, nullptr, &stop);
    EXPECT_EQ(walk(*source), kExampleTree);
    EXPECT_EQ(told.count(), 1u);
    source->removeListener(&told);
}

// Listeners are told while the lister is still busy, so the browser's rebuild cannot
// race a clear or a new root path; both refuse there.
TEST(FileLister, BusyUntilTheListenersHaveReturned)
{
    const std::string root = makeFolder("lib", kExample);
    auto source = lister(root, {"*.wav"});
    struct Meddler : BrowserDataSourceListener {
        BrowserDataSourceFileLister* source;
        bool busy = false, moved = true;
        Lines seen;
        void dataSourceChanged(BrowserDataSource*) override
        {
            busy = source->isBusy();
            moved = source->setRootPath("/elsewhere", false);
            source->clear();
            source->refresh(nullptr); // refused, no nested fill
            seen = walk(*source);
        }
    } meddler;
    meddler.source = source.get();
    source->addListener(&meddler);
    source->refresh(nullptr);
    source->removeListener(&meddler);
    EXPECT_TRUE(meddler.busy);
    EXPECT_FALSE(meddler.moved);
    EXPECT_EQ(meddler.seen, kExampleTree);
    EXPECT_EQ(walk(*source), kExampleTree);
    EXPECT_EQ(source->rootPath(), root);
    EXPECT_FALSE(source->isBusy());
}

// Outside input: no crash, no hang, what could be listed is.
TEST(FileLister, BadFoldersAndNames)
{
    {
        const std::string missing = tessiv::test::testDir() + "/missing";
        tessiv::test::LogCapture log;
        auto source = lister(missing, {"*.wav"});
        Recorder told;
        source->addListener(&told);
        source->refresh(nullptr);
        EXPECT_EQ(log.count("E:"), 1) << log.text();
        EXPECT_EQ(log.count("fillContents with " + missing), 1) << log.text();
        EXPECT_TRUE(source->hasContents());
        EXPECT_EQ(walk(*source), Lines{});
        EXPECT_EQ(told.count(), 1u);
        source->removeListener(&told);
    }
    // A FIFO named like a file is listed, never opened; a backslash splits a name.
    const std::string root = makeFolder("odd", {"a.wav", "x\\y.wav"});
    ASSERT_EQ(mkfifo((root + "/pipe.wav").c_str(), 0600), 0);
    auto source = lister(root, {"*.wav"});
    source->refresh(nullptr);
    EXPECT_EQ(walk(*source), (Lines{"1 1 a.wav", "2 1 pipe.wav", "3 1 x", "4 2 y.wav"}));
    std::string path;
    EXPECT_TRUE(source->getFilePath(4, path));
    EXPECT_EQ(path, root + "/x\\y.wav");
    EXPECT_EQ(mainText(*source, 4), root + "/x/y.wav");
}

} // namespace
