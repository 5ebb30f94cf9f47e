/*
 * Tests a lister that reads its folder in the constructor and then answers from that listing, with
 * no refresh call. Each test makes a folder of empty files, builds the lister over it and compares
 * the walked tree, paths and texts with fixed expectations.
 */
#include "CBrowserDataSourceFileLister.h"

#include "ListerTestSupport.h"

#include <gtest/gtest.h>

using namespace listertest;

namespace {

using Lines = std::vector<std::string>;

TEST(ClassicLister, ListsOnceAtConstruction)
{
    const std::string root = makeFolder("x", {"a/b.wav", "a/c.wav", "top.wav", "a/n.txt"});
    CBrowserDataSourceFileLister source(nullptr, root, "*.wav");
    // Ids follow the walk: folder a takes 1 and its files 2 and 3 before top.wav gets 4. The .txt
    // file takes no id.
    EXPECT_EQ(walk(source), (Lines{"1 1 a", "2 2 b.wav", "3 2 c.wav", "4 1 top.wav"}));
    EXPECT_EQ(source.getMaxDepth(), 2u);
    EXPECT_EQ(source.getUserData(), nullptr);

    std::string path = "kept";
    EXPECT_FALSE(source.getItemPath(1, path));
    EXPECT_FALSE(source.getItemPath(0, path));
    EXPECT_EQ(path, "kept");
    EXPECT_TRUE(source.getItemPath(3, path));
    EXPECT_EQ(path, root + "/a/c.wav");

    // The name alone; the other four texts stay as the caller left them.
    BrowserItemInfo info;
    info.texts = {"", "vendor", "product", "bank", "category"};
    EXPECT_TRUE(source.getItemInfo(2, info));
    EXPECT_EQ(info.texts, (std::array<std::string, 5>{"b.wav", "vendor", "product", "bank", "category"}));
    EXPECT_FALSE(source.getItemInfo(9, info));

    IdFilter onlyC({3});
    // Folder a still shows because the accepted item 3 lies in it.
    EXPECT_EQ(walk(source, &onlyC), (Lines{"1 1 a", "3 2 c.wav"}));
    IdFilter nothing({});
    std::vector<BrowserDataItem> list{{7, "kept"}};
    EXPECT_TRUE(source.getChildren(0, list, &nothing));
    EXPECT_FALSE(source.getChildren(9, list, nullptr));
    // Neither call touched the list; only the return value tells a known item with everything
    // filtered out from an unknown one.
    EXPECT_EQ(list.size(), 1u);

    // Listed once: later files do not appear.
    tessiv::test::writeWholeFile(root + "/late.wav", "");
    EXPECT_EQ(walk(source).size(), 4u);
}

TEST(ClassicLister, ExtensionsThatListNothing)
{
    const std::string root = makeFolder("x", {"a/b.wav"});
    // Not even folder a may appear for these, so the depth stays 0.
    for (const char* extension : {"", "*", "w"}) {
        CBrowserDataSourceFileLister source(nullptr, root, extension);
        std::vector<BrowserDataItem> list;
        EXPECT_TRUE(source.getChildren(0, list, nullptr)) << extension;
        EXPECT_TRUE(list.empty()) << extension;
        EXPECT_FALSE(source.hasChildren(0)) << extension;
        EXPECT_EQ(source.getMaxDepth(), 0u) << extension;
    }
    CBrowserDataSourceFileLister missing(nullptr, root + "/none", ".wav");
    EXPECT_FALSE(missing.hasChildren(0));
}

} // namespace
