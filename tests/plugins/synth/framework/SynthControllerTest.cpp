// The synth controller through its public face: MIDI in, listener calls and
// published values out, on a small product with a real timer manager.
#include "TestSynth.h"

#include "SharedBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using fwtest::TestSynth;

namespace {

// The log is cleared after setup and mode change, so tests see only the calls they cause
// themselves.
std::unique_ptr<TestSynth> makeSynth(int mode, uint32_t flags = 0)
{
    auto s = std::make_unique<TestSynth>();
    s->setUpDefault(flags);
    s->setMidiMode(mode);
    s->log.clear();
    return s;
}

// Takes what each call grants off the rest until nothing is left. The guard ends the loop after
// 100000 calls, so a stall cannot hang the test.
void run(tessiv::QuantumManager& timers, uint64_t frames)
{
    for (int guard = 0; frames > 0 && guard < 100000; ++guard)
        frames -= timers.advance(frames);
}

// Gives 9999 when the slot has no action or its voice is not a step voice, which cannot be
// confused with the 1 of a voice that has just restarted.
uint64_t stepCounter(TestSynth& s, uint64_t part, uint64_t slot, uint64_t voice = 0)
{
    QSB::ModAction* a = s.part(part).modActions[slot];
    auto* v = a ? dynamic_cast<QSB::StepActionVoice*>(a->voice(voice)) : nullptr;
    return v ? v->stepCounter() : 9999;
}

struct StepBlock {
    StepBlock() { QSB::resetStepBlock(bytes.data()); }
    std::vector<uint8_t> bytes = std::vector<uint8_t>(QSB::kStepBlockBytes);
};

} // namespace

TEST(SynthControllerMidi, NotesReachThePartTheModeRoutesTo)
{
    // Channels count from 0, as in the status byte; part -1 means that the note must reach no part
    // at all.
    struct Case { int mode; uint8_t channel; int part; };
    const Case cases[] = {
        {1, 9, 0},  // channel 10, routes untouched
        {2, 15, 0},
        {3, 2, 2},  // channel 3
        {3, 7, -1}, // channel 8 is ignored
        {4, 6, 6},
        {0, 0, -1},
        {6, 0, -1},
    };
    for (const auto& c : cases) {
        auto s = makeSynth(c.mode);
        s->midiMessage(static_cast<uint8_t>(0x90 | c.channel), 60, 100);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " channel " << int(c.channel));
        for (int p = 0; p < 7; ++p) {
            const std::string key = "mod POLYKEY p" + std::to_string(p) + " v0 60";
            EXPECT_EQ(s->log.contains(key), p == c.part) << key;
            EXPECT_EQ(s->heldKeyCount(p), p == c.part ? 1 : 0);
        }
        if (c.part >= 0) {
            // In modes 1 and 2 every layer follows voice manager 0; in 3 and 4 layer i follows part i.
            const bool allLayers = c.mode <= 2;
            for (int L = 0; L < 7; ++L)
                EXPECT_EQ(s->log.contains("layer noteOn v0 L" + std::to_string(L) + " k60"),
                          allLayers || L == c.part);
        }
    }
}

TEST(SynthControllerMidi, VelocityZeroNoteOnReleasesInEveryMode)
{
    struct Case { int mode; uint8_t channel; uint64_t part; };
    // In mode 5 the note goes to member channel 1, as the master channel plays no notes. MIDI
    // defines a note-on with velocity 0 as a note-off.
    for (const Case c : {Case{1, 0, 0}, Case{3, 1, 1}, Case{5, 1, 0}}) {
        auto s = makeSynth(c.mode);
        s->midiMessage(static_cast<uint8_t>(0x90 | c.channel), 64, 90);
        ASSERT_EQ(s->activeVoiceCount(c.part), 1u) << "mode " << c.mode;
        s->midiMessage(static_cast<uint8_t>(0x90 | c.channel), 64, 0);
        EXPECT_EQ(s->activeVoiceCount(c.part), 0u) << "mode " << c.mode;
        EXPECT_EQ(s->heldKeyCount(c.part), 0);
        EXPECT_GT(s->log.count("layer noteOff v0"), 0u);
    }
}

