/*
 * Saves slots to "Slot" XML elements and recalls them, checking both directions against golden
 * text, setting values, log lines and rendered sound. Most tests load "Minimal" first, write
 * through session() or read through parse() and deserialize(), and then look at what changed and
 * what had to stay. Numbers out of range are held to the nearest bound and texts that are no
 * number are passed over, each with a line in the log. A recall whose program cannot be found
 * leaves the slot as it was, while one whose program cannot be built does not. The last test saves
 * on one thread while another loads.
 */
#include "SessionTestSupport.h"

#include <LogCapture.h>
#include <Preset.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace tessiv::Vexa;
using tessiv::test::Block;
using tessiv::test::midiEvent;
using tessiv::test::SessionCase;

namespace {

using SlotSession = SessionCase;

// The state the golden files describe: odd float forms, a keyswitch, a changed
// parameter and a file reference.
void prepareGoldenState(ISlotDetails& slot)
{
    // Far above 4, the highest level a recall accepts for a send.
    slot.setSetting(3, 3.0e9f, 44100.0);
    slot.setSetting(SettingTuning, 0.7f, 44100.0);
    slot.setSetting(SettingPitchBendRange, 12.0f, 44100.0);
    slot.setSetting(SettingMidiMode, 3.0f, 44100.0);
    slot.setSetting(SettingPitchTranspose, -2.0f, 44100.0);
    slot.setSetting(SettingTimbreShift, 0.0f, 44100.0);
    slot.setSetting(9, 0.25f, 44100.0);
    slot.setSetting(SettingFirstProgram + 2, 0.5f, 44100.0);
    // Written straight into the slot's values, without passing through setSetting().
    slot.parameterValues[300] = 0.5f;
    slot.keyboardInfo[keyboard::kCurrentKeyswitch] = 5;
    // The path holds an ampersand and angle brackets, which XML has to escape, so it also tests
    // that they survive writing and reading.
    slot.loadFile("clip|0|F113|00", "/audio/a&b <1>.wav");
}

TEST_F(SlotSession, WritesTheGoldenFullAndCompactForms)
{
    installBank();
    const struct {
        int flags;
        const char* golden;
    } cases[] = {{0, "slots/sessions/slot-full.xml"}, {1, "slots/sessions/slot-compact.xml"}};
    for (const auto& c : cases) {
        // A slot of its own for each form keeps anything the first write did out of the second.
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Minimal", 1009));
        prepareGoldenState(*slot);
        bool written = false;
        auto document = session(*slot, c.flags, &written);
        EXPECT_TRUE(written);
        // The whole text is compared, so the order of attributes and the way numbers are printed
        // count as well.
        EXPECT_EQ(printed(*document), tessiv::test::readWholeFile(tessiv::test::fixturePath(c.golden))) << c.golden;
    }
}

TEST_F(SlotSession, CompactFormsLeaveOutAnOrdinaryMidiModeAndEmptySlotsWriteNothing)
{
    installBank();
    auto slot = makeSlot();
    // Starts as true, so the false expected below can only come from serialize().
    bool written = true;
    auto empty = session(*slot, 0, &written);
    EXPECT_FALSE(written);
    // A refused write must not leave a partial element under the root.
    EXPECT_EQ(empty->RootElement()->FirstChildElement(), nullptr);

    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    slot->setSetting(SettingTimbreShift, 2.0f, 44100.0);
    // With flag 1 the ordinary midi mode, 1, is left out; the full form further down writes it for
    // the same slot.
    auto compact = session(*slot, 1);
    const TiXmlElement* element = compact->RootElement()->FirstChildElement("Slot");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->Attribute("midi_mode"), nullptr);
    EXPECT_STREQ(element->Attribute("timbreshift"), "2");
    auto full = session(*slot, 0);
    EXPECT_STREQ(full->RootElement()->FirstChildElement("Slot")->Attribute("midi_mode"), "1");
}

