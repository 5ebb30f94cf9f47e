// Preset files: reading rules, writing rules, number formats and the safe save.
#include <Preset.h>
#include <Save.h>

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

using namespace tessiv::Vexa;
using tessiv::test::LogCapture;

namespace {

// The pointer aims into the vector held by the target, so it is good only while that entry lives
// and keeps its size. An index past the last block throws in at() and fails the test at that
// point.
const CustomData* blockOf(const SerialTarget& target, size_t index)
{
    return reinterpret_cast<const CustomData*>(target.customData.at(index).data());
}

// Reads from the first byte after the header up to the first zero byte and does not look at the
// block's size, so the payload must end in a zero inside the block.
std::string textOf(const CustomData* block)
{
    return reinterpret_cast<const char*>(block) + kCustomDataHeaderSize;
}

// A preset with one target holding the given custom-data children.
std::string targetXml(const std::string& children, const std::string& targetAttributes = R"(name="t")")
{
    // The attributes and children go in as raw XML, so callers do their own escaping. With the
    // default attributes the target is found again under the key "t".
    return "<Preset productID=\"3\"><Target " + targetAttributes + ">" + children + "</Target></Preset>";
}

// A block ready to be saved, allocated as the reader would.
std::vector<uint8_t> makeBlock(int32_t type, size_t allocation, int32_t size, uint32_t flags = CDToBeSaved)
{
    // Zero-filled, so a short text put into the payload already has its end mark. The fields are
    // set after the clear so that it can't wipe them. The size counts the 32 header bytes, so 35
    // means a payload of three bytes, and it is independent of the allocation.
    std::vector<uint8_t> raw(allocation, 0);
    auto* block = reinterpret_cast<CustomData*>(raw.data());
    clearCustomData(block);
    block->type = type;
    block->size = size;
    block->flags = flags;
    return raw;
}

// Each call writes the same file in the test folder. The 9 is the product id passed to save, and
// it is the one that ends up in the file, whatever the preset's own productID holds.
std::string savedText(const Preset& preset)
{
    const std::string path = tessiv::test::testDir() + "/saved.castinep";
    EXPECT_TRUE(preset.save(path, 9));
    return tessiv::test::readWholeFile(path);
}

// Checks the values read from the fixture, then saves them as b, reads b into a new preset and
// saves that as c. Comparing b with c, not with the hand-made source, keeps the source's own
// layout out of the exact check.
TEST(PresetFile, OpensHandMadeFileAndRoundTripsItExactly)
{
    const std::string source = tessiv::test::fixturePath("presets/full.castinep");
    Preset preset;
    LogCapture log;
    // Stops the test on failure, because the lookups with at() below need the targets to be there.
    ASSERT_TRUE(preset.open(source));
    EXPECT_FALSE(preset.loadFailed());
    EXPECT_EQ(preset.productID, 1234);
    EXPECT_EQ(preset.folder, tessiv::test::fixturePath("presets"));
    // Node type 1 is an element in TinyXML. The Info child is noted once in the log and doesn't
    // count as a failed load.
    EXPECT_EQ(log.count("Preset child->Type()==1 Info"), 1);

    ASSERT_EQ(preset.targets.size(), 3u);
    const SerialTarget& root = preset.targets.at("Root");
    EXPECT_EQ(root.name, "Root");
    EXPECT_EQ(root.type, "Root");
    EXPECT_EQ(root.values.at(0), 0.5f);
    EXPECT_EQ(root.values.at(13), -2.0f);
    const SerialTarget& aux = preset.targets.at("Aux");
    EXPECT_EQ(aux.paramBehaviour, 1u);
    // 1e-7 has no exact float form, so this one allows a small rounding difference. The values
    // 0.5, -2 and 4e9 are exact and are compared as such.
    EXPECT_FLOAT_EQ(aux.values.at(8), 1e-7f);
    EXPECT_EQ(aux.values.at(9), 4e9f);
    const SerialTarget& custom = preset.targets.at("osc|1|7E87|03");
    ASSERT_EQ(custom.customData.size(), 2u);
    const CustomData* text = blockOf(custom, 0);
    EXPECT_EQ(text->type, 0x7E87);
    EXPECT_EQ(text->version, 2);
    EXPECT_EQ(textOf(text), "a=b&c=\"d\"");
    // The size covers the header and the characters but not the closing zero: 32 + 9 = 41 here.
    // The entities of the XML are already decoded, so a quote counts as one character.
    EXPECT_EQ(text->size, int32_t(32 + std::strlen("a=b&c=\"d\"")));
    EXPECT_EQ(text->flags & (CDText | CDFilled | CDToBeSaved), uint32_t(CDText | CDFilled | CDToBeSaved));
    const CustomData* bytes = blockOf(custom, 1);
    // Three payload bytes after the 32-byte header.
    EXPECT_EQ(bytes->size, 35);
    EXPECT_EQ(bytes->product, 7);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(bytes) + 32, "\x01\xAB\xFF", 3), 0);

    const CustomData* block = nullptr;
    CustomDataKey key;
    // The returned block is the one stored in the target, not a copy. The key comes from the
    // target's name, split at the bars: "osc|1|7E87|03" gives the name osc, number 1, type 0x7E87
    // read as hex, and index 3.
    ASSERT_TRUE(custom.getCustomData(1, block, key));
    EXPECT_EQ(block, bytes);
    EXPECT_EQ(key.name, "osc");
    EXPECT_EQ(key.number, 1);
    EXPECT_EQ(key.type, 0x7E87);
    EXPECT_EQ(key.index, 3);
    // With two blocks, index 1 is the last one, so 2 is refused by the return value.
    EXPECT_FALSE(custom.getCustomData(2, block, key));

    // Everything survives a save, and a second save of the result is the same bytes
    // (a ":" in the name is an ordinary character here).
    const std::string dir = tessiv::test::testDir() + "/a:b";
    // The placeholder brings the folder into being first, since a save into a missing folder
    // returns false.
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "/placeholder", ""));
    ASSERT_TRUE(preset.save(dir + "/b.castinep", preset.productID));
    Preset reread;
    ASSERT_TRUE(reread.open(dir + "/b.castinep"));
    // With equal counts and each key looked up in the other preset, neither side can hold a target
    // that the other lacks.
    ASSERT_EQ(reread.targets.size(), 3u);
    for (const auto& [key, target] : preset.targets) {
        const SerialTarget& again = reread.targets.at(key);
        EXPECT_EQ(again.values, target.values) << key;
        // The counts must agree before blocks are compared by index. The comparison takes in the
        // whole allocation: header, flags, payload and the unused bytes behind it.
        ASSERT_EQ(again.customData.size(), target.customData.size()) << key;
        for (size_t i = 0; i < target.customData.size(); ++i)
            EXPECT_EQ(again.customData[i], target.customData[i]) << key << " block " << i;
    }
    ASSERT_TRUE(reread.save(dir + "/c.castinep", reread.productID));
    EXPECT_EQ(tessiv::test::readWholeFile(dir + "/b.castinep"), tessiv::test::readWholeFile(dir + "/c.castinep"));
    // Two unreadable files would both come back empty and compare as equal, so the content is
    // checked as well.
    EXPECT_FALSE(tessiv::test::readWholeFile(dir + "/b.castinep").empty());

    // A target whose name differs from its type is written by its type only, so it
    // comes back keyed and named by the type.
    Preset typed;
    typed.targets["k|0|1234|00"] = SerialTarget("k|0|1234|00", "Custom");
    ASSERT_TRUE(typed.save(dir + "/typed.castinep", 1));
    Preset typedBack;
    ASSERT_TRUE(typedBack.open(dir + "/typed.castinep"));
    ASSERT_EQ(typedBack.targets.count("Custom"), 1u);
    EXPECT_EQ(typedBack.targets.at("Custom").name, "Custom");
}