TEST(SynthControllerMidi, BendPressureAndProgramPublishTheirValues)
{
    struct Case { uint8_t status, d1, d2; std::vector<std::string> lines; };
    const Case cases[] = {
        {0xE0, 0, 64, {"mod PB p0 0", "mod PB_POS p0 0", "mod PB_NEG p0 0"}},
        {0xE0, 0, 0, {"mod PB p0 -1", "mod PB_POS p0 0", "mod PB_NEG p0 1"}},
        {0xE0, 127, 127, {"mod PB p0 0.999878", "mod PB_POS p0 0.999878", "mod PB_NEG p0 0"}},
        {0xC0, 5, 0, {"mod PC p0 5", "hook programChanged part0 5"}},
        {0xD0, 127, 0, {"mod CP p0 1"}},
    };
    for (const auto& c : cases) {
        auto s = makeSynth(1);
        s->midiMessage(c.status, c.d1, c.d2);
        // Only the published values and hooks are compared, but in full and in order, so an extra
        // or repeated one fails too. A bend sends three values: MSB 64 is 64 x 128 = 8192, the
        // centre, and gives 0 on all three.
        std::vector<std::string> published;
        for (const auto& l : s->log.lines)
            if (l.rfind("mod ", 0) == 0 || l.rfind("hook ", 0) == 0)
                published.push_back(l);
        EXPECT_EQ(published, c.lines);
    }
}

TEST(SynthControllerMidi, BendRangeAppliesFromTheNextBend)
{
    auto s = makeSynth(1);
    s->midiMessage(0x90, 69, 100);
    // The new range is 200 cents. The sounding note stays at 440 Hz until a bend arrives; 16383
    // then gives 8191 / 8192 of the range, about 493.88 Hz.
    s->setBendRange(200.0f);
    EXPECT_FLOAT_EQ(s->voiceFrequency(0, 0), 440.0f);
    s->midiMessage(0xE0, 127, 127);
    const double expected = 440.0 * std::pow(2.0, 200.0 * 8191.0 / 8192.0 / 1200.0);
    EXPECT_NEAR(s->voiceFrequency(0, 0), expected, 0.01);
}

TEST(SynthControllerMpe, DefaultLayoutAndPendingMemberValues)
{
    auto s = makeSynth(5);
    const auto& master = s->channelRoute(0);
    EXPECT_EQ(master.part, 0);
    EXPECT_EQ(master.isMaster, 1);
    for (uint64_t ch = 1; ch < 16; ++ch) {
        EXPECT_EQ(s->channelRoute(ch).part, 0);
        EXPECT_EQ(s->channelRoute(ch).memberSlot, static_cast<int64_t>(ch - 1));
        EXPECT_EQ(s->channelRoute(ch).isMaster, 0);
    }
    // Notes on the master channel are not played.
    s->midiMessage(0x90, 60, 100);
    EXPECT_EQ(s->activeVoiceCount(0), 0u);

    // Bend, timbre and pressure sent before the note apply to it.
    s->midiMessage(0xE3, 0, 0x60);     // channel 4, member slot 2
    s->midiMessage(0xB3, 74, 127);
    s->midiMessage(0xD3, 64, 0);
    s->midiMessage(0x93, 69, 100);
    ASSERT_EQ(s->activeVoiceCount(0), 1u);
    // 0x60 x 128 = 12288, which is 4096 above the centre, so the bend is 0.5. Over a member range
    // of 4800 cents that is 2400 cents, two octaves: 1760 Hz.
    const float bend = (0x60 * 128 - 8192) / 8192.0f;
    EXPECT_NEAR(s->voiceFrequency(0, 0), 440.0 * std::pow(2.0, bend * 4800.0 / 1200.0), 0.05);
    EXPECT_TRUE(s->log.contains("mod MPE_CC74 z0 v0 1"));
    EXPECT_TRUE(s->log.contains("mod MPE_CP z0 v0 0.503937"));

    // A later member bend moves only that voice.
    s->midiMessage(0x94, 72, 100);
    const float other = s->voiceFrequency(0, 1);
    // Back to the centre on channel 4 only; the voice of channel 5 keeps the frequency it had.
    s->midiMessage(0xE3, 0, 64);
    EXPECT_FLOAT_EQ(s->voiceFrequency(0, 0), 440.0f);
    EXPECT_FLOAT_EQ(s->voiceFrequency(0, 1), other);
}