TEST_F(SlotSession, RoundTripIntoAFreshSlot)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    prepareGoldenState(*slot);
    slot->setSetting(3, 0.7f, 44100.0); // the golden form's 3e9 is past a send's range
    slot->setSetting(SettingVelocityTracking, 0.5f, 44100.0);
    slot->setSetting(SettingFixedRoot, 40.0f, 44100.0);
    slot->setSetting(SettingMidiOctave, -1.0f, 44100.0);
    slot->setSetting(SettingTimbreShift, 3.0f, 44100.0);
    auto document = session(*slot);

    // A different slot index, so the recall cannot lean on the first slot's place. It is set to 0
    // before the two texts are compared.
    auto fresh = makeSlot(1);
    ASSERT_TRUE(fresh->deserialize(document->RootElement()->FirstChildElement("Slot")));
    // Samples each group of numbers: aux sends from 0, main sends from 8, the slot's own
    // attributes between 24 and 38, and "Setting" elements from 48. An element's id is added to
    // the start of its group, so Main 15 is setting 23.
    for (uint16_t n : {0, 3, 7, 8, 9, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 37, 38, 48, 50, 79})
        EXPECT_EQ(fresh->settingValue(n), slot->settingValue(n)) << "setting " << n;
    // The fields are checked beside settingValue(), since a recall has to bring both into line.
    EXPECT_EQ(fresh->midiMode, 3);
    EXPECT_EQ(fresh->velocityTracking, 0.5);
    EXPECT_EQ(fresh->fixedRoot, 40);
    EXPECT_EQ(fresh->timbreShift, 3);
    EXPECT_EQ(fresh->parameterValue(300), 0.5f);
    // Parameter 7 was not changed above, so this covers a value left as the program set it.
    EXPECT_EQ(fresh->parameterValue(7), slot->parameterValue(7));
    EXPECT_TRUE(fresh->isActive());
    // The file reference came back as the same block.
    CustomData* block = fresh->getCustomData("clip|0|F113|00");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(block->payload()), "/audio/a&b <1>.wav");
    // Writing it again gives the same text. The test program has no keyswitches, so
    // the block shows the recalled one only by hand.
    fresh->setIndex(0);
    // The keyswitch has to match by hand before the texts can be equal.
    fresh->keyboardInfo[keyboard::kCurrentKeyswitch] = 5;
    EXPECT_EQ(printed(*session(*fresh)), printed(*document));
}

TEST_F(SlotSession, AttributeReadingRules)
{
    installBank();
    // The engine's limit caps a recalled polyphony: "500" becomes 64, while "32" stays.
    engine.maxPolyphony = 64;
    const struct {
        const char* attributes;
        // An absent midi_mode depends on the mode before it: 3 falls back to 1, but 2 stays. That
        // is why each case sets its own starting mode.
        float midiModeBefore;
        // One setting is checked per case. Where both "transpose" and "ptrans" are present,
        // "ptrans" wins: 5 and -3 give -3.
        uint16_t setting;
        float expected;
    } cases[] = {
        {R"(poly="500")", 1, SettingPolyphony, 64},
        {R"(poly="32")", 1, SettingPolyphony, 32},
        {R"(transpose="5" ptrans="-3")", 1, SettingPitchTranspose, -3},
        {R"(transpose="5")", 1, SettingPitchTranspose, 5},
        {"", 3, SettingMidiMode, 1},
        {"", 2, SettingMidiMode, 2},
        {R"(midi_mode="3")", 1, SettingMidiMode, 3},
        {"", 1, SettingTimbreShift, 0},
        {"", 1, SettingFixedRoot, 36},
        {"", 1, SettingChannel, 0},
        {R"(channel="-1")", 1, SettingChannel, -1},
        {R"(tuning="bad" pb_range="7.5")", 1, SettingTuning, 12},
        {R"(tuning="bad" pb_range="7.5")", 1, SettingPitchBendRange, 7.5f},
    };
    for (const auto& c : cases) {
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Minimal", 1009));
        slot->setSetting(SettingMidiMode, c.midiModeBefore, 44100.0);
        // These two start away from zero to tell the rules apart: an absent timbreshift must bring
        // 4 back to 0, while an unreadable tuning must leave 12 alone.
        slot->setSetting(SettingTimbreShift, 4.0f, 44100.0);
        slot->setSetting(SettingTuning, 12.0f, 44100.0);
        TiXmlDocument document;
        const std::string text = std::string(R"(<Slot name="Minimal" bankId="1009" )") + c.attributes + "/>";
        ASSERT_TRUE(slot->deserialize(parse(document, text))) << text;
        EXPECT_EQ(slot->settingValue(c.setting), c.expected) << text;
    }
}