// Each case is read from text and the resulting targets are flattened into one string, so a wrong
// key, name, type, id or value shows up in a single comparison.
TEST(PresetFile, TargetKeysAndParamIds)
{
    struct Case {
        const char* what;
        std::string requestTarget;
        std::string xml;
        // key=name/type:id=value,... per target, in key order
        std::string expected;
    };
    // Ids are 16 bits wide and wrap after param_delta is added: 65535 + 1 gives 0, and 1 - 2 gives
    // 65535. A missing id counts as 0, so with a delta of 1 it lands on 1. A request target name
    // replaces both key and name but leaves the type from the file, hence "X=X/B", and a later
    // target replaces the earlier one with its values.
    const Case cases[] = {
        {"same name twice: the second wins", "",
         R"(<Preset><Target name="A"><Param id="1" value="1"/></Target><Target name="A"><Param id="2" value="2"/></Target></Preset>)",
         "A=A/A:2=2;"},
        {"request target name keeps one target holding the last", "X",
         R"(<Preset><Target name="A"><Param id="1" value="1"/></Target><Target type="B"><Param id="2" value="2"/></Target></Preset>)",
         "X=X/B:2=2;"},
        {"name differs from type: comes back named by its type", "",
         R"(<Preset><Target type="Custom" name="k|0|1234|00"/></Preset>)", "k|0|1234|00=k|0|1234|00/Custom:;"},
        {"type only", "", R"(<Preset><Target type="Main"/></Preset>)", "Main=Main/Main:;"},
        {"id 65535 with param_delta 1 lands on 0; no id lands on param_delta", "",
         R"(<Preset><Target name="R" param_delta="1"><Param id="65535" value="5"/><Param value="6"/></Target></Preset>)",
         "R=R/R:0=5,1=6;"},
        {"negative delta wraps", "",
         R"(<Preset><Target name="R" param_delta="-2"><Param id="1" value="1"/></Target></Preset>)", "R=R/R:65535=1;"},
        {"equal ids keep the later value; missing value is 0", "",
         R"(<Preset><Target name="R"><Param id="4" value="1"/><Param id="4" value="2"/><Param id="5"/></Target></Preset>)",
         "R=R/R:4=2,5=0;"},
        {"a target without name and type stops the reading", "",
         R"(<Preset><Target name="A"/><Target/><Target name="B"/></Preset>)", "A=A/A:;"},
        {"with a request target, an unnamed target still lands", "X",
         R"(<Preset><Target name="A"><Param id="1" value="1"/></Target><Target/></Preset>)", "X=X/X:;"},
    };
    for (const Case& c : cases) {
        // The request is filled in before the preset is built, because the constructor is what
        // receives it.
        PresetRequest request;
        request.targetName = c.requestTarget;
        Preset preset(request);
        LogCapture log;
        // Stopping at an unnamed target is not a failure: the call returns true, loadFailed stays
        // false and the targets read before it are kept.
        ASSERT_TRUE(preset.openText(c.xml)) << c.what;
        EXPECT_FALSE(preset.loadFailed()) << c.what;
        std::string got;
        for (const auto& [key, target] : preset.targets) {
            got += key + "=" + target.name + "/" + target.type + ":";
            // Stays empty for a target without values, which leaves nothing between the colon and
            // the semicolon.
            std::string params;
            for (const auto& [id, value] : target.values)
                params += (params.empty() ? "" : ",") + std::to_string(id) + "=" + formatParamValue(value);
            got += params + ";";
        }
        EXPECT_EQ(got, c.expected) << c.what;
        // Reading that stops early says so.
        const bool stopped = c.xml.find("<Target/>") != std::string::npos && c.requestTarget.empty();
        // Only the bare tag without a request target ends the reading. With a request name the
        // same tag has a name to go by, so no line is expected.
        EXPECT_EQ(log.count("a Target without type or name"), stopped ? 1 : 0) << c.what << "\n" << log.text();
    }
}