TEST(SynthControllerRpn, SequencesDeliverExactlyTheListedCalls)
{
    struct Case { const char* name; std::vector<std::pair<int, int>> ccs; std::vector<std::string> calls; };
    // A data MSB is held back until the next controller, because an LSB may still follow: 6 = 12
    // goes out with LSB 0 once 101 arrives, but with 38 = 5 it goes out as 12 5 without another
    // message. The number is MSB x 128 + LSB, so NRPN 1 and 2 become 130. An unrelated controller
    // in mid-sequence drops what has been collected, and then 6 and 100 deliver nothing.
    const Case cases[] = {
        {"rpn then null", {{101, 0}, {100, 0}, {6, 12}, {101, 127}}, {"rpn ch0 n0 12 0"}},
        {"number lsb first", {{100, 0}, {101, 0}, {6, 12}, {38, 5}}, {"rpn ch0 n0 12 5"}},
        {"nrpn", {{99, 1}, {98, 2}, {6, 3}, {7, 0}}, {"nrpn ch0 n130 3 0"}},
        {"nrpn lsb first, lsb data first", {{98, 2}, {99, 1}, {38, 4}, {6, 3}}, {"nrpn ch0 n130 3 4"}},
        {"foreign controller resets", {{101, 0}, {7, 100}, {6, 12}, {100, 0}}, {}},
        {"completing controller is not examined", {{101, 0}, {100, 0}, {6, 1}, {101, 0}, {100, 0}, {6, 2}}, {"rpn ch0 n0 1 0"}},
    };
    for (const auto& c : cases) {
        auto s = makeSynth(1);
        for (const auto& [cc, value] : c.ccs)
            s->midiMessage(0xB0, static_cast<uint8_t>(cc), static_cast<uint8_t>(value));
        std::vector<std::string> calls;
        for (const auto& l : s->log.lines)
            if (l.rfind("rpn", 0) == 0 || l.rfind("nrpn", 0) == 0)
                calls.push_back(l);
        EXPECT_EQ(calls, c.calls) << c.name;
    }
    auto s = makeSynth(1);
    for (auto [cc, v] : {std::pair{101, 0}, {100, 0}, {6, 12}, {101, 127}})
        s->midiMessage(0xB0, static_cast<uint8_t>(cc), static_cast<uint8_t>(v));
    // The null selection is stored as a pair: the LSB reads 127 although only the MSB was sent as
    // 127.
    const auto& st = s->rpnParser().channel(0);
    EXPECT_EQ(st.state, 0);
    EXPECT_EQ(st.numberMsb, 127);
    EXPECT_EQ(st.numberLsb, 127);
}

