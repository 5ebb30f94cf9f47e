#include "SessionTestSupport.h"

#include <LogCapture.h>

#include <atomic>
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
    slot.setSetting(3, 3.0e9f, 44100.0);
    slot.setSetting(SettingTuning, 0.7f, 44100.0);
    slot.setSetting(SettingPitchBendRange, 12.0f, 44100.0);
    slot.setSetting(SettingMidiMode, 3.0f, 44100.0);
    slot.setSetting(SettingPitchTranspose, -2.0f, 44100.0);
    slot.setSetting(SettingTimbreShift, 0.0f, 44100.0);
    slot.setSetting(9, 0.25f, 44100.0);
    slot.setSetting(SettingFirstProgram + 2, 0.5f, 44100.0);
    slot.parameterValues[300] = 0.5f;
    slot.keyboardInfo[keyboard::kCurrentKeyswitch] = 5;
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
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Minimal", 1009));
        prepareGoldenState(*slot);
        bool written = false;
        auto document = session(*slot, c.flags, &written);
        EXPECT_TRUE(written);
        EXPECT_EQ(printed(*document), tessiv::test::readWholeFile(tessiv::test::fixturePath(c.golden))) << c.golden;
    }
}

TEST_F(SlotSession, CompactFormsLeaveOutAnOrdinaryMidiModeAndEmptySlotsWriteNothing)
{
    installBank();
    auto slot = makeSlot();
    bool written = true;
    auto empty = session(*slot, 0, &written);
    EXPECT_FALSE(written);
    EXPECT_EQ(empty->RootElement()->FirstChildElement(), nullptr);

    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    slot->setSetting(SettingTimbreShift, 2.0f, 44100.0);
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
    slot->setSetting(SettingVelocityTracking, 0.5f, 44100.0);
    slot->setSetting(SettingFixedRoot, 40.0f, 44100.0);
    slot->setSetting(SettingMidiOctave, -1.0f, 44100.0);
    slot->setSetting(SettingTimbreShift, 3.0f, 44100.0);
    auto document = session(*slot);

    auto fresh = makeSlot(1);
    ASSERT_TRUE(fresh->deserialize(document->RootElement()->FirstChildElement("Slot")));
    for (uint16_t n : {0, 3, 7, 8, 9, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 37, 38, 48, 50, 79})
        EXPECT_EQ(fresh->settingValue(n), slot->settingValue(n)) << "setting " << n;
    EXPECT_EQ(fresh->midiMode, 3);
    EXPECT_EQ(fresh->velocityTracking, 0.5);
    EXPECT_EQ(fresh->fixedRoot, 40);
    EXPECT_EQ(fresh->timbreShift, 3);
    EXPECT_EQ(fresh->parameterValue(300), 0.5f);
    EXPECT_EQ(fresh->parameterValue(7), slot->parameterValue(7));
    EXPECT_TRUE(fresh->isActive());
    // The file reference came back as the same block.
    CustomData* block = fresh->getCustomData("clip|0|F113|00");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(block->payload()), "/audio/a&b <1>.wav");
    // Writing it again gives the same text. The test program has no keyswitches, so
    // the block shows the recalled one only by hand.
    fresh->setIndex(0);
    fresh->keyboardInfo[keyboard::kCurrentKeyswitch] = 5;
    EXPECT_EQ(printed(*session(*fresh)), printed(*document));
}

TEST_F(SlotSession, AttributeReadingRules)
{
    installBank();
    engine.maxPolyphony = 64;
    const struct {
        const char* attributes;
        float midiModeBefore;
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
        slot->setSetting(SettingTimbreShift, 4.0f, 44100.0);
        slot->setSetting(SettingTuning, 12.0f, 44100.0);
        TiXmlDocument document;
        const std::string text = std::string(R"(<Slot name="Minimal" bankId="1009" )") + c.attributes + "/>";
        ASSERT_TRUE(slot->deserialize(parse(document, text))) << text;
        EXPECT_EQ(slot->settingValue(c.setting), c.expected) << text;
    }
}

TEST_F(SlotSession, CompactRecallKeepsWhatItDoesNotCarry)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    for (uint16_t n : {0, 5, 9, 23, 48, 79})
        slot->setSetting(n, 0.75f, 44100.0);
    TiXmlDocument document;
    const TiXmlElement* element = parse(document, R"(<Slot name="Minimal" bankId="1009">
        <Aux id="5" value="0.5"/><Main id="0" value="0.25"/><Aux id="99" value="1"/></Slot>)");
    ASSERT_TRUE(slot->deserialize(element));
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
        slot->setSetting(8, 0.5f, 44100.0);
        callbacks.clear();
        tessiv::test::LogCapture log;
        TiXmlDocument document;
        EXPECT_FALSE(slot->deserialize(parse(document, c.element))) << c.element;
        EXPECT_EQ(log.count(c.log), 1) << c.element;
        EXPECT_EQ(callbacksWithCode(0x1000).size(), c.dialog ? 1u : 0u) << c.element;
        EXPECT_EQ(slot->programState.program.name, "Minimal");
        EXPECT_EQ(slot->settingValue(8), 0.5f);
        EXPECT_EQ(slot->settingValue(SettingPolyphony), 128.0f);
        Block block;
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
    setenv("GAIN_INIT_DELAY_MS", "400", 1);
    tessiv::test::LogCapture log;
    const struct {
        double waitSeconds;
        bool written;
    } cases[] = {{5.0, true}, {0.02, false}};
    for (const auto& c : cases) {
        SlotBase::setSerializeWaitSeconds(c.waitSeconds);
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Minimal", 1009));
        std::atomic<bool> loaded{false};
        std::thread loader([&] { loaded = load(*slot, "Slow", kSessionBank); });
        while (!slot->busy.load())
            std::this_thread::yield();
        const int refusals = log.count("ISlotDetails::serialize mutex re-entrancy prevention");
        bool written = false;
        auto document = session(*slot, 0, &written);
        loader.join();
        EXPECT_TRUE(loaded);
        EXPECT_EQ(written, c.written);
        const TiXmlElement* element = document->RootElement()->FirstChildElement("Slot");
        if (c.written) {
            ASSERT_NE(element, nullptr);
            EXPECT_STREQ(element->Attribute("name"), "Slow");
        } else {
            EXPECT_EQ(element, nullptr);
            EXPECT_EQ(log.count("ISlotDetails::serialize mutex re-entrancy prevention"), refusals + 1);
        }
    }
    unsetenv("GAIN_INIT_DELAY_MS");
}

} // namespace
