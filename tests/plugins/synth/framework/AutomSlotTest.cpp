/*
 * Tests automation slots and the step and envelope voices that play under their settings. A slot
 * passes its parameters on to its zones; a ModAction reads a zone together with a data block and
 * drives voices, which publish values to listeners and return the number of frames until their
 * next call. The step tests call onQuantum() by hand and compare the values and frame counts,
 * while the envelope tests let a QuantumManager schedule the voice and look at values by frame.
 * The fixture owns the block, slot, providers and listener that an action points to, so they have
 * to outlive it.
 */
#include "AutomSlot.h"
#include "Fakes.h"
#include "ModAction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace QSB;

TEST(AutomSlot, SetupNamesAndNumbersTheSixModulatableSettings)
{
    AutomSlot slot;
    slot.setup(3, nullptr);
    struct Item { uint32_t k; const char* name; };
    for (const Item& it : {Item{1, "Step3 Frame"}, Item{6, "Step3 Speed"}, Item{9, "Step3 LoopIn"},
                           Item{10, "Step3 LoopOut"}, Item{11, "Step3 Delay"}, Item{13, "Step3 Ramp"}}) {
        const ParameterInfo& d = slot.description(it.k);
        ASSERT_NE(fwtest::nameOf(d), nullptr);
        EXPECT_STREQ(fwtest::nameOf(d), it.name);
        uint16_t index = d.index;
        // Indices are spaced 16 to a slot: Frame of slot 3 is 3 * 16 + 1 = 49.
        EXPECT_EQ(index, 3 * 16 + it.k);
    }
    EXPECT_EQ(fwtest::nameOf(slot.description(2)), nullptr);
    std::vector<ParameterInfo> exposed;
    slot.collectExposed(exposed);
    EXPECT_EQ(exposed.size(), 6u);
    EXPECT_NE(slot.findZoneParameter(2, "STEP3 RAMP"), nullptr);
    EXPECT_EQ(slot.findZoneParameter(2, "STEP3 RAMP")->size(), 1u);
    // Frame is exposed as nine separate targets under one name, whereas Ramp has a single one.
    EXPECT_EQ(slot.findZoneParameter(2, "STEP3 FRAME")->size(), 9u);
    EXPECT_EQ(slot.findZoneParameter(2, "STEP4 RAMP"), nullptr);
    EXPECT_EQ(slot.findZoneParameter(7, "STEP3 RAMP"), nullptr);

    AutomSlot first;
    first.setup(0, nullptr);
    EXPECT_STREQ(fwtest::nameOf(first.description(1)), "Step0 Frame");
}

TEST(AutomSlot, ParametersReachEveryZone)
{
    AutomSlot slot;
    slot.setup(0, nullptr);
    // A reference to the live zone, so the expectations below see each later setParameter() call.
    const AutomSlotZone& z = slot.zone(4);
    EXPECT_FLOAT_EQ(z.stepLength(0), 1.0f / 16);
    EXPECT_EQ(z.rampRate(), 1.0f);
    EXPECT_EQ(z.loopOut(), 31u);

    slot.setParameter(AutomNumerator, 3);
    slot.setParameter(AutomDenominator, 8);
    slot.setParameter(AutomSpeed, 1.5f);
    // The ratio is divided by the speed: 3/8 / 1.5 = 0.25 of a whole note.
    EXPECT_FLOAT_EQ(z.stepLength(8), 0.25f);

    // Values are brought into range and rounded when set: 0 becomes 1 and 2.6 becomes 3.
    slot.setParameter(AutomNumerator, 0);
    slot.setParameter(AutomDenominator, 2.6f);
    EXPECT_EQ(slot.parameter(AutomNumerator), 1.0f);
    EXPECT_EQ(slot.parameter(AutomDenominator), 3.0f);

    // The ramp is given in steps and kept as a gain per step, so 4 gives 0.25. A ramp of 0 must
    // give 1, full level at once, and not a division by zero.
    slot.setParameter(AutomRamp, 4);
    EXPECT_EQ(z.rampRate(), 0.25f);
    slot.setParameter(AutomRamp, 0);
    EXPECT_EQ(z.rampRate(), 1.0f);
    slot.setParameter(AutomSwing, 20);
    EXPECT_FLOAT_EQ(slot.parameter(AutomSwing), 0.2f);

    // The step count limits the loop points as well: with 16 steps the last valid one is 15, and a
    // loop-out of 20 is cut to it.
    slot.setParameter(AutomStepCount, 16);
    float maxIn = slot.description(AutomLoopIn).maxValue;
    float maxOut = slot.description(AutomLoopOut).maxValue;
    EXPECT_EQ(maxIn, 15.0f);
    EXPECT_EQ(maxOut, 15.0f);
    slot.setParameter(AutomLoopOut, 20);
    EXPECT_EQ(z.loopOut(), 15u);

    // A modulated value can fall below the range, so the zone has to clamp it too.
    slot.zone(4).actionValue(0, AutomDelay, true, -3.0f);
    EXPECT_EQ(z.delay(), 0);
}

