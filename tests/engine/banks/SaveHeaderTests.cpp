// Sound save file headers as the preset database reads them.
#include <Save.h>

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessiv::Vexa::Save;
using tessiv::test::LogCapture;

namespace {

std::string writeSave(const std::string& name, const std::string& xml)
{
    const std::string path = tessiv::test::testDir() + "/" + name;
    EXPECT_TRUE(tessiv::test::writeWholeFile(path, xml));
    return path;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += "[" + item + "]";
    return text;
}

TEST(SaveHeader, ReadsHeaderFields)
{
    struct Case {
        const char* what;
        std::string xml;
        int32_t version, productId;
        const char* author;
        const char* types;
        const char* attributes;
    };
    const Case cases[] = {
        {"bare root", "<Save/>", 0, -1, "", "", ""},
        {"fraction version", R"(<Save version="2.5" productID="1234"/>)", 2, 1234, "", "", ""},
        {"bad numbers", R"(<Save version="x" productID="y"/>)", 0, -1, "", "", ""},
        {"wrapping version", R"(<Save version="-1"/>)", -1, -1, "", "", ""},
        {"two authors: the second", R"(<Save><Attribute name="Author" value="A"/><Attribute name="Author" value="B"/></Save>)",
         0, -1, "B", "", ""},
        {"lower-case author is only an attribute", R"(<Save><Attribute name="author" value="A"/></Save>)", 0, -1, "",
         "", ""},
        {"modes split, empty items kept",
         R"(<Save><Attribute name="NKSi-mode" value="a|b|"/><Attribute name="NKSi-mode" value="solo"/></Save>)", 0, -1,
         "", "", "[a][b][][solo]"},
        {"types and attributes in file order",
         R"(<Save><Attribute name="SoundType" value="Pad"/><Attribute name="NKSi-subtype" value="Warm"/><Attribute name="NKSi-type" value="Lead"/><Attribute name="SoundAttribute" value="Soft"/></Save>)",
         0, -1, "", "[Pad][Lead]", "[Warm][Soft]"},
        {"incomplete attributes skipped",
         R"(<Save><Attribute name="Author"/><Attribute value="x"/><Other name="Author" value="no"/></Save>)", 0, -1, "", "",
         ""},
    };
    for (const Case& c : cases) {
        Save save;
        ASSERT_TRUE(save.open(writeSave("s.castinex", c.xml))) << c.what;
        EXPECT_EQ(save.getVersion(), c.version) << c.what;
        EXPECT_EQ(save.getProductId(), c.productId) << c.what;
        EXPECT_EQ(save.getAuthor(), c.author) << c.what;
        std::vector<std::string> items{"stale"};
        EXPECT_EQ(joined(save.getSoundTypes(items)), c.types) << c.what;
        EXPECT_EQ(joined(save.getSoundAttributes(items)), c.attributes) << c.what;
    }

    Save save;
    ASSERT_TRUE(save.open(writeSave("a.castinex",
                                    R"(<Save><Attribute name="Author" value="A"/><Attribute name="Author" value="B"/>)"
                                    R"(<Attribute name="SoundType" value="Pad"/><Attribute name="Comment" value="c"/></Save>)")));
    const std::map<std::string, std::string> expected = {{"Author", "B"}, {"Comment", "c"}, {"SoundType", "Pad"}};
    EXPECT_EQ(save.getAttributes(), expected);
    EXPECT_EQ(save.getComment(), "c");
}

TEST(SaveHeader, UnreadableFilesKeepDefaults)
{
    struct Case {
        std::string path;
        const char* logged;
    };
    const Case cases[] = {
        {writeSave("preset.castinex", R"(<Preset version="3"><Attribute name="Author" value="A"/></Preset>)"),
         "Save::open not a valid save file!"},
        {tessiv::test::testDir() + "/missing.castinex", " exists:0"},
        {writeSave("truncated.castinex", R"(<Save version="3"><Attribute name="Au)"), " exists:1"},
        {tessiv::test::fixturePath("presets/lead-byte-end.castinep"), " exists:1"},
    };
    for (const Case& c : cases) {
        Save save;
        LogCapture log;
        EXPECT_TRUE(save.open(c.path)) << c.path;
        EXPECT_EQ(log.count(c.logged), 1) << c.path << "\n" << log.text();
        EXPECT_EQ(save.getVersion(), 0) << c.path;
        EXPECT_EQ(save.getProductId(), -1) << c.path;
        EXPECT_EQ(save.getAuthor(), "") << c.path;
        EXPECT_TRUE(save.getAttributes().empty()) << c.path;
        EXPECT_EQ(Save::openVersionOnly(c.path), 0) << c.path;
        EXPECT_EQ(Save::openProductIdOnly(c.path), 0) << c.path;
    }
}

TEST(SaveHeader, SingleFieldReaders)
{
    const std::string path = writeSave("v.castinex", R"(<Save version="7.9" productID="-1"/>)");
    EXPECT_EQ(Save::openVersionOnly(path), 7);
    EXPECT_EQ(Save::openProductIdOnly(path), -1);
    const std::string none = writeSave("n.castinex", R"(<Save/>)");
    EXPECT_EQ(Save::openVersionOnly(none), 0);
    EXPECT_EQ(Save::openProductIdOnly(none), 0);
    // A backslash is part of a file's name, not a folder separator.
    const std::string named = writeSave("back\\slash.castinex", R"(<Save version="5.1" productID="3"/>)");
    EXPECT_EQ(Save::openVersionOnly(named), 5);
    EXPECT_EQ(Save::openProductIdOnly(named), 3);
    const std::string dir = tessiv::test::testDir();
    EXPECT_EQ(Save::openVersionOnly(dir + "\\v.castinex"), 0);
}

} // namespace