// Every attribute and child value of a written element is a finite number.
void expectSavedFinite(const TiXmlElement& slot, const std::string& text)
{
    for (const TiXmlAttribute* a = slot.FirstAttribute(); a; a = a->Next()) {
        const std::string name = a->Name();
        // A name is free text: strtod makes 0 of "Minimal" but would read one beginning with "inf"
        // or "nan" as not finite.
        if (name == "name")
            continue;
        // Catches "inf", "nan" and numbers too large for a double. Whether a value lies in its
        // range is checked by the callers through settingValue().
        EXPECT_TRUE(std::isfinite(std::strtod(a->Value(), nullptr))) << name << "=" << a->Value() << " for " << text;
    }
    for (const TiXmlElement* c = slot.FirstChildElement(); c; c = c->NextSiblingElement()) {
        // Children without a "value" are passed over.
        if (const char* value = c->Attribute("value")) {
            EXPECT_TRUE(std::isfinite(std::strtod(value, nullptr))) << c->ValueStr() << " " << value << " for " << text;
        }
    }
}

TEST_F(SlotSession, HostileValuesAreHeldToTheirRangesAndSavedFinite)
{
    installBank();
    // This limit is the upper bound in the poly cases below, and also the value taken for "8.5".
    engine.maxPolyphony = 64;
    const struct {
        // Goes inside the opening tag, while the children go between the tags; a case fills one of
        // the two and leaves the other empty.
        const char* attributes;
        const char* children;
        uint16_t setting;
        // The nearest bound for a number out of range: a send stops at 0 or 4, while a "Setting"
        // has no narrower range than a float and stops at the largest one.
        float expected;
        const char* named; // in the line
    } cases[] = {
        {"", R"(<Main id="0" value="1000"/>)", 8, 4.0f, "slot 0 Main 0 1000 held to 4"},
        {"", R"(<Main id="0" value="3e38"/>)", 8, 4.0f, "slot 0 Main 0 3e+38 held to 4"},
        {"", R"(<Main id="0" value="1e308"/>)", 8, 4.0f, "slot 0 Main 0 1e+308 held to 4"},
        {"", R"(<Main id="0" value="-1e308"/>)", 8, 0.0f, "slot 0 Main 0 -1e+308 held to 0"},
        {"", R"(<Main id="15" value="-5"/>)", 23, 0.0f, "slot 0 Main 15 -5 held to 0"},
        {"", R"(<Aux id="2" value="1e308"/>)", 2, 4.0f, "slot 0 Aux 2 1e+308 held to 4"},
        {"", R"(<Setting id="0" value="1e308"/>)", 48, FLT_MAX, "slot 0 Setting 0 1e+308 held to"},
        {"", R"(<Setting id="1" value="-1e308"/>)", 49, -FLT_MAX, "slot 0 Setting 1 -1e+308 held to"},
        {R"(poly="0")", "", SettingPolyphony, 1.0f, "slot 0 poly 0 held to 1"},
        {R"(poly="-0")", "", SettingPolyphony, 1.0f, "slot 0 poly -0 held to 1"},
        {R"(poly="-5")", "", SettingPolyphony, 1.0f, "slot 0 poly -5 held to 1"},
        // An integer is read from its whole text, never cut or wrapped.
        {R"(poly="99999999999")", "", SettingPolyphony, 64.0f, "slot 0 poly 1e+11 held to 64"},
        {R"(poly="-1e308")", "", SettingPolyphony, 1.0f, "slot 0 poly -1e+308 held to 1"},
        {R"(poly="1e308")", "", SettingPolyphony, 64.0f, "slot 0 poly 1e+308 held to 64"},
        {R"(poly="8.5")", "", SettingPolyphony, 64.0f, "slot 0 poly \"8.5\" is not a whole number, 64 taken"},
        {R"(channel="1e-320")", "", SettingChannel, 0.0f, "slot 0 channel \"1e-320\" is not a whole number, 0 taken"},
        {R"(channel="1abc")", "", SettingChannel, 0.0f, "slot 0 channel \"1abc\" is not a number, 0 taken"},
        // A text that is no number counts as absent, with a line.
        {R"(veltrack="nan")", "", SettingVelocityTracking, 1.0f, "slot 0 veltrack \"nan\" is not a number, 1 taken"},
        {R"(tuning="inf")", "", SettingTuning, 0.0f, "slot 0 tuning \"inf\" is not a number, 0 taken"},
        {R"(mtrans="abc")", "", SettingMidiTranspose, 0.0f, "slot 0 mtrans \"abc\" is not a number, 0 taken"},
        {"", R"(<Aux id="2" value="nan"/>)", 2, 0.0f, "Session value Aux 2 \"nan\" is not a number, left out"},
        {"", R"(<Setting id="3" value="inf"/>)", 51, 0.0f, "Session value Setting 3 \"inf\" is not a number, left out"},
        {R"(tuning="1e308")", "", SettingTuning, 1200.0f, "slot 0 tuning 1e+308 held to 1200"},
        {R"(tuning="-1e308")", "", SettingTuning, -1200.0f, "slot 0 tuning -1e+308 held to -1200"},
        {R"(pb_range="1e308")", "", SettingPitchBendRange, 9600.0f, "slot 0 pb_range 1e+308 held to 9600"},
        {R"(veltrack="1e308")", "", SettingVelocityTracking, 1.0f, "slot 0 veltrack 1e+308 held to 1"},
        {R"(veltrack="-3")", "", SettingVelocityTracking, 0.0f, "slot 0 veltrack -3 held to 0"},
        {R"(channel="99")", "", SettingChannel, 15.0f, "slot 0 channel 99 held to 15"},
        {R"(ptrans="2147483647")", "", SettingPitchTranspose, 127.0f, "slot 0 ptrans 2.14748e+09 held to 127"},
        {R"(mtrans="-100000")", "", SettingMidiTranspose, -256.0f, "slot 0 mtrans -100000 held to -256"},
        {R"(moctave="99")", "", SettingMidiOctave, 24.0f, "slot 0 moctave 99 held to 24"},
        {R"(monoregate="5")", "", SettingMonoRetrigger, 1.0f, "slot 0 monoregate 5 held to 1"},
        {R"(fixedroot="300")", "", SettingFixedRoot, 255.0f, "slot 0 fixedroot 300 held to 255"},
        {R"(timbreshift="-99")", "", SettingTimbreShift, -12.0f, "slot 0 timbreshift -99 held to -12"},
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string(R"(<Slot name="Minimal" bankId="1009" )") + c.attributes + ">" + c.children + "</Slot>";
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Minimal", 1009));
        TiXmlDocument document;
        // Opened after the load, so the count below covers the recall alone.
        tessiv::test::LogCapture log;
        ASSERT_TRUE(slot->deserialize(parse(document, text))) << text;
        EXPECT_EQ(slot->settingValue(c.setting), c.expected) << text;
        // Exactly one line: a held value must be reported, and not again for each place that reads
        // it.
        EXPECT_EQ(log.count(c.named), 1) << text << "\n" << log.text();
        // Saving straight after the recall shows that the held value, not the text it came from,
        // is what gets written.
        auto saved = session(*slot);
        expectSavedFinite(*saved->RootElement()->FirstChildElement("Slot"), text);
        // What it plays is finite and no louder than the held level makes it.
        Block block;
        double peak = 0.0;
        bool finite = true;
        for (int b = 0; b < 8; ++b) {
            // The note starts in the first block and is held through the other seven.
            ASSERT_TRUE(render(*slot, block, b == 0 ? EngineEventList{midiEvent(0x90, 60, 100)} : EngineEventList{}));
            for (int i = 0; i < Block::kFrames; ++i)
                finite = finite && std::isfinite(block.busLeft[i]) && std::isfinite(block.busRight[i]);
            peak = std::max(peak, block.peak());
        }
        EXPECT_TRUE(finite) << text;
        // Four is the highest level of a send, so a sample at full scale comes out as 4 at most.
        EXPECT_LE(peak, 4.0) << text;
    }
    // What an editor or host left past every number is saved as a load would hold it.
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    // Set directly this time, without a recall to hold the values, so the range has to be applied
    // when saving.
    slot->setSetting(8, INFINITY, 44100.0);
    slot->setSetting(SettingTuning, NAN, 44100.0);
    slot->setSetting(SettingFirstProgram, -INFINITY, 44100.0);
    auto saved = session(*slot);
    const TiXmlElement* element = saved->RootElement()->FirstChildElement("Slot");
    expectSavedFinite(*element, "set from a view");
    // NaN has no nearest bound, so 0 is written; the infinity given to setting 8, which is Main 0,
    // goes to its upper bound of 4.
    EXPECT_STREQ(element->Attribute("tuning"), "0");
    EXPECT_STREQ(element->FirstChildElement("Main")->Attribute("value"), "4");
}

