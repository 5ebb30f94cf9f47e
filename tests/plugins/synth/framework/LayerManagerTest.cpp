/*
 * Drives a LayerManager directly, without a synth, and checks what it stores, describes and
 * computes for each layer and voice. The fixture hands it a patch with nine voices per layer; a
 * test may edit those layers before start() installs the recording listener. After that,
 * setParameter and the layerVoice calls change state, and onQuantum moves glides and delays on by
 * one tick. Results come from the manager's getters or from counting recorded events.
 */
#include "Fakes.h"
#include "LayerManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace QSB;
using fwtest::RecordingLayerListener;

namespace {

// The manager gets a pointer to the listener, so the listener is declared first and is destroyed
// last.
class LayerManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* patch = new PatchBase;
        for (uint64_t L = 0; L < kLayerCount; ++L) {
            patch->layers[L] = new LayerBase(L);
            patch->layers[L]->voiceCount = 9;
        }
        lm.setPatch(patch);
    }
    void start(uint32_t mask = LayerListener::TargetAll)
    {
        // The mask has to be in place before init, so that the manager cannot see an older one.
        listener.mask = mask;
        lm.init(&listener, 0);
        // Drops anything init may have reported, so counts in a test start from zero.
        listener.events.clear();
    }
    LayerBase& layer(uint64_t L) { return *lm.layer(L); }

    RecordingLayerListener listener;
    LayerManager lm;
};

} // namespace

TEST_F(LayerManagerTest, DescribesSixteenRecordsPerLayer)
{
    // These two edits come before start() and produce the exceptions checked below: seven-bit
    // level steps on the last layer and a layer without voices.
    layer(6).stepCount = 127;
    layer(5).voiceCount = 0;
    start();
    // Starts with three entries on purpose: the result must be exactly 7 * 16 = 112 records, not
    // 112 added to what was there.
    std::vector<ParameterInfo> list(3);
    lm.describeParameters(list);
    ASSERT_EQ(list.size(), 112u);

    // The first field is the position within a layer's 16 records. For the last layer, position 14
    // is record 6 * 16 + 14 = 110, named "L07 Amp (steps)".
    struct Item { int k; const char* name; uint32_t type; uint8_t flags; uint8_t aux; uint16_t word; float hi; };
    const Item items[] = {
        {0, "Active", 2, 0x03, 0x01, 0x0000, 1},
        {1, "Mono Retrig", 2, 0x03, 0x01, 0x0000, 1},
        {4, "Delay Start", 1, 0x03, 0x01, 0x0000, 100},
        {5, "Transpose", 1, 0x13, 0x07, 0x0541, 127},
        {6, "Detune", 1, 0x13, 0x03, 0x0541, 100},
        {7, "Amp", 0, 0x13, 0x0B, 0x0501, 1},
        {8, "Fixed Freq", 2, 0x03, 0x01, 0x0081, 1},
        {11, "Glide Amount", 1, 0x03, 0x01, 0x0000, 100},
        {14, "Amp (steps)", 1, 0x13, 0x0B, 0x0441, 15},
    };
    for (uint64_t L = 0; L < 7; ++L) {
        for (const Item& it : items) {
            const ParameterInfo& r = list[L * 16 + it.k];
            std::string expected = "L0" + std::to_string(L + 1) + " " + it.name;
            SCOPED_TRACE(expected);
            ASSERT_NE(fwtest::nameOf(r), nullptr);
            EXPECT_EQ(std::string(r.name), expected);
            uint16_t index = r.index;
            uint32_t type = r.type;
            float hi = r.maxValue;
            EXPECT_EQ(index, L * 16 + it.k);
            EXPECT_EQ(type, it.type);
            // Without voices the two amp records lose bit 0x10, so 0x13 becomes 0x03. Transpose
            // and detune on the same layer still take the last branch and keep 0x13.
            if (L == 5 && (it.k == 7 || it.k == 14)) {
                EXPECT_EQ(r.flags, 0x03); // a layer without voices is not per voice
            } else if (L == 6 && it.k == 14) {
                EXPECT_EQ(hi, 127.0f); // 7-bit level steps
            } else {
                EXPECT_EQ(r.flags, it.flags);
                EXPECT_EQ(r.auxByte, it.aux);
                EXPECT_EQ(r.auxWord, it.word);
                EXPECT_EQ(hi, it.hi);
            }
        }
        // Positions without a parameter still hold a record, with no name and a fixed tag, so the
        // stride of 16 stays intact.
        for (int k : {2, 3, 9, 10, 12, 13, 15}) {
            const ParameterInfo& r = list[L * 16 + k];
            uint32_t tag = r.tag;
            EXPECT_EQ(fwtest::nameOf(r), nullptr);
            EXPECT_EQ(tag, 2121u);
        }
    }
}