TEST(AutomSlot, ModulatedValuesAreReportedAndClearingRestoresTheBase)
{
    struct Listener : AutomSlotListener {
        void automSlotChanged(uint64_t slot, uint32_t parameter, bool modulated, float value) override
        {
            calls.push_back({slot, parameter, modulated, value});
        }
        struct Call { uint64_t slot; uint32_t parameter; bool modulated; float value; };
        std::vector<Call> calls;
    } listener;
    AutomSlot slot;
    slot.setup(5, &listener);
    slot.setParameter(AutomDelay, 2);
    // Setting a base value is not reported; the listener hears only of modulation.
    EXPECT_TRUE(listener.calls.empty());

    GenericFloatModulator src;
    ModLink link;
    link.source = &src;
    link.amount = 0.1f;
    (*slot.findZoneParameter(1, "STEP5 DELAY"))[0].addLink(link);
    src.publish(1.0f); // 255 x 0.1 added to the base
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_EQ(listener.calls.back().slot, 5u);
    EXPECT_EQ(listener.calls.back().parameter, AutomDelay);
    // 2 + 25.5 = 27.5 is cut to 27. The link was added in zone 1, so zone 0 keeps the base.
    EXPECT_EQ(slot.zone(1).delay(), 27);
    EXPECT_EQ(slot.zone(0).delay(), 2);

    // Clearing must also detach the slot from src, which is declared later and so destroyed before
    // the slot.
    slot.clearLinks();
    EXPECT_EQ(slot.zone(1).delay(), 2);
    EXPECT_TRUE(src.listeners().empty());
}

namespace {

// Records every value a voice hands its listeners outside forced restarts.
class ValueTap : public ModListener {
public:
    // A forced update comes from a restart and not from a played step, so it is left out.
    void update(Modulator* source, bool force) override
    {
        if (!force)
            values.push_back(source->value());
    }
    void touched(Modulator*, int, int) override {}
    std::vector<float> values;
};

class StepVoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        block.assign(kStepBlockBytes, 0);
        resetStepBlock(block.data());
        // Each step holds its own index modulo 128, so a played value tells which step it came
        // from.
        for (size_t i = 0; i < kStepDataCount; ++i)
            block[kStepDataOffset + i] = static_cast<uint8_t>(i & 0x7F);
        slot.setup(0, nullptr);
        sync.tempo = 120.0f;
    }
    // Needs block to be filled and sized already, because the action is given a pointer to its
    // data. Settings of the slot may still change afterwards.
    ModAction& makeAction(uint64_t voices = 1)
    {
        action = std::make_unique<ModAction>(voices, block.data(), false, 0);
        action->setZone(&slot.zone(0));
        action->setSlot(&slot);
        action->setPart(0);
        action->setSyncProvider(&sync);
        action->setPitchProvider(&pitch);
        for (size_t v = 0; v < action->voiceCount(); ++v)
            action->voice(v)->addListener(&tap);
        return *action;
    }
    // Restarts voice 0 and ticks it by hand. The tap is cleared after the restart, so the result
    // holds only what the ticks publish; the frame counts they return go to frames.
    std::vector<float> run(int steps, double rate = 48000.0)
    {
        ModActionVoice* v = action->voice(0);
        v->reset();
        v->restart();
        tap.values.clear();
        frames.clear();
        for (int i = 0; i < steps; ++i)
            frames.push_back(v->onQuantum(rate));
        return tap.values;
    }

    std::vector<uint8_t> block;
    AutomSlot slot;
    fwtest::FixedSync sync;
    fwtest::FixedPitch pitch;
    ValueTap tap;
    // Declared after the objects that makeAction() hands to it, so it is destroyed before them.
    std::unique_ptr<ModAction> action;
    std::vector<int64_t> frames;
};

