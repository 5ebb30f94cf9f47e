/*
 * Saves and loads slot presets and checks both the slot's state and the XML left on disk. The
 * tests load the program "Gains" into a fresh slot, act through savePreset(), loadPreset() or
 * loadFile(), then read values back from the slot or parse the result again. savedParams() turns a
 * preset file into an id-to-value map, and folderEntries() snapshots a folder so that two moments
 * can be compared. Files go under the test's own folder.
 */
#include "SessionTestSupport.h"

#include <LogCapture.h>
#include <Preset.h>

#include <dirent.h>

#include <cstdlib>
#include <set>

using namespace tessiv::Vexa;
using tessiv::test::SessionCase;

namespace {

using SlotPresets = SessionCase;

// Param id -> value of the saved file's only target.
std::map<int, double> savedParams(const std::string& path, const TiXmlElement** targetOut = nullptr,
                                  TiXmlDocument* keep = nullptr)
{
    TiXmlDocument local;
    // Elements belong to their document, so a caller that wants targetOut must pass keep as well;
    // a target inside local would dangle after the return.
    TiXmlDocument& document = keep ? *keep : local;
    std::map<int, double> params;
    EXPECT_TRUE(document.LoadFile(path.c_str())) << path;
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return params;
    const TiXmlElement* target = root->FirstChildElement("Target");
    // Written even when no Target exists, giving null, but left untouched when the file has no
    // root element, so callers start with a null pointer.
    if (targetOut)
        *targetOut = target;
    if (!target)
        return params;
    for (const TiXmlElement* p = target->FirstChildElement("Param"); p; p = p->NextSiblingElement("Param")) {
        // TinyXML leaves the variable alone when an attribute is missing, so a Param without an id
        // shows up under key -1 instead of passing as id 0. A repeated id overwrites the earlier
        // value.
        int id = -1;
        double value = 0.0;
        p->QueryIntAttribute("id", &id);
        p->QueryDoubleAttribute("value", &value);
        params[id] = value;
    }
    return params;
}

std::set<std::string> folderEntries(const std::string& folder)
{
    std::set<std::string> names;
    // A folder that cannot be opened gives an empty set. The names include "." and "..".
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST_F(SlotPresets, SaveTakesAnExplicitRangeOrAsksTheElement)
{
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Gains", kSessionBank));
    // Indices 0 and 11 lie just outside the range 1..10 and get values of their own, 0.01 and
    // 0.12, so a range that is off by one at either end shows up.
    for (uint16_t i = 0; i <= 11; ++i)
        slot->parameterValues[i] = 0.01f * float(i + 1);
    slot->parameterValues[401] = 0.75f;

    // Saved ids count from the start of the range: with lo 1, parameterValues[1] = 0.01 * 2 = 0.02
    // is saved as id 0. With lo 0 the element decides, and 400 and 401 become ids 0 and 1.
    const struct {
        uint16_t lo, hi;
        std::map<int, double> expected;
    } cases[] = {
        {1, 10, {{0, 0.02f}, {1, 0.03f}, {2, 0.04f}, {3, 0.05f}, {4, 0.06f},
                 {5, 0.07f}, {6, 0.08f}, {7, 0.09f}, {8, 0.1f}, {9, 0.11f}}},
        {0, 10, {{0, 0.5f}, {1, 0.75f}}},       // the gain element's range, 400 and 401
        {0, 0xFFFF, {{0, 0.5f}, {1, 0.75f}}},
    };
    for (const auto& c : cases) {
        PresetRequest request;
        request.path = tessiv::test::testDir() + "/range.castinep";
        request.targetName = "test.gain";
        request.targetType = "test.gain";
        request.paramLo = c.lo;
        request.paramHi = c.hi;
        request.behaviour = 1;
        ASSERT_TRUE(slot->savePreset(request));
        const auto params = savedParams(request.path);
        // The loop below visits expected ids alone, so the size check is what catches extra ones.
        // As the cases share one path, it also shows that two values replaced the ten saved
        // before.
        ASSERT_EQ(params.size(), c.expected.size()) << c.lo << ".." << c.hi;
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR(params.at(id), value, 1e-6) << c.lo << ".." << c.hi << " id " << id;
    }
}

TEST_F(SlotPresets, ABlockNotMarkedForPresetsIsLeftOut)
{
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Gains", kSessionBank));
    tessiv::test::LogCapture log;
    PresetRequest request;
    request.path = tessiv::test::testDir() + "/block.castinep";
    request.targetName = "pad|0|7E87|00";
    request.targetType = request.targetName;
    ASSERT_TRUE(slot->savePreset(request));
    // Leaving the block out is logged once but is no failure: savePreset() still returns true and
    // writes the Target, just without its CustomData child.
    EXPECT_EQ(log.count("ISlotDetails::savePreset  flag error:flags 00000001"), 1);
    const TiXmlElement* target = nullptr;
    TiXmlDocument keep;
    savedParams(request.path, &target, &keep);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->FirstChildElement("CustomData"), nullptr);

}

TEST_F(SlotPresets, LoadAppliesTargetsAndRefusesUnreadableFiles)
{
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Gains", kSessionBank));
    slot->setSetting(8, 1.0f, 44100.0);
    const std::string dir = tessiv::test::testDir();
    // One file breaks off inside a tag; the next is well-formed XML whose root is not a Preset.
    // Together with the missing file they cover three ways to be refused.
    tessiv::test::writeWholeFile(dir + "/garbage.castinep", "<Preset version=\"2124\"><Target");
    tessiv::test::writeWholeFile(dir + "/foreign.castinep", "<Bank id=\"3\"/>");
    for (const char* name : {"/missing.castinep", "/garbage.castinep", "/foreign.castinep"}) {
        PresetRequest request;
        request.path = dir + name;
        EXPECT_FALSE(slot->loadPreset(request)) << name;
        // The values set before the loop must survive a refused load.
        EXPECT_EQ(slot->settingValue(8), 1.0f);
        EXPECT_EQ(slot->parameterValue(400), 0.5f);
    }

    tessiv::test::writeWholeFile(dir + "/good.castinep", R"(<?xml version="1.0" ?>
<Preset version="2124">
    <Target name="Main"><Param id="0" value="0.25"/><Param id="1" value="0.5"/></Target>
    <Target name="test.gain"><Param id="0" value="0.125"/></Target>
</Preset>
)");
    PresetRequest request;
    request.path = dir + "/good.castinep";
    ASSERT_TRUE(slot->loadPreset(request));
    // Ids are offsets again: "Main" ids 0 and 1 land in settings 8 and 9, and "test.gain" id 0 in
    // parameter 400. The numbers are exact in binary, so plain equality holds.
    EXPECT_EQ(slot->settingValue(8), 0.25f);
    EXPECT_EQ(slot->settingValue(9), 0.5f);
    EXPECT_EQ(slot->parameterValue(400), 0.125f);
}

TEST_F(SlotPresets, LoadFileDeliversThePathExactlyWithoutATemporaryFile)
{
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Gains", kSessionBank));
    const char* tmp = std::getenv("TMPDIR");
    const std::string tmpFolder = tmp && *tmp ? tmp : "/tmp";
    const auto before = folderEntries(tmpFolder);
    // Paths and types carry characters that XML treats specially. The literal "&amp;" must come
    // back as five characters, not decoded to "&".
    const struct {
        const char* type;
        const char* path;
    } cases[] = {
        {"clip|0|F113|00", R"(/samples/a<b & "c" 'd'>.wav)"},
        {"clip|0|F113|01", "/plain/&amp;.wav"},
        {R"(odd"><Target type="x|0|F113|00)", "/quoted.wav"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(slot->loadFile(c.type, c.path));
        CustomData* block = slot->getCustomData(c.type);
        ASSERT_NE(block, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(block->payload()), c.path) << c.type;
    }
    EXPECT_EQ(folderEntries(tmpFolder), before);

    // The quoted type made one block under its own text, nothing under the
    // text that would have been injected.
    auto document = session(*slot);
    int targets = 0;
    for (const TiXmlElement* t = document->RootElement()->FirstChildElement("Slot")->FirstChildElement("Target"); t;
         t = t->NextSiblingElement("Target"))
        ++targets;
    EXPECT_EQ(targets, 3);
    // The lookup answers a block even for a type nothing was loaded under, so size 0, not null,
    // marks it as empty.
    EXPECT_EQ(slot->getCustomData("x|0|F113|00")->size, 0);
}

} // namespace