TEST_F(LayerManagerTest, UnsupportedTargetsAreNeitherDescribedNorFound)
{
    start(LayerListener::TargetAll & ~LayerListener::TargetTranspose);
    std::vector<ParameterInfo> list;
    lm.describeParameters(list);
    EXPECT_EQ(fwtest::nameOf(list[5]), nullptr);
    // 99 is no layer index, so the 2 expected below can only come from findTarget, which turns the
    // one-based "L03" into a zero-based index.
    uint64_t L = 99;
    EXPECT_EQ(lm.findTarget("L01 TRANSPOSE", &L), nullptr);
    EXPECT_NE(lm.findTarget("L03 DETUNE", &L), nullptr);
    EXPECT_EQ(L, 2u);
    auto* steps = lm.findTarget("L07 AMP (STEPS)", &L);
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(L, 6u);
    EXPECT_EQ(steps->size(), 9u);
    // Rejected in turn: layer numbers above and below 1 to 7, a text that is too short, a wrong
    // first letter, lower case, and an extra letter at the end.
    for (const char* bad : {"L08 AMP", "L00 AMP", "L1", "X01 AMP", "L01 amp", "L01 AMPS"})
        EXPECT_EQ(lm.findTarget(bad, &L), nullptr) << bad;
}

TEST_F(LayerManagerTest, GlideShrinksTheOffsetEveryTick)
{
    struct Case { int mode; float amount; float afterOne; };
    // Mode 0 multiplies the offset each tick, and the factor scales with the amount: 0.98738 at
    // 100, half of that at 50. Mode 1 subtracts a fixed step, 1 cent at amount 100 and 100 cents
    // at amount 1, so a larger amount glides more slowly in both.
    for (const Case& c : {Case{0, 100, 1200 * 0.98738f}, Case{0, 50, 1200 * 0.49369f}, Case{1, 100, 1199},
                          Case{1, 1, 1100}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " amount " << c.amount);
        start();
        lm.setParameter(0, LayerManager::IdActive, 1);
        lm.setParameter(0, LayerManager::IdGlideAmount, c.amount);
        lm.setParameter(0, LayerManager::IdGlideMode, static_cast<float>(c.mode));
        lm.layerVoiceStarted(0, 0, 72, 72);
        // Going from key 72 to 60 starts 12 semitones too high, so the offset is 12 * 100 = 1200
        // cents.
        lm.layerVoiceTaken(0, 0, 60, true, true, true);
        EXPECT_FLOAT_EQ(lm.glide(0, 0).offsetCents, 1200.0f);
        EXPECT_FLOAT_EQ(lm.layerPitchCents(0, 0), 1200.0f);
        lm.onQuantum(48000.0);
        EXPECT_NEAR(lm.glide(0, 0).offsetCents, c.afterOne, 0.01);
        // Amount 0 also forgets the last key, so the next case does not glide from this one's
        // note.
        lm.setParameter(0, LayerManager::IdGlideAmount, 0);
        EXPECT_EQ(lm.glide(0, 0).lastKey, LayerManager::kNoKey);
    }
}

TEST_F(LayerManagerTest, GlideSnapsToZeroBelowOneCent)
{
    start();
    lm.setParameter(0, LayerManager::IdActive, 1);
    lm.setParameter(0, LayerManager::IdGlideAmount, 100);
    lm.layerVoiceStarted(0, 0, 61, 61);
    lm.layerVoiceTaken(0, 0, 60, true, true, true);
    int ticks = 0;
    // Stops at the first offset of one cent or less. The tick limit keeps a glide that never
    // shrinks from hanging the test.
    while (std::fabs(lm.glide(0, 0).offsetCents) > 1.0f && ticks < 10000) {
        lm.onQuantum(48000.0);
        ++ticks;
    }
    float last = lm.glide(0, 0).offsetCents;
    // The value that crosses the limit is still a real offset; only the tick after it sets zero.
    // Multiplying alone would come ever closer without getting there.
    EXPECT_GT(last, 0.9f);
    lm.onQuantum(48000.0);
    EXPECT_EQ(lm.glide(0, 0).offsetCents, 0.0f);
}

TEST_F(LayerManagerTest, TakeOverWithoutAnEarlierKeyDoesNotGlide)
{
    start();
    lm.setParameter(0, LayerManager::IdActive, 1);
    lm.setParameter(0, LayerManager::IdGlideAmount, 100);
    // The earlier key is the last argument, not the key being started: with none given, the move
    // from 60 to 64 does not glide. It does store 64, so the next move to 62 glides by 200 cents.
    lm.layerVoiceStarted(0, 0, 60, LayerManager::kNoKey);
    lm.layerVoiceTaken(0, 0, 64, true, true, true);
    EXPECT_EQ(lm.glide(0, 0).offsetCents, 0.0f);
    EXPECT_EQ(lm.glide(0, 0).lastKey, 64);
    lm.layerVoiceTaken(0, 0, 62, true, true, true);
    EXPECT_FLOAT_EQ(lm.glide(0, 0).offsetCents, 200.0f);
}