// Writing is checked value by value first. Then reading and a full save run under a locale with a
// decimal comma, where plain C number functions would give other results.
TEST(PresetFile, NumberFormats)
{
    struct Written {
        float value;
        const char* text;
    };
    // 2147483520 is the largest float below 2^31 and keeps all its digits, while 4e9 lies above
    // that and gets an exponent. Fractions have up to six significant digits, so a third becomes
    // 0.333333, and negative zero loses its sign.
    const Written written[] = {{3.0f, "3"},          {0.1f, "0.1"},       {1.0f / 3.0f, "0.333333"}, {4e9f, "4e+09"},
                               {1e-7f, "1e-07"},     {-2.0f, "-2"},       {0.5f, "0.5"},             {-0.0f, "0"},
                               {2147483520.0f, "2147483520"}, {65536.5f, "65536.5"}};
    for (const Written& w : written)
        EXPECT_EQ(formatParamValue(w.value), w.text) << w.value;

    // Reading and writing ignore the locale: a German one uses "," for decimals.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The old name was copied into a string above because a later setlocale call may overwrite the
    // buffer it came from. Without the German locale the checks below would prove nothing, so the
    // test stops here.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 missing: run tools/install-deps";
    // NAN as the expected value marks a text that must be left out. It is tested with isnan, as
    // NAN is not equal even to itself.
    struct Read {
        const char* text;
        float value;
    };
    // A text that is not a number as a whole is left out, with a line: the parameter
    // keeps what it has.
    const Read read[] = {{"0,25", 0.25f}, {"0.25", 0.25f}, {"2.5e-1", 0.25f}, {"2.5D-1", 0.25f}, {"1.5abc", NAN},
                         {"", NAN},       {" -3", -3.0f},  {"abc", NAN},     {"nan", NAN},     {"inf", NAN}};
    // The position in the table serves as the parameter id, so each result and each log line can
    // be traced back to its text. Both "," and "." are taken as the decimal mark, and "D" works as
    // an exponent letter.
    std::string xml = "<Preset><Target name=\"R\">";
    for (size_t i = 0; i < std::size(read); ++i)
        xml += "<Param id=\"" + std::to_string(i) + "\" value=\"" + read[i].text + "\"/>";
    xml += "</Target></Preset>";
    Preset preset;
    LogCapture log;
    ASSERT_TRUE(preset.openText(xml));
    const SerialTarget& target = preset.targets.at("R");
    for (size_t i = 0; i < std::size(read); ++i) {
        // A lookup with find tells a parameter left out from one that holds 0. An empty value is
        // left out here, whereas a Param without any value attribute reads as 0.
        const auto found = target.values.find(uint16_t(i));
        if (std::isnan(read[i].value)) {
            EXPECT_EQ(found, target.values.end()) << read[i].text;
            EXPECT_EQ(log.count("Session value Param " + std::to_string(i) + " \"" + read[i].text +
                                "\" is not a number, left out"),
                      1)
                << log.text();
        } else {
            ASSERT_NE(found, target.values.end()) << read[i].text;
            EXPECT_FLOAT_EQ(found->second, read[i].value) << read[i].text;
        }
    }
    EXPECT_EQ(formatParamValue(0.25f), "0.25");
    // The save must happen before the locale is put back, or the decimal comma would not be in
    // force while the numbers are written.
    const std::string saved = savedText(preset);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_NE(saved.find(R"(<Param id="0" value="0.25" />)"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"(productID="9")"), std::string::npos) << saved;
}