TEST(SynthControllerRpn, MpeConfigurationAndPerNoteBendRange)
{
    auto s = makeSynth(1);
    // Selects a registered parameter, sends its data MSB and closes with a null MSB. The last
    // message is needed, as it is what delivers the data: send(0, 6, 5) sends 101 = 0, 100 = 6, 6
    // = 5, 101 = 127.
    auto send = [&](uint8_t ch, int number, int msb) {
        for (auto [cc, v] : {std::pair{101, 0}, {100, number}, {6, msb}, {101, 127}})
            s->midiMessage(static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(cc), static_cast<uint8_t>(v));
    };
    // Bend sensitivity without a zone changes nothing.
    send(0, 0, 1);
    send(0, 6, 15);
    EXPECT_EQ(s->channelRoute(0).isMaster, 1);
    for (uint64_t ch = 1; ch < 16; ++ch)
        EXPECT_EQ(s->channelRoute(ch).memberSlot, static_cast<int64_t>(ch - 1));
    // A zone of five members and then none: the channels of the former zone lose their part, and
    // the stored size goes to 0.
    send(0, 6, 5);
    send(0, 6, 0);
    EXPECT_EQ(s->channelRoute(0).isMaster, 0);
    for (uint64_t ch = 1; ch < 6; ++ch)
        EXPECT_EQ(s->channelRoute(ch).part, -1) << ch;
    EXPECT_EQ(s->storedZoneMembers(0), 0u);

    // With a zone: per-note bend range = msb x 100 cents on the lower zone.
    s->setMidiMode(5);
    send(0, 6, 15);
    send(0, 0, 2);
    s->midiMessage(0x91, 69, 100);
    s->midiMessage(0xE1, 127, 127);
    EXPECT_NEAR(s->voiceFrequency(0, 0), 440.0 * std::pow(2.0, 200.0 * 8191.0 / 8192.0 / 1200.0), 0.01);

    // A master that lost its flag keeps no notes of its own.
    send(0, 6, 0);
    s->midiMessage(0x90, 50, 100);
    // Key 69 stays held although its zone has gone, and key 50 is not added to it.
    EXPECT_EQ(s->heldKeyCount(0), 1); // only the member note
}

TEST(SynthControllerCallbacks, NoteModulatorsAndAlternation)
{
    auto s = makeSynth(1);
    s->midiMessage(0x90, 72, 127);
    for (const char* line : {"mod POLYKT p0 v0 12", "mod MONOKT p0 12", "mod POLYKEY p0 v0 72", "mod MONOKEY p0 72",
                             "mod POLYVEL p0 v0 1", "mod MONOVEL p0 1", "mod POLYALT p0 v0 1", "mod MONOALT p0 1"})
        EXPECT_TRUE(s->log.contains(line)) << line;
    // Alternation flips with each note, so voices 0, 1 and 2 get 1, 0 and 1. The mono source
    // carries the same sequence on its one output.
    s->midiMessage(0x90, 74, 100);
    s->midiMessage(0x90, 76, 100);
    EXPECT_TRUE(s->log.contains("mod POLYALT p0 v1 0"));
    EXPECT_TRUE(s->log.contains("mod POLYALT p0 v2 1"));
    std::vector<std::string> mono;
    for (const auto& l : s->log.lines)
        if (l.rfind("mod MONOALT", 0) == 0)
            mono.push_back(l);
    EXPECT_EQ(mono, (std::vector<std::string>{"mod MONOALT p0 1", "mod MONOALT p0 0", "mod MONOALT p0 1"}));
}

TEST(SynthControllerCallbacks, GlideSourceIsThePreviousKeyOfThePhrase)
{
    auto s = makeSynth(1);
    s->midiMessage(0x90, 60, 100);
    // The first key of a phrase is its own glide source. A key played while another is held takes
    // that earlier key instead. After both are released, 67 counts as a first key again and gets
    // 67, not 64.
    EXPECT_EQ(s->layerManager().glide(0, 0).lastKey, 60); // own key after silence
    s->midiMessage(0x90, 64, 100);
    EXPECT_EQ(s->layerManager().glide(0, 1).lastKey, 60);
    s->midiMessage(0x80, 60, 0);
    s->midiMessage(0x80, 64, 0);
    s->midiMessage(0x90, 67, 100);
    EXPECT_EQ(s->lastKey(0), 67);
    const int64_t voice = s->voiceManager(0).findVoice(67);
    // A missing voice is negative and would turn into a huge index in the cast below.
    ASSERT_GE(voice, 0);
    EXPECT_EQ(s->layerManager().glide(0, static_cast<uint64_t>(voice)).lastKey, 67);
}

