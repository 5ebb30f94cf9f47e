/*
 * Drives a VoiceManager on its own through notes, pedals, bend, note expressions and restart, and
 * checks the events it sends to a recording listener. Most tests bring the manager into a state,
 * clear the recorded events, make one call and then examine what that call alone caused. A new
 * manager has nine voice slots, numbered from 0 and filled in order, which is what the expected
 * voice numbers rest on. The pedal table test makes a new manager for each cell instead of using
 * the fixture.
 */
#include "Fakes.h"
#include "VoiceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace QSB;
using fwtest::RecordingVoiceListener;

namespace {

class VoiceManagerTest : public ::testing::Test {
protected:
    // Clearing after init keeps anything reported during setup out of the counts, so each test
    // starts with an empty event list.
    void SetUp() override { vm.init(&listener, 4); listener.events.clear(); }

    void press(int key, int velocity = 100) { vm.noteOn(key, velocity, -1, VoiceManager::ModePlain); }
    void lift(int key) { vm.noteOff(key, 64, -1, VoiceManager::ModePlain); }

    RecordingVoiceListener listener;
    VoiceManager vm;
};

// Drives one pedal-machine event through the public operations.
void sendEvent(VoiceManager& vm, int event, int key)
{
    // The case numbers are the column numbers of the pedal table, and the reach sequences use them
    // too; the three must be changed together.
    switch (event) {
    case 0: vm.noteOn(key, 100, -1, 0); break;
    case 1: vm.noteOff(key, 0, -1, 0); break;
    case 2: vm.controlChange(64, false); break;
    case 3: vm.controlChange(64, true); break;
    case 4: vm.controlChange(66, false); break;
    case 5: vm.controlChange(66, true); break;
    }
}

} // namespace

// Rows: states 0..10; columns: key down, key up, sustain up, sustain down, sostenuto
// up, sostenuto down. "." keeps the state, "r" marks a release.
TEST(VoiceManagerPedals, EveryStateAnswersEveryEventAsTabled)
{
    // Example path: key down takes state 0 to 1, sustain down takes 1 to 8, key up takes 8 to 10
    // while the note sounds on, and sustain up then reads "0r", back to state 0 with one release.
    // Sostenuto holds only keys that were down when it was pressed, so it leads from 1 to 6 but
    // leaves 10 for 9.
    const char* table[11][6] = {
        {"1", ".", ".", "2", ".", "."},
        {".", "0r", ".", "8", ".", "6"},
        {"8", ".", "0", ".", ".", "4"},
        {"6", ".", ".", "4", "0", "."},
        {"7", ".", "3", ".", "2", "."},
        {"6", ".", ".", "9", "0r", "."},
        {".", "5", ".", "7", "1", "."},
        {".", "9", "6", ".", "8", "."},
        {".", "10", "1", ".", ".", "7"},
        {"7", ".", "5", ".", "10", "."},
        {"8", ".", "0r", ".", ".", "9"},
    };
    // Event sequences from a fresh key to each state.
    const std::vector<int> reach[11] = {
        {}, {0}, {3}, {3, 5, 2}, {3, 5}, {0, 5, 1}, {0, 5}, {0, 5, 3}, {0, 3}, {0, 5, 3, 1}, {0, 3, 1},
    };
    const int key = 60;
    for (int state = 0; state < 11; ++state) {
        for (int event = 0; event < 6; ++event) {
            SCOPED_TRACE(::testing::Message() << "state " << state << " event " << event);
            RecordingVoiceListener listener;
            VoiceManager vm;
            vm.init(&listener, 4);
            for (int e : reach[state])
                sendEvent(vm, e, key);
            // Checks that the sequence really arrived at the row under test; otherwise the cell
            // would be compared from the wrong state. For state 9 the sequence {0, 5, 3, 1} passes
            // through 1, 6 and 7.
            ASSERT_EQ(vm.keySlot(key).pedalState, state);
            listener.events.clear();
            sendEvent(vm, event, key);
            // "0r" becomes release true and expected state 0. A cell without "r" also demands that
            // no release is sent, so a note that ends too early fails here.
            std::string cell = table[state][event];
            bool release = !cell.empty() && cell.back() == 'r';
            if (release)
                cell.pop_back();
            int expected = cell == "." ? state : std::stoi(cell);
            EXPECT_EQ(vm.keySlot(key).pedalState, expected);
            EXPECT_EQ(listener.count("released"), release ? 1u : 0u);
        }
    }
}

TEST_F(VoiceManagerTest, DefaultsStealTheOldestVoiceNotOnTheLowestKey)
{
    // The keys fill slots 0 to 8 in this order. Slot 0 is the oldest but is protected as the
    // lowest key, so the steal falls on slot 1, the next oldest.
    const int keys[9] = {50, 60, 62, 64, 65, 67, 69, 71, 72}; // 50: oldest and lowest
    for (int k : keys)
        press(k);
    listener.events.clear();
    press(74);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].what, "taken");
    EXPECT_EQ(listener.events[0].voice, 1u);
    EXPECT_EQ(listener.events[0].key, 74);
    // The value is 1 when a new key press takes the voice. The mono test below expects 0 when the
    // voice goes back to a held key.
    EXPECT_EQ(listener.events[0].value, 1);
}