std::vector<float> range(int from, int to)
{
    std::vector<float> out;
    for (int i = from; i <= to; ++i)
        out.push_back(static_cast<float>(i));
    return out;
}

} // namespace

TEST_F(StepVoiceTest, StepTimeFollowsRatioSpeedAndSyncMode)
{
    makeAction();
    slot.setParameter(AutomNumerator, 3);
    slot.setParameter(AutomDenominator, 8);
    slot.setParameter(AutomSpeed, 1.5f);
    // 3/8 / 1.5 is a quarter of a whole note, and a whole note lasts 2 s at tempo 120.
    EXPECT_NEAR(action->stepTime(0), 0.5, 1e-6);
    slot.setParameter(AutomSyncMode, 1);
    // Mode 1 works out at 125 quarters a minute and not at sync.tempo: 0.25 * 1.92 = 0.48 s.
    EXPECT_NEAR(action->stepTime(0), 0.25 * 240 / 125, 1e-6);
    slot.setParameter(AutomSyncMode, 2);
    slot.setParameter(AutomNumerator, 1);
    slot.setParameter(AutomDenominator, 1);
    slot.setParameter(AutomSpeed, 1);
    // Mode 2 follows pitch: a ratio of 1/1 lasts 128 periods of 440 Hz, about 0.29 s.
    EXPECT_NEAR(action->stepTime(0), 128.0 / 440.0, 1e-6);
}

TEST_F(StepVoiceTest, OneShotPlaysItsFrameAndHoldsTheLastStep)
{
    makeAction();
    slot.setParameter(AutomStepCount, 16);
    slot.setParameter(AutomFrame, 2);
    // Frame 2 begins at 2 * 16 = 32. Past the end the voice goes on publishing its last step at
    // each tick.
    std::vector<float> expected = range(32, 47);
    expected.insert(expected.end(), {47, 47, 47});
    EXPECT_EQ(run(19), expected);
}

TEST_F(StepVoiceTest, LoopModeCyclesBetweenTheLoopPoints)
{
    makeAction();
    slot.setParameter(AutomPlayMode, 2);
    slot.setParameter(AutomLoopIn, 4);
    slot.setParameter(AutomLoopOut, 7);
    std::vector<float> expected = range(0, 7);
    for (int i = 0; i < 2; ++i)
        for (float v : range(4, 7))
            expected.push_back(v);
    EXPECT_EQ(run(16), expected);
}

TEST_F(StepVoiceTest, SustainLoopPlaysOnToTheFrameEndAfterRelease)
{
    makeAction();
    slot.setParameter(AutomStepCount, 16);
    slot.setParameter(AutomPlayMode, 1);
    slot.setParameter(AutomLoopIn, 2);
    slot.setParameter(AutomLoopOut, 4);
    action->setGate(0, true);
    ModActionVoice* v = action->voice(0);
    v->reset();
    v->restart();
    tap.values.clear();
    for (int i = 0; i < 8; ++i)
        v->onQuantum(48000.0);
    EXPECT_EQ(tap.values, (std::vector<float>{0, 1, 2, 3, 4, 2, 3, 4}));
    action->setGate(0, false);
    tap.values.clear();
    for (int i = 0; i < 14; ++i)
        v->onQuantum(48000.0);
    // The position had already wrapped to 2 when step 4 was played, so 2 still comes first. After
    // that the released voice leaves the loop at the step behind loop-out, 5, and not at 3.
    std::vector<float> expected = {2};
    for (float x : range(5, 15))
        expected.push_back(x);
    expected.insert(expected.end(), {15, 15});
    EXPECT_EQ(tap.values, expected);
}