// A part-wide step source on slot 0, running at 6000 frames per step.
class AutomationTrigger : public testing::Test {
protected:
    // Builds a synth with one running step source. The buffer, the trigger mode and the slot's
    // switch are set before the matrix row, and the action on slot 0 has to exist once that row is
    // in. Calling it again replaces the synth.
    void build(int triggerMode, uint32_t flags, const char* destination)
    {
        s = makeSynth(1, flags);
        s->addStepBuffer(block.bytes.data(), 0);
        s->setAutomSlotParameter(0, QSB::AutomTrigger, static_cast<float>(triggerMode));
        s->setAutomSlotParameter(0, 0, 1.0f);
        const std::string text = std::string("SOURCE=STEP0;DESTINATION=") + destination;
        s->setCustomData(text.c_str(), 1);
        ASSERT_NE(s->part(0).modActions[0], nullptr);
        // 20000 frames at 6000 per step is more than three steps, so the counter no longer reads 1
        // and a later restart can be told apart.
        run(s->timers, 20000);
    }
    // A restarted voice has taken its first step at once.
    bool restarted(uint64_t voice = 0) const { return stepCounter(*s, 0, 0, voice) == 1; }
    void age() { run(s->timers, 20000); }

    // Declared before the synth, so it is destroyed after it: the synth is handed a bare pointer
    // to these bytes.
    StepBlock block;
    std::unique_ptr<TestSynth> s;
};

TEST_F(AutomationTrigger, ModeOneRestartsOnlyForTheFirstKeyOfAPhrase)
{
    build(1, 0, "ZONED");
    ASSERT_FALSE(restarted());
    s->midiMessage(0x90, 60, 100);
    EXPECT_TRUE(restarted());
    age();
    s->midiMessage(0x90, 64, 100);
    EXPECT_FALSE(restarted());
}

// The first step is in place when the key goes down, before any timer runs: what a chip
// takes only at a key hears it.
TEST_F(AutomationTrigger, TheFirstStepReachesItsDestinationAtTheKey)
{
    // Written before build(), which hands the block over. With REPLACE the destination shows the
    // step itself, so 64 must arrive as 64; run() is not called between the key and the check.
    block.bytes[QSB::kStepDataOffset] = 64;
    build(0, 0, "ZONED;MATH=REPLACE");
    s->log.clear();
    s->midiMessage(0x90, 60, 100);
    EXPECT_TRUE(s->log.contains("action p1 v0 mod 64"));
}

TEST_F(AutomationTrigger, TakeOverRestartsFollowFlagsAndMonoRetrigger)
{
    struct Case { uint32_t flags; bool monoRetrigger; bool restartOnTake; };
    // A take-over restarts the source only when flags are 0 and mono retrigger is on; either one
    // alone can prevent it.
    for (const Case c : {Case{0, true, true}, Case{1, true, false}, Case{0, false, false}}) {
        build(0, c.flags, "ZONED");
        s->setMonoRetrigger(c.monoRetrigger);
        // With a single voice the second key has to take over the sounding one.
        s->setVoiceCount(0, 1);
        age();
        s->midiMessage(0x90, 60, 100); // new voice: always restarts
        EXPECT_TRUE(restarted()) << c.flags;
        age();
        s->midiMessage(0x90, 62, 100); // takes the single voice over
        EXPECT_EQ(restarted(), c.restartOnTake) << "flags " << c.flags << " mono " << c.monoRetrigger;
    }
}

TEST_F(AutomationTrigger, PartWideGateClosesWithTheLastVoice)
{
    build(2, 0, "ZONED");
    s->midiMessage(0x90, 60, 100);
    s->midiMessage(0x90, 64, 100);
    // Voice 0 of the part-wide source serves both keys. Its gate stays at 1 while key 64 is down
    // and closes once that is released too.
    auto* voice = s->part(0).modActions[0]->voice(0);
    s->midiMessage(0x80, 60, 0);
    EXPECT_EQ(voice->gate(), 1);
    s->midiMessage(0x80, 64, 0);
    EXPECT_EQ(voice->gate(), 0);
}

