/*
 * Loads programs into a slot and checks what is left afterwards: the program, its values, the
 * settings and the sound. A load can fail at two stages: an unknown name leaves the old program
 * playing, while a program whose graph cannot be built has already replaced it and leaves the slot
 * inactive. Choosing a program starts from its stored values, reload keeps the current ones, and
 * empty returns to the slot's defaults.
 */
#include "SlotTestSupport.h"

#include <LogCapture.h>

#include <cstring>

using namespace tessiv::Vexa;
using tessiv::test::Block;
using tessiv::test::midiEvent;
using tessiv::test::SlotCase;

namespace {

using SlotLoading = SlotCase;

// Gives the largest absolute sample of the left channel, or -1 when render fails. A peak cannot be
// negative, so callers can tell a failed render from a silent block, which gives 0.
float renderedPeak(ISlotDetails& slot, const EngineEventList& events = {})
{
    Block block;
    if (!SlotCase::render(slot, block, events))
        return -1.0f;
    float peak = 0.0f;
    for (float v : block.left)
        peak = std::max(peak, std::abs(v));
    return peak;
}

// Plants a current keyswitch directly in keyboardInfo. Labels lie kLabelSize bytes apart, and only
// keys below 128 have one, so a higher key sets the number and writes no text. strncpy fills the
// rest of the copied bytes with zeros, so a short name also wipes a longer one.
void setKeyswitch(ISlotDetails& slot, uint8_t key, const char* name)
{
    slot.keyboardInfo[keyboard::kCurrentKeyswitch] = key;
    if (key < 128)
        std::strncpy(reinterpret_cast<char*>(slot.keyboardInfo + keyboard::kLabels + key * keyboard::kLabelSize),
                     name, keyboard::kLabelSize - 1);
}

TEST_F(SlotLoading, AnUnknownNameLeavesTheOldProgramPlaying)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    std::string error;
    EXPECT_FALSE(load(*slot, "X", 1009, &error));
    EXPECT_EQ(error, "CASTINE cannot find \"X\". from product:1009");
    EXPECT_TRUE(slot->isActive());
    EXPECT_EQ(slot->programState.program.name, "Minimal");
    // This block only carries the note-on; the level is judged on the next one.
    renderedPeak(*slot, {midiEvent(0x90, 60, 100)});
    EXPECT_GT(renderedPeak(*slot), 0.1f);
}

TEST_F(SlotLoading, AChosenProgramStartsFromItsOwnValuesAndKeepsOnlyTheKeyswitchNameOfItsBank)
{
    installBank(1009);
    installBank(1010);
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    ASSERT_FLOAT_EQ(slot->parameterValue(300), 0.25f);

    // "Second" stores 0.25 under the same name: chosen from either bank it plays that,
    // not the value the previous program was left at.
    struct Case {
        int32_t bank;
        const char* keyswitch;
    };
    // The order matters. First "Second" replaces "Minimal" within bank 1009, so "Legato" is kept;
    // then bank 1010 replaces bank 1009, and the name is dropped.
    const Case cases[] = {{1009, "Legato"}, {1010, ""}};
    for (const Case& c : cases) {
        EngineEvent level = EngineEvent::parameter(300, 0.9f);
        // Rendering is what applies the event, so the result matters only as proof that the block
        // ran. With the value moved to 0.9, the 0.25 after the load can only come from the new
        // program.
        ASSERT_NE(renderedPeak(*slot, {level}), -1.0f);
        ASSERT_FLOAT_EQ(slot->parameterValue(300), 0.9f);
        setKeyswitch(*slot, 5, "Legato");
        ASSERT_TRUE(load(*slot, "Second", c.bank));
        EXPECT_FLOAT_EQ(slot->parameterValue(300), 0.25f) << c.bank;
        EXPECT_EQ(slot->programState.keptKeyswitchName, c.keyswitch) << c.bank;
    }

    // A reload of the program keeps what the user set.
    EngineEvent level = EngineEvent::parameter(300, 0.9f);
    ASSERT_NE(renderedPeak(*slot, {level}), -1.0f);
    ASSERT_TRUE(slot->reload());
    EXPECT_FLOAT_EQ(slot->parameterValue(300), 0.9f);

    // A keyswitch number beyond the 128 names gives no name (and reads nothing).
    setKeyswitch(*slot, 254, "");
    // The previous program came from bank 1010 too, so a change of bank cannot explain the empty
    // name here; the key number alone does.
    ASSERT_TRUE(load(*slot, "Second", 1010));
    EXPECT_EQ(slot->programState.keptKeyswitchName, "");
}