TEST_F(SlotSession, ManyValuesThatAreNoNumberGiveTenLinesAndACount)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    std::string text = R"(<Slot name="Minimal" bankId="1009">)";
    // Every one of the 25 values is unreadable, so each would give a line of its own if nothing
    // limited them.
    for (int i = 0; i < 25; ++i)
        text += "<Setting id=\"" + std::to_string(i) + "\" value=\"abc\"/>";
    text += "</Slot>";
    TiXmlDocument document;
    tessiv::test::LogCapture log;
    {
        // As a session's read counts its lines.
        DocumentLines lines("session text");
        ASSERT_TRUE(slot->deserialize(parse(document, text)));
    }
    // Read after the block above has closed, so anything written when its line counter ends is
    // included. Ten lines are shown and the other 15 share one.
    EXPECT_EQ(log.count("\"abc\" is not a number, left out"), 10) << log.text();
    EXPECT_EQ(log.count("session text: "), 1) << log.text();
    EXPECT_EQ(log.count(" more lines not shown ("), 1) << log.text();
}

TEST_F(SlotSession, APresetsSendLevelsAreHeldToTheirRange)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    const std::string dir = tessiv::test::testDir();
    // Covers one value above the range, one that is no number and one below it for the main sends,
    // and one above it for the aux sends.
    tessiv::test::writeWholeFile(dir + "/loud.castinep", R"(<?xml version="1.0" ?>
<Preset version="2124">
    <Target name="Main"><Param id="0" value="1e308"/><Param id="1" value="nan"/><Param id="2" value="-7"/></Target>
    <Target name="Aux"><Param id="0" value="1000"/></Target>
</Preset>
)");
    PresetRequest request;
    request.path = dir + "/loud.castinep";
    tessiv::test::LogCapture log;
    ASSERT_TRUE(slot->loadPreset(request));
    EXPECT_EQ(slot->settingValue(8), 4.0f);
    // Main 1 is setting 9: its "nan" must not reach the slot, which keeps the 0 it had.
    EXPECT_EQ(slot->settingValue(9), 0.0f); // left out: as it was
    EXPECT_EQ(slot->settingValue(10), 0.0f);
    EXPECT_EQ(slot->settingValue(0), 4.0f);
    // The line shows the largest float, not 1e+308: by the time the range is applied, the preset's
    // value has already been brought down to a float.
    EXPECT_EQ(log.count("slot 0 Main 0 3.40282e+38 held to 4"), 1) << log.text();
    EXPECT_EQ(log.count("slot 0 Main 2 -7 held to 0"), 1) << log.text();
    EXPECT_EQ(log.count("slot 0 Aux 0 1000 held to 4"), 1) << log.text();
    expectSavedFinite(*session(*slot)->RootElement()->FirstChildElement("Slot"), "preset");
}