// Steps span 0..127: a destination narrower than that takes them over its own range, so
// that a drawing below its top still moves it; a wider one takes the step values as drawn.
TEST(SynthControllerSteps, ReachNarrowDestinationsOverTheirRange)
{
    struct Case { const char* destination; const char* math; bool scaled; };
    // Scaling depends on the math as well as on the width: the same L01 AMP takes scaled steps for
    // REPLACE and SCALE but not for ACCUM.
    for (const Case c : {Case{"L01 AMP", "REPLACE", true}, Case{"L01 AMP", "SCALE", true},
                         Case{"L01 TRANSPOSE", "OFFSET", false}, Case{"L01 AMP", "ACCUM", false}}) {
        auto s = makeSynth(1);
        StepBlock block;
        s->addStepBuffer(block.bytes.data(), 0);
        s->setAutomSlotParameter(0, 0, 1.0f);
        const std::string text = std::string("SOURCE=STEP0;DESTINATION=") + c.destination + ";MATH=" + c.math;
        s->setCustomData(text.c_str(), 1);
        std::vector<QSB::ParameterAction>* actions = s->layerManager().findTarget(c.destination, nullptr);
        ASSERT_TRUE(actions && !actions->empty()) << c.destination;
        const auto& links = (*actions)[0].links();
        ASSERT_EQ(links.size(), 1u) << c.destination << " " << c.math;
        EXPECT_EQ(links[0].scale, c.scaled) << c.destination << " " << c.math;
    }
}

TEST(SynthControllerServices, LayerFrequencyCachesAndFixedKey)
{
    auto s = makeSynth(1);
    s->midiMessage(0x90, 69, 100);
    float f = 0.0f;
    // True means that there is a new frequency to take: the second call finds the same value and
    // returns false. On a voice without a note the output is left as it was, which the -1 shows.
    EXPECT_TRUE(s->computeLayerFrequency(0, 0, &f));
    EXPECT_FLOAT_EQ(f, 440.0f);
    EXPECT_FALSE(s->computeLayerFrequency(0, 0, &f));
    float silent = -1.0f;
    EXPECT_FALSE(s->computeLayerFrequency(3, 0, &silent)); // no note on voice 3
    EXPECT_EQ(silent, -1.0f);

    s->layerManager().setParameter(1, QSB::LayerManager::IdFixedFreq, 1.0f);
    EXPECT_TRUE(s->computeLayerFrequency(0, 1, &f));
    EXPECT_NEAR(f, 65.406f, 0.001f);
}

TEST(SynthControllerServices, AutomSlotAccessAndMpeLayoutOutsideModeFive)
{
    auto s = makeSynth(1);
    // Slot 15 is written first, and none of the slots 0 to 14 may switch on because of it.
    s->setAutomSlotParameter(15, 0, 1.0f);
    for (uint64_t slot = 0; slot < 15; ++slot)
        EXPECT_FALSE(s->automSlot(slot).isActive());
    // Parameter 0 is a switch: 0.5 turns the slot on and reads back as 1. A slot out of range
    // reads as 0.
    s->setAutomSlotParameter(3, 0, 0.5f);
    EXPECT_TRUE(s->automSlot(3).isActive());
    EXPECT_FLOAT_EQ(s->automSlotParameter(3, 0), 1.0f);
    s->setAutomSlotParameter(3, 0, 0.0f);
    EXPECT_FALSE(s->automSlot(3).isActive());
    EXPECT_FLOAT_EQ(s->automSlotParameter(99, 0), 0.0f);

    s->setAutomSlotParameterAndNotify(15, 6, 2.0f);
    EXPECT_TRUE(s->log.contains("slot s15 n6 base 2"));

    s->setStoredZoneMembers(0, 4);
    // The stored size of 4 must not create a zone here: in mode 1 applying the layout leaves every
    // channel without a part.
    s->applyMpeLayout();
    for (uint64_t ch = 0; ch < 16; ++ch)
        EXPECT_EQ(s->channelRoute(ch).part, -1);
}