TEST_F(VoiceManagerTest, HighestPoliciesStealTheNewestVoiceNotOnTheHighestKey)
{
    vm.setProtectPolicy(VoiceManager::PolicyHighest);
    vm.setStealPolicy(VoiceManager::PolicyHighest);
    for (int k = 60; k <= 68; ++k) // 68: newest and highest, in slot 8
        press(k);
    listener.events.clear();
    // Key 40 is below all the others, so 68 in slot 8 remains the protected highest key and the
    // newest voice left is slot 7.
    press(40);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].what, "taken");
    EXPECT_EQ(listener.events[0].voice, 7u);
}

TEST_F(VoiceManagerTest, NoStealPolicyDropsTheNoteButCountsTheKey)
{
    vm.setProtectPolicy(VoiceManager::PolicyNoSteal);
    for (int k = 60; k <= 68; ++k)
        press(k);
    listener.events.clear();
    press(40);
    EXPECT_TRUE(listener.events.empty());
    // Held keys are counted apart from voices: nine sounding keys plus the dropped one make 10.
    // The key up for 40 must take the count down again although no voice belongs to it.
    EXPECT_EQ(vm.heldKeyCount(), 10);
    lift(40);
    EXPECT_EQ(vm.heldKeyCount(), 9);
}

TEST_F(VoiceManagerTest, SameKeyRetriggersOnlyWhenNoSlotIsFree)
{
    press(60);
    lift(60);
    listener.events.clear();
    press(60); // slot 0 is releasing, slot 1 is never used and older
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].what, "started");
    EXPECT_EQ(listener.events[0].voice, 1u);
    // These eight keys use up the eight slots that are left, seven unused ones and the releasing
    // slot 0, so the next press of 60 finds none free.
    for (int k = 61; k <= 68; ++k)
        press(k);
    listener.events.clear();
    press(60);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].what, "taken");
    EXPECT_EQ(vm.voice(listener.events[0].voice).key, 60);
}

TEST_F(VoiceManagerTest, MonoPartReturnsToTheLatestHeldKey)
{
    // Must come before the presses, since a change of the voice count kills the slots and forgets
    // the held keys.
    vm.setVoiceCount(1);
    press(60);
    press(64);
    listener.events.clear();
    lift(64);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].what, "taken");
    EXPECT_EQ(listener.events[0].key, 60);
    EXPECT_EQ(listener.events[0].value, 0);
    listener.events.clear();
    // No other key is held now, so the voice is released instead of being taken back, and the end
    // of the last voice is reported once.
    lift(60);
    EXPECT_EQ(listener.count("released"), 1u);
    EXPECT_EQ(listener.count("allReleased"), 1u);

    // Hold C, play E, let go of C: E is still held and is started again.
    press(60);
    press(64);
    listener.events.clear();
    lift(60);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].what, "taken");
    EXPECT_EQ(listener.events[0].key, 64);
    EXPECT_EQ(listener.events[0].value, 0);
}

TEST_F(VoiceManagerTest, VoiceCountChangesKillEverySlot)
{
    press(60);
    listener.events.clear();
    // Ten is above the nine slots: the count stays at nine and no voice is killed.
    vm.setVoiceCount(10);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(vm.voiceCount(), 9u);
    listener.events.clear();
    vm.setVoiceCount(4);
    // One event comes for each of the nine slots, sounding or not. Slot 0 comes first and still
    // names key 60, and the held count drops to 0 without a key up.
    ASSERT_EQ(listener.count("killed"), 9u);
    EXPECT_EQ(listener.events[0].key, 60);
    EXPECT_EQ(vm.voiceCount(), 4u);
    EXPECT_EQ(vm.activeVoices(), 0u);
    EXPECT_EQ(vm.heldKeyCount(), 0);
}

