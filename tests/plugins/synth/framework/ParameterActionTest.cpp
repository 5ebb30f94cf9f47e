/*
 * Checks how a parameter action turns its base value and its modulator links into the value it
 * sends, and how modulators pass a new value on. An action is bound to a generic parameter record,
 * which supplies range and default, and to a recording listener. The tests then change the base,
 * the math or the links, drive the action from a source, and read back the last value sent with
 * its modulated flag. The last tests look at the records and the modulator classes themselves,
 * including the order in which listeners are called.
 */
#include "Fakes.h"
#include "Modulator.h"
#include "ParameterAction.h"

#include <TVK/TimeUtil.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace QSB;
using fwtest::RecordingActionListener;

namespace {

// Reports the range given by the test. The limits matter for a ranged source, whose value is
// divided by their span when the link asks for scaling.
class TestSource : public Modulator {
public:
    TestSource(int kind, float lo = 0.0f, float hi = 1.0f) : m_kind(kind), m_lo(lo), m_hi(hi) {}
    int rangeKind() override { return m_kind; }
    float minimum() override { return m_lo; }
    float maximum() override { return m_hi; }

private:
    int m_kind;
    float m_lo, m_hi;
};

const ParameterInfo& generic(GenericParam::Record r) { return GenericParam::instance()->record(r); }

ModLink linkTo(Modulator* source, float amount, float offset = 0.0f)
{
    ModLink l;
    l.source = source;
    l.amount = amount;
    l.offset = offset;
    return l;
}

} // namespace

TEST(ParameterAction, BindingSendsTheDefaultAtOnce)
{
    RecordingActionListener listener;
    ParameterAction amp, detune;
    amp.bind(3, 1, &generic(GenericParam::Amplitude7), &listener);
    ASSERT_EQ(listener.values.size(), 1u);
    EXPECT_EQ(listener.last().index, 3u);
    EXPECT_EQ(listener.last().value, 127.0f);
    EXPECT_FALSE(listener.last().modulated);
    detune.bind(0, 4, &generic(GenericParam::Detune), &listener);
    EXPECT_EQ(listener.last().value, 0.0f);
}

// One row of the table below. linkMin and linkMax bound the source value, not the result, and
// scale asks for a ranged source to be taken as a share of its span.
struct MathCase {
    const char* name;
    GenericParam::Record record;
    uint8_t math;
    int sourceKind;
    float sourceLo, sourceHi;
    float sourceValue;
    float amount, offset, linkMin, linkMax;
    bool scale;
    float base;
    float expected;
};

class ActionMath : public ::testing::TestWithParam<MathCase> {};

TEST_P(ActionMath, CombinesTheBaseWithTheActiveLink)
{
    const MathCase& c = GetParam();
    RecordingActionListener listener;
    ParameterAction a;
    a.bind(0, 1, &generic(c.record), &listener);
    ASSERT_TRUE(a.setMath(c.math));
    a.setBase(c.base);
    TestSource src(c.sourceKind, c.sourceLo, c.sourceHi);
    ModLink l = linkTo(&src, c.amount, c.offset);
    l.minimum = c.linkMin;
    l.maximum = c.linkMax;
    l.scale = c.scale;
    // Adding the link registers the action with the source, so it has to come before publish() for
    // the new value to arrive.
    a.addLink(l);
    src.publish(c.sourceValue);
    EXPECT_TRUE(listener.last().modulated);
    EXPECT_NEAR(listener.last().value, c.expected, 1e-4);
}

// Replace takes 0.25 x 1 x 100 = 25 and ignores the base of 50, while Scale takes half of the base
// of 100. RangedUnscaled adds the raw 12, but RangedScaled adds 12 / 127 of 100, about 9.45. The
// row names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionMath,
    ::testing::Values(
        // 64 + 127 x 0.5 = 127.5, clamped.
        MathCase{"OffsetClamped", GenericParam::Amplitude7, MathOffset, 0, 0, 1, 1.0f, 0.5f, 0, 0, 1, false, 64, 127},
        // Above the link's maximum: exactly that maximum, whatever the amount.
        MathCase{"AboveLinkMax", GenericParam::Detune, MathOffset, 0, 0, 1, 0.9f, 40.0f, 0, 0, 0.5f, false, 10, 10.5f},
        MathCase{"BipolarDown", GenericParam::Detune, MathOffset, 1, -1, 1, -1.0f, 1.0f, 0, 0, 1, false, 0, -100},
        MathCase{"RangedUnscaled", GenericParam::Transpose, MathOffset, 2, 0, 127, 12.0f, 1.0f, 0, 0, 1, false, 0, 12},
        MathCase{"RangedScaled", GenericParam::Detune, MathOffset, 2, 0, 127, 12.0f, 1.0f, 0, 0, 1, true, 0, 1200.0f / 127},
        // A collapsed range is not divided by.
        MathCase{"CollapsedRange", GenericParam::Transpose, MathOffset, 2, 5, 5, 3.0f, 1.0f, 0, 0, 1, true, 0, 3},
        MathCase{"Replace", GenericParam::Detune, MathReplace, 0, 0, 1, 0.25f, 1.0f, 0, 0, 1, false, 50, 25},
        MathCase{"Scale", GenericParam::Amplitude7, MathScale, 0, 0, 1, 0.5f, 1.0f, 0, 0, 1, false, 100, 50},
        // A scaled step source scales by its share of its own span: 38 of 127 of 15.
        MathCase{"RangedScaledScale", GenericParam::Amplitude4, MathScale, 2, 0, 127, 38.0f, 1.0f, 0, 0, 1, true, 15,
                 15.0f * 38 / 127}),
    [](const ::testing::TestParamInfo<MathCase>& info) { return std::string(info.param.name); });