// Each case reads one block from XML and checks four things: the allocation chosen by the element
// name, the resulting size, the payload bytes left behind and the error line.
TEST(PresetFile, CustomDataPayloadsFromXml)
{
    // 32736 characters and the 32 header bytes make 32768, the largest text block accepted here.
    // The second text is one character longer.
    const std::string text32736(32736, 'x');
    const std::string text32737(32737, 'x');
    // The expected size tells how the read ended: 0 for a refused or absent payload, 32 for a text
    // that was dropped leaving just the header, and more when payload bytes were stored.
    struct Case {
        const char* what;
        std::string children;
        size_t allocation;
        int32_t size;
        const char* logged; // an error line expected, or null for none
    };
    // The data text must have two hex digits for each byte of the size: 3 digits against 2 * 2 = 4
    // is refused. The doubling doesn't wrap at 32 bits, so 4294967295 gives 8589934590 and can't
    // match a short text by accident. The 32737-byte case passes that check and is then stopped by
    // the bound of the small block, yet fits the large one. Decimal 4660 is 0x1234, so the same
    // type is expected throughout.
    const Case cases[] = {
        {"odd-length data", R"(<CustomData htype="1234" size="2" data="0A0"/>)", kCustomDataSize, 0,
         "CustomData::deserialize strlen mismach:3 vs 4"},
        {"size larger than data", R"(<CustomData htype="1234" size="4294967295" data="0A0B"/>)", kCustomDataSize, 0,
         "CustomData::deserialize strlen mismach:4 vs 8589934590"},
        {"payload beyond a small block", "<CustomData htype=\"1234\" size=\"32737\" data=\"" +
                                             std::string(2 * 32737, 'A') + "\"/>",
         kCustomDataSize, 0, "CustomData::deserialize size beyond block:32737"},
        {"the same payload in a large block", "<CustomDataLarge htype=\"1234\" size=\"32737\" data=\"" +
                                                  std::string(2 * 32737, 'A') + "\"/>",
         kCustomDataLargeSize, 32769, nullptr},
        {"adata at the limit", "<CustomData htype=\"1234\" adata=\"" + text32736 + "\"/>", kCustomDataSize, 32768,
         nullptr},
        {"adata over the limit", "<CustomData htype=\"1234\" adata=\"" + text32737 + "\"/>", kCustomDataSize, 32,
         nullptr},
        {"neither data nor adata", R"(<CustomData htype="1234" version="3"/>)", kCustomDataSize, 0,
         "CustomData type: 4660 no adata nor data"},
        {"decimal type when htype is absent", R"(<CustomData type="4660" size="1" data="7f"/>)", kCustomDataSize, 33,
         nullptr},
    };
    for (const Case& c : cases) {
        Preset preset;
        LogCapture log;
        ASSERT_TRUE(preset.openText(targetXml(c.children))) << c.what;
        const SerialTarget& target = preset.targets.at("t");
        // A block stays in the target even when its payload is refused, with its type set.
        ASSERT_EQ(target.customData.size(), 1u) << c.what;
        ASSERT_EQ(target.customData[0].size(), c.allocation) << c.what;
        const CustomData* block = blockOf(target, 0);
        EXPECT_EQ(block->type, 0x1234) << c.what;
        EXPECT_EQ(block->size, c.size) << c.what;
        // No payload is expected at these sizes, so the first 64 bytes behind the header must
        // still be zero. A refused text such as "0A0B" may not leave its first bytes there.
        if (c.size <= 32) {
            const uint8_t* payload = target.customData[0].data() + kCustomDataHeaderSize;
            EXPECT_EQ(std::count(payload, payload + 64, 0), 64) << c.what;
        }
        if (c.logged) {
            EXPECT_EQ(log.count(c.logged), 1) << c.what << "\n" << log.text();
        } else {
            // The over-long adata case comes through here too, as its text is dropped without an
            // error line.
            EXPECT_EQ(log.count("E:"), 0) << c.what << "\n" << log.text();
        }
    }
}