TEST_F(VoiceManagerTest, PitchFollowsKeyBendTuneAndVoiceTargets)
{
    EXPECT_FLOAT_EQ(vm.keyFrequency(69), 440.0f);
    EXPECT_NEAR(vm.keyFrequency(0), 8.175799f, 1e-5);
    press(69);
    EXPECT_FLOAT_EQ(vm.voiceFrequency(0), 440.0f);

    vm.setBendRange(200.0f);
    vm.setPitchBend14(0x7F, 0x7F);
    // The top 14-bit value is 16383, or 8191 steps of 8192 above the centre, so the bend is
    // 199.976 cents and not the full 200. A full 200 cents would give 493.883 Hz, which the
    // tolerance rejects.
    EXPECT_NEAR(vm.voiceFrequency(0), 493.876f, 0.005);
    listener.events.clear();
    vm.setPitchBend14(0x7F, 0x7F);
    EXPECT_EQ(listener.count("pitch"), 0u); // unchanged bend
    vm.setPitchBend(0.0f);
    vm.setTuneOffset(0.0f);
    // Nine voices report for the bend going back to 0 and nine more for the tune offset, although
    // only one voice is playing.
    EXPECT_EQ(listener.count("pitch"), 18u); // the tune offset always reports

    auto* transpose = vm.findTarget("VOICE TRANSPOSE");
    ASSERT_NE(transpose, nullptr);
    ASSERT_EQ(transpose->size(), 9u);
    (*transpose)[0].setBase(12);
    // Twelve semitones double 440 Hz. The exact result depends on the bend and the tune offset
    // having been set back to 0 above.
    EXPECT_FLOAT_EQ(vm.voiceFrequency(0), 880.0f);
    auto* amp = vm.findTarget("VOICE AMPLITUDE");
    ASSERT_NE(amp, nullptr);
    (*amp)[0].setBase(3); // 4-bit resolution: 3/15
    EXPECT_NEAR(vm.voiceAmplitude(0), 0.2f, 1e-6);
    EXPECT_EQ(vm.findTarget("VOICE PAN"), nullptr);
}

TEST_F(VoiceManagerTest, ExpressionVelocitiesAlwaysSoundAndRelease)
{
    struct Case { float velocity; int expected; };
    // Velocities are scaled to 1..127, with a floor of 1: 0.001 * 127 is about 0.13 and would
    // otherwise end as 0, which MIDI reads as a note off. NaN needs its own case because ordinary
    // comparisons with it are false.
    for (const Case& c : {Case{0.001f, 1}, Case{1.0f, 127}, Case{1.5f, 127}, Case{NAN, 1}, Case{-2.0f, 1}}) {
        SCOPED_TRACE(c.velocity);
        listener.events.clear();
        vm.noteOnExpression(60, 5, c.velocity);
        ASSERT_EQ(listener.events.size(), 1u);
        EXPECT_EQ(listener.events[0].value, c.expected);
        vm.noteOffExpression(60, 5, 0.0f);
        EXPECT_EQ(vm.heldKeyCount(), 0);
        EXPECT_EQ(vm.activeVoices(), 0u);
    }
    listener.events.clear();
    vm.noteOffExpression(61, 99, 0.5f); // no voice carries the id: nothing happens
    EXPECT_EQ(listener.count("released"), 0u);
}

TEST_F(VoiceManagerTest, NoteExpressionsFindTheirVoiceById)
{
    vm.noteOn(60, 100, 42, VoiceManager::ModeNoteId);
    // Expression 2 shifts the pitch in cents: 100 cents raise key 60 from about 261.63 to 277.18
    // Hz. The call returns 0 when a voice carries the id and -1 when none does.
    EXPECT_EQ(vm.setNoteExpression(2, 42, 100.0f), 0);
    EXPECT_NEAR(vm.voiceFrequency(0), vm.keyFrequency(60) * std::pow(2.0f, 100.0f / 1200.0f), 1e-3);
    EXPECT_EQ(vm.setNoteExpression(0, 43, 0.5f), -1);
}

// After a restart the slots are chosen as in a new manager, whatever the notes
// before left (held keys, released slots, counters); bend and settings stay.
TEST_F(VoiceManagerTest, RestartChoosesSlotsAsANewManager)
{
    // Plays one fixed script on either manager and collects the chosen slots. The listener passed
    // in must be the one given to that manager, and each noteOn has to report an event, since the
    // slot is read from the last one.
    auto slotsOf = [&](VoiceManager& m, RecordingVoiceListener& l) {
        l.events.clear();
        std::vector<uint64_t> slots;
        for (int k : {60, 64, 67}) {
            m.noteOn(k, 100, -1, VoiceManager::ModePlain);
            slots.push_back(l.events.back().voice);
        }
        m.noteOff(64, 64, -1, VoiceManager::ModePlain);
        m.noteOn(69, 100, -1, VoiceManager::ModePlain);
        slots.push_back(l.events.back().voice);
        return slots;
    };
    RecordingVoiceListener freshListener;
    VoiceManager fresh;
    fresh.init(&freshListener, 4);
    const std::vector<uint64_t> expected = slotsOf(fresh, freshListener);

    vm.setBendRange(200.0f);
    vm.setPitchBend(0.5f);
    // Leaves two held keys and two released slots behind. Without a full reset the next note would
    // go on to slot 4, the first unused one, where a new manager starts at slot 0.
    for (int k : {50, 52, 55, 57})
        press(k);
    lift(52);
    lift(57);
    vm.restart();
    EXPECT_EQ(vm.activeVoices(), 0u);
    EXPECT_EQ(vm.heldKeyCount(), 0);
    EXPECT_EQ(vm.lastStartedVoice(), -1);
    // Half of the 200-cent range, kept across the restart.
    EXPECT_EQ(vm.bendCents(), 100.0f) << "the bend is a controller, not a note";
    EXPECT_EQ(slotsOf(vm, listener), expected);
}