TEST_F(SlotLoading, AProgramWithoutOutputLeavesTheSlotSilent)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    std::string error;
    EXPECT_FALSE(load(*slot, "NoOutput", 1009, &error));
    EXPECT_EQ(error, "CASTINE Graph loading error!");
    EXPECT_FALSE(slot->isActive());
    EXPECT_EQ(slot->processor, nullptr);
    EXPECT_EQ(slot->instrument, nullptr);
    EXPECT_TRUE(slot->sourceRefs.names.empty());
    // The slot still names the program that failed, not "Minimal", although nothing of either can
    // play.
    EXPECT_EQ(slot->programState.program.name, "NoOutput");
    EXPECT_EQ(renderedPeak(*slot, {midiEvent(0x90, 60, 100)}), -1.0f);
}

TEST_F(SlotLoading, SettingsReachTheNewInstrumentInOrder)
{
    installBank();
    auto slot = makeSlot();
    tessiv::test::LogCapture log;
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    std::vector<int> types;
    for (const std::string& line : log.messages()) {
        const auto at = line.find("sine message:");
        // 13 is the length of "sine message:", so stoi starts at the number behind it.
        if (at != std::string::npos)
            types.push_back(std::stoi(line.substr(at + 13)));
    }
    // Stops the test when there are too few messages, which keeps the first 32 and the last 9
    // within the list and apart from each other.
    ASSERT_GE(types.size(), 32u + 9u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(types[size_t(i)], 0x10000 + i);
    // Counted from the end, so messages between the two groups do not matter. The nine settings
    // are expected in this sending order, not in numeric order.
    const std::vector<int> settings(types.end() - 9, types.end());
    EXPECT_EQ(settings, (std::vector<int>{1, 2, 7, 3, 4, 6, 9, 11, 10}));
}

TEST_F(SlotLoading, EmptyRestoresTheDefaults)
{
    installBank();
    auto slot = makeSlot();
    slot->setDefaultChannel(2);
    slot->setDefaultMidiMode(3);
    slot->setDefaultPolyphony(64);
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    EXPECT_EQ(slot->parameterInfoAt(311)->name, nullptr); // not described by the program
    // These three values differ from the defaults set above, so the checks after empty show which
    // of the two came back.
    slot->setSetting(SettingChannel, 9.0f, 44100.0);
    slot->setSetting(SettingMidiMode, 4.0f, 44100.0);
    slot->setSetting(SettingPolyphony, 12.0f, 44100.0);

    ProgramRequest named;
    named.name = "Second";
    slot->empty(&named); // names a program: nothing unloaded
    EXPECT_TRUE(slot->isActive());

    slot->empty(nullptr);
    EXPECT_FALSE(slot->isActive());
    EXPECT_EQ(slot->settingValue(SettingChannel), 2.0f);
    EXPECT_EQ(slot->settingValue(SettingMidiMode), 3.0f);
    // The mode is held both as a setting and in this member, and empty has to restore both; the
    // same goes for polyphony.
    EXPECT_EQ(slot->midiMode, 3);
    EXPECT_EQ(slot->settingValue(SettingPolyphony), 64.0f);
    EXPECT_EQ(slot->polyphony, 64u);
    EXPECT_EQ(slot->parameterInfoAt(300)->name, nullptr);
    EXPECT_EQ(slot->parameterValue(300), 0.0f);
    EXPECT_TRUE(slot->programState.program.name.empty());
    EXPECT_FALSE(slot->reload()); // nothing to reload
}

TEST_F(SlotLoading, ALoneSfzFileJumpsTheFirstMainSendToFullLevel)
{
    const std::string folder = installBank();
    auto slot = makeSlot();
    // Set to zero before the load, so full level on the bus cannot come from this setting, which
    // still reads 0 afterwards.
    slot->setSetting(8, 0.0f, 44100.0);
    ASSERT_TRUE(load(*slot, folder + "/lone.sfz", -1));
    EXPECT_TRUE(slot->isActive());
    EXPECT_EQ(slot->settingValue(8), 0.0f);
    Block block;
    block.fillOnes();
    slot->mixToBus(block.left, block.right, block.busLeft, block.busRight, Block::kFrames, 8);
    // The input is all ones, so the output equals the gain. Checking the first frame on one side
    // and the last on the other shows full level from the start, with no ramp up from 0.
    EXPECT_EQ(block.busLeft[0], 1.0);
    EXPECT_EQ(block.busRight[Block::kFrames - 1], 1.0);
}

} // namespace