// Seven blocks go in and four come out. The saved text is parsed again instead of being compared
// as a string, so spacing and line breaks don't matter.
TEST(PresetFile, WritesTargetsAndBlocks)
{
    Preset preset;
    SerialTarget& root = preset.targets["Root"];
    root.name = root.type = "Root";
    root.values[2] = 0.1f;
    SerialTarget& custom = preset.targets["x|1|8B17|00"];
    custom.name = "x|1|8B17|00";
    custom.type = "Custom";
    // The written size leaves out the header: 32768 appears as 32736 and 32769 as 32737. The
    // second block is past the small limit and goes out as CustomDataLarge.
    custom.customData.push_back(makeBlock(0x1234, kCustomDataSize, 32768));
    custom.customData.push_back(makeBlock(0x1235, kCustomDataLargeSize, 32769));
    custom.customData.push_back(makeBlock(0, kCustomDataSize, 40));          // no type
    custom.customData.push_back(makeBlock(0x1236, kCustomDataSize, 0));      // empty
    custom.customData.push_back(makeBlock(0x1237, kCustomDataSize, 40, 0));  // not to be saved
    auto text = makeBlock(0x7E87, kCustomDataSize, 35, CDToBeSaved | CDText);
    // Four bytes take the closing zero along with "a=b", while the block's size of 35 counts just
    // the three characters.
    std::memcpy(text.data() + 32, "a=b", 4);
    custom.customData.push_back(text);
    auto bytes = makeBlock(0x1238, kCustomDataSize, 35);
    // The other blocks have no product set, and the expected lines show no product attribute for
    // them.
    reinterpret_cast<CustomData*>(bytes.data())->product = 12;
    std::memcpy(bytes.data() + 32, "\x01\xAB\xFF", 3);
    custom.customData.push_back(bytes);

    TiXmlDocument document;
    const std::string saved = savedText(preset);
    document.Parse(saved.c_str());
    ASSERT_FALSE(document.Error()) << saved;
    const TiXmlElement* rootElement = document.FirstChildElement("Preset");
    ASSERT_TRUE(rootElement);
    EXPECT_STREQ(rootElement->Attribute("version"), "2124");
    EXPECT_STREQ(rootElement->Attribute("productID"), "9");

    // Targets are written in key order, and "R" sorts before "x", so Root comes first.
    const TiXmlElement* first = rootElement->FirstChildElement("Target");
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->Attribute("name"), "Root");
    // Name and type are equal for Root, so the name alone is written. The second target differs in
    // the two and has just its type.
    EXPECT_FALSE(first->Attribute("type"));
    EXPECT_STREQ(first->FirstChildElement("Param")->Attribute("value"), "0.1");

    const TiXmlElement* second = first->NextSiblingElement("Target");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->Attribute("name"));
    EXPECT_STREQ(second->Attribute("type"), "Custom");
    std::vector<std::string> written;
    // Turns each child into one line with its attributes in file order, so their order is part of
    // the check. Values over 12 characters become "...", which keeps the long hex payloads out of
    // the expected text but leaves "01ABFF" readable.
    for (const TiXmlElement* e = second->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::string line = e->ValueStr();
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
            line += std::string(" ") + a->Name() + "=" + (std::strlen(a->Value()) > 12 ? "..." : a->Value());
        written.push_back(line);
    }
    // The blocks with no type, no size or no save flag are absent, and the rest keep their order.
    // A text block has adata and neither size nor endian.
    const std::vector<std::string> expected = {
        "CustomData htype=1234 version=0 size=32736 endian=0 data=...",
        "CustomDataLarge htype=1235 version=0 size=32737 endian=0 data=...",
        "CustomData htype=7E87 version=0 adata=a=b",
        "CustomData htype=1238 version=0 product=12 size=3 endian=0 data=01ABFF",
    };
    EXPECT_EQ(written, expected);
}