TEST_F(StepVoiceTest, DelayRepeatsTheStartStepAndRampFadesIn)
{
    for (size_t i = 0; i < kStepDataCount; ++i)
        block[kStepDataOffset + i] = 100;
    makeAction();
    slot.setParameter(AutomDelay, 3);
    slot.setParameter(AutomRamp, 4);
    // The first step sounds once and is repeated three times at the first ramp level, 100 * 0.25.
    // The ramp moves on only with the steps, so seven ticks play four of them and leave the
    // position at 4.
    EXPECT_EQ(run(7), (std::vector<float>{25, 25, 25, 25, 50, 75, 100}));
    EXPECT_EQ(action->voice(0)->position(), 4u);
}

TEST_F(StepVoiceTest, SwingAlternatesShortAndLongSteps)
{
    makeAction();
    slot.setParameter(AutomDenominator, 20); // 1/20 note at 120: 0.1 s
    slot.setParameter(AutomSwing, 20);
    run(6);
    // 0.1 s is 4800 frames; a swing of 0.2 takes 960 from one step and adds them to the next. Each
    // pair still lasts 9600 frames, so swing does not shift the tempo.
    EXPECT_EQ(frames, (std::vector<int64_t>{3840, 5760, 3840, 5760, 3840, 5760}));
}

TEST_F(StepVoiceTest, ATinyStepStillTakesOneFrame)
{
    makeAction();
    slot.setParameter(AutomDenominator, 65536);
    slot.setParameter(AutomSpeed, 8);
    run(4, 1000.0);
    // The step would last 2 s / 65536 / 8, about 0.004 frames at this rate, and has to be raised
    // to 1.
    EXPECT_EQ(frames, (std::vector<int64_t>{1, 1, 1, 1}));
}

TEST_F(StepVoiceTest, SyncedRestartStartsAtTheSongPosition)
{
    makeAction();
    slot.setParameter(AutomDenominator, 4); // a quarter note: q = 1 quarter
    sync.songPosition = 5.25f;
    sync.barStart = 4.0f;
    // 1.25 quarters into the bar: step 1, 0.75 quarter (0.375 s) to the next.
    EXPECT_EQ(action->syncedRestart(0, 48000.0), 18000);
    EXPECT_EQ(tap.values.back(), 1.0f);
    EXPECT_EQ(action->voice(0)->position(), 2u);

    // The song position now lies before the bar start. The restart must give up: it returns 0,
    // publishes nothing and leaves the position from the first call in place.
    sync.songPosition = 3.0f;
    tap.values.clear();
    EXPECT_EQ(action->syncedRestart(0, 48000.0), 0);
    EXPECT_TRUE(tap.values.empty());
    EXPECT_EQ(action->voice(0)->position(), 2u);
}

TEST_F(StepVoiceTest, UnknownBlockGivesNoVoices)
{
    block[0] = 1;
    ModAction none(9, block.data(), false, 0);
    EXPECT_EQ(none.voiceCount(), 0u);
    // With no voices every index is out of range, so both calls have to return without touching
    // one.
    none.restartVoice(3);
    none.setGate(0, true);
}