TEST(ParameterAction, RefusesAMathTheDescriptionDoesNotAccept)
{
    RecordingActionListener listener;
    ParameterAction a;
    a.bind(0, 4, &generic(GenericParam::Detune), &listener);
    EXPECT_FALSE(a.setMath(MathAccumulate));
    EXPECT_FALSE(a.setMath(MathScale));
    // Two maths combined are not accepted as one, and a refused call leaves the math in use as it
    // was.
    EXPECT_FALSE(a.setMath(MathReplace | MathOffset));
    EXPECT_EQ(a.math(), MathOffset);
    EXPECT_TRUE(a.setMath(MathReplace));
}

TEST(ParameterAction, AccumulateIntegratesUntilAForcedUpdate)
{
    RecordingActionListener listener;
    ParameterAction a;
    a.bind(0, 8, &generic(GenericParam::Transpose), &listener);
    ASSERT_TRUE(a.setMath(MathAccumulate));
    TestSource src(Modulator::Unipolar);
    // Set without publishing, so the first update comes from adding the link.
    src.setValue(0.1f);
    src.setActive(true);
    a.addLink(linkTo(&src, 0.1f)); // 127 x 0.1 x 0.1 = 1.27 per update; adding updates once
    for (int i = 0; i < 3; ++i)
        a.update(&src, false);
    // One update from addLink and three from the loop: 4 x 1.27 = 5.08. The forced update then
    // starts the sum again, leaving a single 1.27.
    EXPECT_NEAR(listener.last().value, 4 * 1.27f, 1e-4);
    a.update(&src, true);
    EXPECT_NEAR(listener.last().value, 1.27f, 1e-4);
}

TEST(ParameterAction, LinksReplaceBySourceAndClearingSendsTheBase)
{
    RecordingActionListener listener;
    ParameterAction a;
    a.bind(0, 4, &generic(GenericParam::Detune), &listener);
    a.setBase(10);
    TestSource src(Modulator::Unipolar);
    a.addLink(linkTo(&src, 0.5f));
    // The same source again: the action keeps one link per source, so the amount is replaced and
    // the source still has one listener.
    a.addLink(linkTo(&src, 0.25f));
    ASSERT_EQ(a.links().size(), 1u);
    EXPECT_EQ(a.links()[0].amount, 0.25f);
    EXPECT_EQ(src.listeners().size(), 1u);

    src.publish(1.0f);
    // The base plus the share of the range: 10 + 1.0 x 0.25 x 100 = 35.
    EXPECT_NEAR(listener.last().value, 35.0f, 1e-4);
    EXPECT_TRUE(listener.last().modulated);

    // Clearing also takes the action off the source's listener list, so later values do not reach
    // it.
    a.clearLinks();
    EXPECT_EQ(listener.last().value, 10.0f);
    EXPECT_FALSE(listener.last().modulated);
    EXPECT_TRUE(src.listeners().empty());
}

TEST(ParameterAction, InvertedDescriptionStoresTheForcedBaseFromTheTop)
{
    // A copy, because the record itself is shared with the other tests.
    ParameterInfo inverted = generic(GenericParam::Amplitude7);
    inverted.flags = static_cast<uint8_t>(inverted.flags | kParamInverted);
    RecordingActionListener listener;
    ParameterAction a;
    a.bind(0, 1, &inverted, &listener);
    // Only the forced base is turned over: 127 - 27 = 100. The plain base below is just limited to
    // the range, 500 to 127.
    a.setBaseForced(27);
    EXPECT_EQ(a.base(), 100.0f);
    a.setBase(500);
    EXPECT_EQ(a.base(), 127.0f);
}