// A save that can't be completed must return false and leave the earlier file as it was. Both a
// refused payload and a missing folder are tried before a save that works.
TEST(PresetFile, FailedSaveKeepsTheOldFile)
{
    const std::string dir = tessiv::test::testDir();
    const std::string path = dir + "/keep.castinep";
    ASSERT_TRUE(tessiv::test::writeWholeFile(path, "old preset"));

    // A text payload too long for the "adata" form (only a large block can hold one).
    Preset preset;
    SerialTarget& target = preset.targets["pic|0|8B17|00"];
    target.name = "pic|0|8B17|00";
    target.type = "Custom";
    // The payload is 40000 - 32 = 39968 characters, above the 32736 that adata takes, so the save
    // has to give up on this block.
    auto block = makeBlock(0x8B17, kCustomDataLargeSize, 40000, CDToBeSaved | CDText);
    std::memset(block.data() + 32, 'y', 40000 - 32);
    target.customData.push_back(block);
    {
        // The capture ends with this scope, so the count covers the one failing save.
        LogCapture log;
        EXPECT_FALSE(preset.save(path, 1));
        EXPECT_EQ(log.count("pic|0|8B17|00"), 2) << log.text();
    }
    EXPECT_EQ(tessiv::test::readWholeFile(path), "old preset");
    EXPECT_FALSE(tessiv::test::readWholeFile(path + ".tmp").size());

    // A folder that does not exist: nothing written, false.
    Preset empty;
    // The preset has no targets, which is no obstacle to a save, as the next one shows. The false
    // comes from the folder alone.
    EXPECT_FALSE(empty.save(dir + "/missing/folder/p.castinep", 1));
    // A good save replaces the file and leaves no temporary behind.
    EXPECT_TRUE(empty.save(path, 1));
    EXPECT_NE(tessiv::test::readWholeFile(path).find("<Preset"), std::string::npos);
    EXPECT_FALSE(tessiv::test::readWholeFile(path + ".tmp").size());
}