namespace {

// Records what the voice delivers to its listeners, with the frame it delivers at.
class DeliveryTap : public ModListener {
public:
    explicit DeliveryTap(const tessiv::QuantumManager* m) : m_manager(m) {}
    void update(Modulator* source, bool force) override
    {
        if (!force)
            trace.push_back({m_manager->now(), source->value()});
    }
    void touched(Modulator*, int, int) override {}
    std::vector<std::pair<uint64_t, float>> trace;

private:
    const tessiv::QuantumManager* m_manager;
};

class EnvelopeTest : public StepVoiceTest {
protected:
    void SetUp() override
    {
        StepVoiceTest::SetUp();
        // Replaces the step data from the base SetUp() and may move the buffer, so it has to come
        // before an action is made.
        block.assign(kCurveBlockBytes, 0);
        resetCurveBlock(block.data());
        slot.setParameter(AutomNumerator, 3);
        slot.setParameter(AutomDenominator, 50); // step time 0.12 s: one duration unit = 1 s
    }
    // Runs voice 0 under the manager up to exactly total frames. The blocks are at most 256 long
    // and the last is shortened: 60000 is 234 full blocks and one of 96.
    void drive(uint64_t total, double rate)
    {
        manager.setTimeScale(rate);
        ModActionVoice* v = action->voice(0);
        v->addListener(&delivered);
        v->reset();
        v->restart();
        manager.addTimer(v, action->tag());
        while (manager.now() < total)
            manager.advance(std::min<uint64_t>(256, total - manager.now()));
        manager.removeTimer(v);
    }
    // The last value delivered at or before frame, or 0 if there was none. Where several
    // deliveries share a frame the latest counts, which matters where one segment ends and the
    // next begins.
    float valueAt(uint64_t frame) const
    {
        float v = 0;
        for (const auto& [f, value] : delivered.trace)
            if (f <= frame)
                v = value;
        return v;
    }
    tessiv::QuantumManager manager;
    DeliveryTap delivered{&manager};
};

} // namespace

// At 24 kHz a tick is 100 frames. The first tick only starts the rise; a segment
// that ends on a tick starts the next one on that same frame, so each later
// boundary comes one tick early: 9600, 16700, 23800 and 47700.
TEST_F(EnvelopeTest, DefaultEnvelopeRisesFallsHoldsAndReleases)
{
    makeAction();
    drive(60000, 24000.0);
    // The rise takes 96 ticks, so the tolerance allows for an offset of one tick, 1/96 = 0.0104.
    EXPECT_NEAR(valueAt(4900), 0.5f, 0.011);
    EXPECT_NEAR(valueAt(9650), 1.0f, 1e-4);
    EXPECT_LT(valueAt(9650 + 300), 0.9f); // the exponential drops fast
    EXPECT_NEAR(valueAt(16750), 0.6f, 1e-4);
    EXPECT_NEAR(valueAt(23850), 0.6f, 1e-4);
    EXPECT_LT(valueAt(23850 + 2400), 0.25f); // 0.6 x e^(-1.04) after a tenth
    EXPECT_NEAR(valueAt(47750), 0.0f, 1e-6);
    EXPECT_NEAR(valueAt(59000), 0.0f, 1e-6);
    float previous = 0;
    for (const auto& [f, value] : delivered.trace) {
        // Frames after 9600 up to 16700 match no branch, so the fall is checked only by the points
        // above. previous still moves through them, which gives the release check its true
        // neighbour.
        if (f <= 9600) {
            EXPECT_GE(value, previous) << f;
        } else if (f > 16700 && f <= 23800) {
            EXPECT_NEAR(value, 0.6f, 1e-4) << f;
        } else if (f > 23800) {
            EXPECT_LE(value, previous) << f;
        }
        previous = value;
    }
}

TEST_F(EnvelopeTest, BipolarEnvelopeIsCentred)
{
    // Built by hand because makeAction() passes false for the bipolar flag.
    action = std::make_unique<ModAction>(1, block.data(), true, 0);
    action->setZone(&slot.zone(0));
    action->setSlot(&slot);
    action->setSyncProvider(&sync);
    drive(30000, 24000.0);
    EXPECT_EQ(action->voice(0)->rangeKind(), Modulator::Bipolar);
    // Bipolar output is 2v - 1, so the levels 0, 1 and 0.6 become -1, 1 and 0.2. The -1 also
    // proves that something was delivered by frame 50, since valueAt() gives 0 otherwise.
    EXPECT_NEAR(valueAt(50), -1.0f, 1e-4);
    EXPECT_NEAR(valueAt(9650), 1.0f, 1e-4);
    EXPECT_NEAR(valueAt(23850), 0.2f, 1e-4);
}