TEST_F(LayerManagerTest, DelayedStartFiresAfterHalfASecondOfTicks)
{
    start();
    lm.setParameter(0, LayerManager::IdActive, 1);
    lm.setParameter(0, LayerManager::IdDelayStart, 50);
    lm.layerVoiceStarted(0, 0, 60, 60);
    EXPECT_EQ(listener.count("noteOn"), 0u);
    int ticks = 0;
    while (listener.count("noteOn") == 0 && ticks < 1000) {
        // At a rate of 240 each call stands for one tick, so half a second is about 120 calls. The
        // bounds below accept 120 to 122.
        lm.onQuantum(240.0);
        ++ticks;
    }
    EXPECT_GE(ticks - 1, 119);
    EXPECT_LE(ticks - 1, 121);
    EXPECT_EQ(lm.gate(0, 0), 1.0f);

    lm.layerVoiceStarted(0, 1, 62, 60);
    // Setting the delay to 0 also cancels a start that is already waiting.
    lm.setParameter(0, LayerManager::IdDelayStart, 0);
    EXPECT_EQ(lm.delay(0, 1).pending, 0);
}

TEST_F(LayerManagerTest, ClockRunsTwoHundredFortyStepsPerSecond)
{
    start();
    uint64_t total = 0;
    for (int i = 0; i < 240; ++i) {
        // 894886.25 / 240 is about 3728.69, so single ticks return 3728 or 3729 and the fraction
        // has to be carried over. Dropping it would give 3728 * 240 = 894720 instead of 894886.
        int64_t n = lm.onQuantum(894886.25);
        ASSERT_TRUE(n == 3728 || n == 3729) << n;
        total += static_cast<uint64_t>(n);
    }
    EXPECT_EQ(total, 894886u);
}

TEST_F(LayerManagerTest, ParametersStoreTheirFields)
{
    start();
    // Amp steps wrap and do not clamp: 20 reads back as 4, which is 20 modulo 16.
    lm.setParameter(0, LayerManager::IdAmpSteps, 20);
    EXPECT_EQ(lm.getParameter(0, LayerManager::IdAmpSteps), 4.0f);
    lm.setParameter(1, LayerManager::IdActive, 1);
    lm.setParameter(1, LayerManager::IdKeyLow, 60);
    // A low key above the high key is an empty range, so the layer covers no key; it is neither
    // swapped nor widened. With 60 to 62 both ends are included.
    lm.setParameter(1, LayerManager::IdKeyHigh, 59);
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ(lm.keyMap()[k], 0) << k;
    lm.setParameter(1, LayerManager::IdKeyHigh, 62);
    EXPECT_EQ(lm.keyMap()[59], 0);
    EXPECT_EQ(lm.keyMap()[60], 1);
    EXPECT_EQ(lm.keyMap()[62], 1);
    EXPECT_EQ(lm.keyMap()[63], 0);
    // There is no layer 9; reading it returns default values.
    EXPECT_EQ(lm.getParameter(9, LayerManager::IdAmp), 1.0f);
    EXPECT_EQ(lm.getParameter(9, LayerManager::IdAmpSteps), 15.0f);
    EXPECT_EQ(lm.getParameter(9, LayerManager::IdKeyHigh), 127.0f);

    lm.setParameter(2, LayerManager::IdTranspose, 12);
    lm.setParameter(2, LayerManager::IdDetune, -30);
    // 12 semitones less 30 cents is 1170 cents, which takes 440 Hz to about 864.9 Hz.
    EXPECT_FLOAT_EQ(lm.layerPitchCents(2, 4), 1170.0f);
    EXPECT_NEAR(lm.applyPitch(2, 4, 440.0f), 440.0f * std::pow(2.0f, 1170.0f / 1200.0f), 1e-2);
}

TEST_F(LayerManagerTest, ModulatedLevelAndFixedFrequencyReachTheLayerVoice)
{
    start();
    auto* amp = lm.findTarget("L01 AMP", nullptr);
    ASSERT_NE(amp, nullptr);
    (*amp)[3].setBase(0.5f);
    // Half amp gives -7.5, half of the default 15 amp steps. Voice 2, left at full amp, stays at
    // 0, so the target works on single voices.
    EXPECT_FLOAT_EQ(lm.layerLevel(0, 3), -7.5f);
    EXPECT_FLOAT_EQ(lm.layerLevel(0, 2), 0.0f);
    EXPECT_FALSE(lm.usesFixedFrequency(0, 3));
    (*lm.findTarget("L01 FIXED FREQ", nullptr))[3].setBase(1);
    EXPECT_TRUE(lm.usesFixedFrequency(0, 3));
    EXPECT_FALSE(lm.usesFixedFrequency(0, 2));
}