// The return value of open is true in every case here, even for a missing file. A caller has to
// ask loadFailed to tell a broken preset from one that is just empty.
TEST(PresetFile, UnreadableFilesOpenEmptyAndReportTheFailure)
{
    const std::string dir = tessiv::test::testDir();
    // A null for the logged text skips the log checks.
    struct Case {
        std::string path;
        const char* logged;
        bool failed;
    };
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "/other-root.castinep", "<Save version=\"1\"/>"));
    // A preset without targets is valid. Its productID is not a number, so the field keeps -1, the
    // same value the failed loads show.
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "/no-target.castinep", "<Preset productID=\"x\"/>"));
    const Case cases[] = {
        {dir + "/missing.castinep", "missing.castinep: No such file or directory", true},
        {dir + "/other-root.castinep", "Preset::not a valid preset file!", true},
        {tessiv::test::fixturePath("presets/truncated.castinep"), "truncated.castinep: Error reading Attributes. at line 5 column 23", true},
        {tessiv::test::fixturePath("presets/lead-byte-end.castinep"), "lead-byte-end.castinep: Error parsing Element. at line 1 column 31", true},
        {dir + "/no-target.castinep", nullptr, false},
    };
    for (const Case& c : cases) {
        Preset preset;
        LogCapture log;
        EXPECT_TRUE(preset.open(c.path)) << c.path;
        EXPECT_EQ(preset.loadFailed(), c.failed) << c.path;
        EXPECT_TRUE(preset.targets.empty()) << c.path;
        EXPECT_EQ(preset.productID, -1) << c.path;
        if (c.logged) {
            // One line, naming the file and the reason.
            EXPECT_EQ(log.count(c.logged), 1) << c.path << "\n" << log.text();
            EXPECT_EQ(log.count("E:"), 1) << c.path << "\n" << log.text();
        }
    }

    // Bytes that are not UTF-8 are carried through, not a reason to fail.
    Preset latin;
    ASSERT_TRUE(latin.open(tessiv::test::fixturePath("presets/non-utf8.castinep")));
    EXPECT_FALSE(latin.loadFailed());
    EXPECT_EQ(latin.targets.size(), 1u);
}

// A preset's lines pass the read's one counter: a thousand values past the float
// range are held with ten lines and a count.
TEST(PresetFile, ManyHeldValuesGiveTenLinesAndACount)
{
    // The value 1e39 is above the largest float, about 3.4e38. The ids run from 0 to 999 without
    // repeats, so each value gets an entry of its own.
    std::string text = "<Preset><Target name=\"Root\" type=\"Root\">";
    for (int i = 0; i < 1000; ++i)
        text += "<Param id=\"" + std::to_string(i) + "\" value=\"1e39\"/>";
    const std::string path = tessiv::test::testDir() + "/held.castinep";
    ASSERT_TRUE(tessiv::test::writeWholeFile(path, text + "</Target></Preset>"));
    Preset preset;
    LogCapture log;
    ASSERT_TRUE(preset.open(path));
    // The values are held at a limit and stay in the target, unlike the text "inf", which is left
    // out.
    EXPECT_EQ(preset.targets.at("Root").values.size(), 1000u);
    EXPECT_EQ(log.count(" 1e+39 held to "), 10) << log.text().substr(0, 3000);
    // Ten lines shown and 990 counted make up the thousand warnings. The shortened log text keeps
    // a failure message readable.
    EXPECT_EQ(log.count("preset file " + path + ": 990 more lines not shown (990 W:)"), 1) << log.text().substr(0, 3000);
}