TEST_F(SlotSession, CompactRecallKeepsWhatItDoesNotCarry)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    // The same 0.75 everywhere makes it plain afterwards which settings the recall touched.
    for (uint16_t n : {0, 5, 9, 23, 48, 79})
        slot->setSetting(n, 0.75f, 44100.0);
    TiXmlDocument document;
    // Aux 99 lies past the eight aux sends, and the recall has to succeed with it there.
    const TiXmlElement* element = parse(document, R"(<Slot name="Minimal" bankId="1009">
        <Aux id="5" value="0.5"/><Main id="0" value="0.25"/><Aux id="99" value="1"/></Slot>)");
    ASSERT_TRUE(slot->deserialize(element));
    // The groups follow different rules: an aux send that is not mentioned is cleared, while main
    // sends 1 to 15 and the program's settings keep their 0.75.
    EXPECT_EQ(slot->settingValue(0), 0.0f);  // aux without an element goes to 0
    EXPECT_EQ(slot->settingValue(5), 0.5f);
    EXPECT_EQ(slot->settingValue(8), 0.25f);
    EXPECT_EQ(slot->settingValue(9), 0.75f); // main sends 1 to 15 stay
    EXPECT_EQ(slot->settingValue(23), 0.75f);
    EXPECT_EQ(slot->settingValue(48), 0.75f); // no "Setting" elements: kept
    EXPECT_EQ(slot->settingValue(79), 0.75f);
}