TEST(GenericParam, RecordsCarryTheirFlagWordsRangesAndDefaults)
{
    struct Expect { const char* name; uint32_t type, display, flags; float lo, hi, def; };
    // Rows follow the order of GenericParam::Record, and the loop indexes this table up to
    // GenericParam::Count, so a new record needs a row here.
    const Expect table[] = {
        {"Amplitude (4-bit)", 1, 0, 0x04410B10, 0, 15, 15},
        {"Amplitude (7-bit)", 1, 0, 0x05410B10, 0, 127, 127},
        {"Amplitude", 0, 11, 0x05010B10, 0, 1, 1},
        {"Detune", 1, 0, 0x05410310, -100, 100, 0},
        {"Transpose", 1, 0, 0x05410710, -128, 127, 0},
        {"Fixed Freq", 2, 0, 0x04810110, 0, 1, 0},
    };
    for (int i = 0; i < GenericParam::Count; ++i) {
        const ParameterInfo& r = GenericParam::instance()->record(static_cast<GenericParam::Record>(i));
        const Expect& e = table[i];
        SCOPED_TRACE(e.name);
        ASSERT_NE(fwtest::nameOf(r), nullptr);
        EXPECT_STREQ(fwtest::nameOf(r), e.name);
        uint32_t type = r.type, display = r.displayMode;
        float lo = r.minValue, hi = r.maxValue, def = r.defaultValue;
        uint16_t index = r.index, mask = r.auxIndex;
        uint32_t tag = r.tag;
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(display, e.display);
        EXPECT_EQ(paramFlagWord(r), e.flags);
        EXPECT_EQ(lo, e.lo);
        EXPECT_EQ(hi, e.hi);
        EXPECT_EQ(def, e.def);
        EXPECT_EQ(index, 0xFFFF);
        EXPECT_EQ(mask, 0xFFFF);
        EXPECT_EQ(tag, 2121u);
        const char* list = r.valueList;
        EXPECT_EQ(list, nullptr);
    }
    const ParameterInfo& amp = GenericParam::instance()->record(GenericParam::Amplitude);
    float factor = amp.factor;
    EXPECT_EQ(factor, 100.0f);
    char text[32];
    // The factor of 100 turns 0.5 into 50, padded on the left to three characters.
    amp.toString(text, 0.5f, sizeof(text));
    EXPECT_STREQ(text, " 50");
}

TEST(Modulators, BendSourcesSplitTheBend)
{
    struct Case { int bend14; float pb, pos, neg; };
    // The 14-bit bend is centred on 8192, so 0 gives -1 and 16383 gives 8191 / 8192, just short of
    // 1. The negative source reports a downward bend as a positive amount. Dividing by a power of
    // two is exact in float, so the values can be compared for equality.
    for (const Case& c : {Case{0, -1, 0, 1}, Case{8192, 0, 0, 0}, Case{16383, 8191.0f / 8192, 8191.0f / 8192, 0}}) {
        float bend = PitchBendModulator::fromBend14(c.bend14);
        EXPECT_EQ(bend, c.pb);
        EXPECT_EQ(PitchBendPosModulator::fromBend(bend), c.pos);
        EXPECT_EQ(PitchBendNegModulator::fromBend(bend), c.neg);
    }
    PitchBendModulator pb;
    EXPECT_EQ(pb.rangeKind(), Modulator::Bipolar);
    KeyTrackModulator kt;
    EXPECT_EQ(kt.valueForKey(72), 12.0f);
    EXPECT_EQ(kt.valueForKey(0), -60.0f);
    EXPECT_EQ(MIDI7Modulator::fromMidi(127), 1.0f);
    MIDI7ModulatorRaw raw;
    EXPECT_EQ(raw.rangeKind(), Modulator::Ranged);
    EXPECT_EQ(raw.maximum(), 127.0f);
}

namespace {

// Logs its calls into a shared journal and reads the other source while updating.
class JournalListener : public ModListener {
public:
    JournalListener(std::string* journal, char id) : m_journal(journal), m_id(id) {}
    void touched(Modulator*, int gate, int) override
    {
        *m_journal += 't';
        *m_journal += m_id;
        EXPECT_EQ(gate, 1);
    }
    void update(Modulator*, bool force) override
    {
        *m_journal += 'u';
        *m_journal += m_id;
        EXPECT_FALSE(force);
    }

private:
    std::string* m_journal;
    char m_id;
};

} // namespace

TEST(Modulators, EveryTouchComesBeforeAnyUpdate)
{
    std::string journal;
    JournalListener a(&journal, 'a'), b(&journal, 'b'), c(&journal, 'c');
    GenericFloatModulator m;
    m.addListener(&a);
    m.addListener(&b);
    m.addListener(&c);
    // Adding a listener twice has no effect: b keeps its place and is called once per pass. In the
    // journal the three t entries come before the three u entries.
    m.addListener(&b);
    m.publish(0.5f);
    EXPECT_EQ(journal, "tatbtcuaubuc");
    EXPECT_TRUE(m.isActive());
    EXPECT_EQ(m.value(), 0.5f);
}

TEST(Modulators, RandomSourceReadsZeroWithRandomnessDisabled)
{
    disableRandomness();
    RandomModulator r;
    // A value other than 0, so that reading 0 afterwards is not just the starting value.
    r.setValue(0.7f);
    r.trigger();
    EXPECT_EQ(r.value(), 0.0f);
    EXPECT_TRUE(r.isActive());
}