// Two bounds apply in turn: a megabyte of text is too much for the block and costs just that
// payload, while ten megabytes exceed the bound for one attribute and cost the whole preset.
TEST(PresetFile, HugeTextPayloadIsDroppedWithoutHarm)
{
    // Beyond what a block holds: the block stays empty.
    const std::string huge(1024 * 1024, 'z');
    Preset preset;
    ASSERT_TRUE(preset.openText(targetXml("<CustomDataLarge htype=\"8B17\" adata=\"" + huge + "\"/>")));
    const CustomData* block = blockOf(preset.targets.at("t"), 0);
    EXPECT_EQ(block->size, 32);
    EXPECT_EQ(textOf(block), "");
    // Beyond what one value may cost: the preset is refused whole, with one line.
    tessiv::test::LogCapture log;
    Preset refused;
    // 10 << 20 is 10485760, the byte count named in the log line below. The refusal is read from
    // the empty targets and that line.
    refused.openText(targetXml("<CustomDataLarge htype=\"8B17\" adata=\"" + std::string(10 << 20, 'z') + "\"/>"));
    EXPECT_TRUE(refused.targets.empty());
    EXPECT_EQ(log.count("Cannot read preset text: 10485760 bytes in one attribute value, more than the bound of"), 1)
        << log.text();
}

// Both sources sit in large allocations. The copy of size 100 still gets a small one, so the size
// field decides and not the memory behind the source.
TEST(PresetFile, AddCustomDataCopiesBySize)
{
    SerialTarget target("t", "t");
    auto small = makeBlock(0x8B17, kCustomDataLargeSize, 100);
    auto large = makeBlock(0x8B17, kCustomDataLargeSize, 600000 / 2);
    // Marks the very last byte of the allocation, so the comparison below shows that the copy
    // reaches to its end.
    large.back() = 0x5A;
    target.addCustomData(reinterpret_cast<const CustomData*>(small.data()));
    target.addCustomData(reinterpret_cast<const CustomData*>(large.data()));
    ASSERT_EQ(target.customData.size(), 2u);
    EXPECT_EQ(target.customData[0].size(), kCustomDataSize);
    EXPECT_EQ(target.customData[1], large);
}

} // namespace

namespace {

// Every prefix of a real preset, read as a preset and as a save header: a cut file
// may lose targets but must never read outside its bytes.
TEST(PresetFile, EveryTruncationOpensSafely)
{
    const std::string whole = tessiv::test::readWholeFile(tessiv::test::fixturePath("presets/full.castinep"));
    ASSERT_FALSE(whole.empty());
    const std::string path = tessiv::test::testDir() + "/cut.castinep";
    // Takes in the log lines of all the opens below. None of them is counted.
    LogCapture quiet;
    // The range includes both ends: length 0 is an empty file and the last round is the uncut one.
    for (size_t length = 0; length <= whole.size(); ++length) {
        ASSERT_TRUE(tessiv::test::writeWholeFile(path, whole.substr(0, length)));
        Preset preset;
        EXPECT_TRUE(preset.open(path)) << length;
        // Bytes after the closing tag may be cut without harm. Up to there the load must fail and
        // leave no targets, not even those already complete in the text.
        const bool complete = whole.substr(0, length).find("</Preset>") != std::string::npos;
        EXPECT_EQ(preset.loadFailed(), !complete) << length;
        if (!complete) {
            EXPECT_TRUE(preset.targets.empty()) << length;
        }
        // The same cut file is opened as a save too, and open has to return true at each length.
        tessiv::Vexa::Save save;
        EXPECT_TRUE(save.open(path)) << length;
    }
}

} // namespace