TEST_F(SlotSession, RecallFailuresLeaveTheSlotPlaying)
{
    installBank();
    const struct {
        const char* element;
        const char* log;
        // Whether the host is asked to show a message, seen below as one callback with code
        // 0x1000. An element without a name is only logged.
        bool dialog;
    } cases[] = {
        {R"(<Slot name="Gone" bankId="1009"/>)",
         "messageDialog: listener dismissed title:Instrument message:Gone from bank:1009 was not found!", true},
        {R"(<Slot name="Gone"/>)", "messageDialog: listener dismissed title:Instrument message:Gone was not found!",
         true},
        {R"(<Slot name="Hidden" bankId="1012"/>)",
         "messageDialog: listener dismissed title:Instrument message:Is not available in this context (Hidden "
         "bank:1012)",
         true},
        {R"(<Slot bankId="1009" poly="3"/>)", "islot:0 ISlotDetails::deserialize no name!", false},
        {R"(<Slot name="" poly="3"/>)", "islot:0 ISlotDetails::deserialize no name!", false},
    };
    for (const auto& c : cases) {
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Minimal", 1009));
        // A level that none of the elements carries, so a recall that began to change the slot
        // would show.
        slot->setSetting(8, 0.5f, 44100.0);
        // Drops what the load reported, leaving the callbacks of the recall to be counted.
        callbacks.clear();
        tessiv::test::LogCapture log;
        TiXmlDocument document;
        EXPECT_FALSE(slot->deserialize(parse(document, c.element))) << c.element;
        EXPECT_EQ(log.count(c.log), 1) << c.element;
        EXPECT_EQ(callbacksWithCode(0x1000).size(), c.dialog ? 1u : 0u) << c.element;
        EXPECT_EQ(slot->programState.program.name, "Minimal");
        EXPECT_EQ(slot->settingValue(8), 0.5f);
        // Two of the elements carry poly="3"; 128 shows that the attributes were not applied
        // before the name was refused.
        EXPECT_EQ(slot->settingValue(SettingPolyphony), 128.0f);
        Block block;
        // The old program has to sound still, not merely be named in the slot's state.
        EXPECT_TRUE(render(*slot, block, {midiEvent(0x90, 60, 100)})) << c.element;
        EXPECT_GT(block.peak(), 0.0) << c.element;
    }
}

TEST_F(SlotSession, ARecallThatCannotBuildKeepsTheNewSettingsWithoutInstrument)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    tessiv::test::LogCapture log;
    TiXmlDocument document;
    // Unlike the failures above, this program is found and fails only while being built. By then
    // the new settings are in, so poly is 9 and "Minimal" does not come back.
    EXPECT_FALSE(slot->deserialize(parse(document, R"(<Slot name="NoOutput" bankId="1009" poly="9"/>)")));
    EXPECT_EQ(slot->settingValue(SettingPolyphony), 9.0f);
    EXPECT_FALSE(slot->isActive());
    EXPECT_EQ(log.count("islot:0 deserialize error:"), 1);
}

// A host saves its session while the slot loads a slow program on another thread:
// within the bound it waits and writes the new program, beyond it refuses.
TEST_F(SlotSession, SaveDuringASlowLoad)
{
    installBank();
    // The delay of 400 ms lies between the two waits below: 5 s outlasts it, 0.02 s does not.
    setenv("GAIN_INIT_DELAY_MS", "400", 1);
    tessiv::test::LogCapture log;
    const struct {
        double waitSeconds;
        bool written;
    } cases[] = {{5.0, true}, {0.02, false}};
    for (const auto& c : cases) {
        // Shared by all slots; the fixture's TearDown() puts it back to 5 s.
        SlotBase::setSerializeWaitSeconds(c.waitSeconds);
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Minimal", 1009));
        // Atomic because the loader thread writes it while this one runs.
        std::atomic<bool> loaded{false};
        std::thread loader([&] { loaded = load(*slot, "Slow", kSessionBank); });
        // The save may start only once the load is under way; any earlier it could write "Minimal"
        // without having to wait.
        while (!slot->busy.load())
            std::this_thread::yield();
        // One log serves both cases, so the refusal is counted as a difference from here.
        const int refusals = log.count("ISlotDetails::serialize mutex re-entrancy prevention");
        bool written = false;
        auto document = session(*slot, 0, &written);
        // Joined before an ASSERT can leave the test, since destroying a thread that is still
        // joinable ends the program.
        loader.join();
        EXPECT_TRUE(loaded);
        EXPECT_EQ(written, c.written);
        const TiXmlElement* element = document->RootElement()->FirstChildElement("Slot");
        if (c.written) {
            ASSERT_NE(element, nullptr);
            // The name shows that the save waited for the new program and did not write the one
            // being replaced.
            EXPECT_STREQ(element->Attribute("name"), "Slow");
        } else {
            EXPECT_EQ(element, nullptr);
            EXPECT_EQ(log.count("ISlotDetails::serialize mutex re-entrancy prevention"), refusals + 1);
        }
    }
    // The environment belongs to the whole process, so the delay is removed for the tests that
    // follow.
    unsetenv("GAIN_INIT_DELAY_MS");
}

} // namespace