TEST(SynthControllerServices, SetUpBindsActionsAndSchedulesTheLayerClockOnce)
{
    TestSynth s;
    s.setUpDefault();
    s.setUpDefault();
    // Two setups still give nine voice actions, one zoned action and one timer entry, so the
    // second replaces the first and does not add to it.
    EXPECT_EQ(s.paramActions(TestSynth::ParamPerVoice).size(), 9u);
    EXPECT_EQ(s.paramActions(TestSynth::ParamZoned).size(), 1u);
    ASSERT_EQ(s.timers.entryCount(), 1u);
    EXPECT_EQ(s.timers.entries()[0].timerTag, 31310u);
    EXPECT_EQ(s.timers.entries()[0].timer, static_cast<tessiv::QuantumTimer*>(&s.layerManager()));
}

TEST(SynthControllerServices, SetUpAgainKeepsTheMatrixLinked)
{
    auto s = makeSynth(1);
    s->setCustomData("SOURCE=MONOVEL;DESTINATION=ZONED", 1);
    // The second setup must leave the row linked to the action in use afterwards. Velocity 127 is
    // published as 1 and arrives at the destination as 127.
    s->setUpDefault();
    ASSERT_EQ(s->paramActions(TestSynth::ParamZoned)[0].links().size(), 1u);
    s->log.clear();
    s->midiMessage(0x90, 60, 127); // publishing must reach only live actions (ASan)
    EXPECT_TRUE(s->log.contains("action p1 v0 mod 127"));
}

TEST(SynthControllerLifecycle, ManyControllersAndModeChangeBeforeInit)
{
    // Each controller is destroyed right after a second setup with other flags, while its layer
    // clock is still scheduled.
    for (int i = 0; i < 1000; ++i) {
        TestSynth s;
        s.setUpDefault();
        s.setUpDefault(1);
    }
    // A controller that gets no setup at all: mode changes and a note must work on what the
    // constructor leaves behind.
    struct Bare : QSB::SynthController {
        void setParameter(uint64_t, float) override {}
        void productSettingA(int32_t, tessiv::Mutex*, double) override {}
        void productSettingB(int32_t, tessiv::Mutex*, double) override {}
    } bare;
    bare.setMidiMode(5);
    bare.setMidiMode(3);
    bare.midiMessage(0x90, 60, 100);
    EXPECT_EQ(bare.heldKeyCount(0), 1); // plays without any listener bound
}

// A host restarting its stream restarts the voices; what a matrix row gave the voice
// targets before stays, as a new instance with the same row and controller has it
// (the row's actions only report changes, so nothing would give it again).
TEST(SynthControllerRestart, VoiceTargetsKeepWhatTheMatrixGaveThem)
{
    struct Case {
        const char* destination;
        bool pitch; // else the amplitude
    };
    for (const Case c : {Case{"VOICE TRANSPOSE", true}, Case{"VOICE DETUNE", true}, Case{"VOICE AMPLITUDE", false}}) {
        SCOPED_TRACE(c.destination);
        auto s = makeSynth(1);
        QSB::VoiceManager& vm = s->voiceManager(0);
        // Plays and releases one note, so that each call starts from silence, and reads the value
        // while the key is down. gtest's ASSERT needs a function returning void, so a missing
        // voice is reported with EXPECT and gives -1.
        auto playA = [&] {
            s->midiMessage(0x90, 69, 100);
            const int64_t voice = vm.findVoice(69);
            EXPECT_GE(voice, 0);
            const float v = voice < 0 ? -1.0f
                                      : c.pitch ? vm.voiceFrequency(uint64_t(voice))
                                                : vm.voiceAmplitude(uint64_t(voice));
            s->midiMessage(0x80, 69, 0);
            return v;
        };
        const float atRest = playA();
        s->setCustomData((std::string("SOURCE=CC2;DESTINATION=") + c.destination + ";AMOUNT=-0.5").c_str(), 1);
        s->midiMessage(0xB0, 2, 127);
        const float moved = playA();
        // Without a real shift the comparison after the restart would prove nothing.
        ASSERT_NE(moved, atRest) << "the row moves the destination";
        s->restartVoices();
        // The controller is not sent again, so the moved value can only come from what was kept
        // over the restart.
        EXPECT_EQ(playA(), moved);
    }
}
