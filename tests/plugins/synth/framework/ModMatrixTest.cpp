// The modulation matrix text: one table of texts and the links they leave.
#include "TestSynth.h"

#include "ModMatrix.h"
#include "SharedBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using fwtest::TestSynth;

namespace {

// Block memory for the synth. Tests pass the data() pointers on, so the vectors must not change
// size after the constructor.
struct Blocks {
    Blocks()
    {
        for (auto& b : step) {
            b.resize(QSB::kStepBlockBytes);
            QSB::resetStepBlock(b.data());
        }
        curve.resize(QSB::kCurveBlockBytes);
        QSB::resetCurveBlock(curve.data());
    }
    std::vector<uint8_t> step[2];
    std::vector<uint8_t> curve;
};

} // namespace

TEST(ModMatrixText, RowsBuildTheListedLinks)
{
    enum { Cutoff = TestSynth::ParamPerVoice, Zoned = TestSynth::ParamZoned, Locked = TestSynth::ParamLocked };
    // Amount and part are compared only when a link is expected, so the zeros in rows with 0 links
    // are fillers.
    struct Case {
        const char* text;
        int mode;
        int param;
        size_t links;        // on the destination's first action
        float amount;
        uint64_t part;
    };
    // Rows on how the text is read: upper and lower case are equal, but spaces are not trimmed, so
    // "SOURCE " is no key. An unreadable amount keeps 1, and an oversized one stops at 9999 either
    // way. When a key repeats, the last one wins; when a whole source and destination pair
    // repeats, one link remains with the later amount. INV turns 0.5 into -0.5, while -0.5 with
    // INV leaves no link.
    const Case cases[] = {
        {"source=pb;destination=cutoff", 1, Cutoff, 1, 1.0f, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF", 1, Cutoff, 1, 1.0f, 0},
        {"SOURCE =PB;DESTINATION=CUTOFF", 1, Cutoff, 0, 0, 0},
        {"SOURCE=PB;DESTINATION= CUTOFF", 1, Cutoff, 0, 0, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF;INV=1;AMOUNT=-0.5", 1, Cutoff, 0, 0, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF;INV=1;AMOUNT=0.5", 1, Cutoff, 1, -0.5f, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF;AMOUNT=x", 1, Cutoff, 1, 1.0f, 0},
        // The text is saved with a session: no number leaves the amount, none is infinite.
        {"SOURCE=PB;DESTINATION=CUTOFF;AMOUNT=NAN", 1, Cutoff, 1, 1.0f, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF;AMOUNT=1E39", 1, Cutoff, 1, 9999.0f, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF;AMOUNT=-1E308", 1, Cutoff, 1, -9999.0f, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF;AMOUNT=0.25;;AMOUNT=0.75;", 1, Cutoff, 1, 0.75f, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF;A=B=C", 1, Cutoff, 1, 1.0f, 0},
        {"SOURCE=PB;DESTINATION=ZONED;TRIGGER_ZONE=2", 3, Zoned, 1, 1.0f, 2},
        {"SOURCE=PB;DESTINATION=ZONED;TRIGGER_ZONE=20", 3, Zoned, 0, 0, 0},
        {"SOURCE=PB;DESTINATION=ZONED;TRIGGER_ZONE=99999999999999999999999", 3, Zoned, 0, 0, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF;AMOUNT=0.2\nSOURCE=PB;DESTINATION=CUTOFF;AMOUNT=0.4", 1, Cutoff, 1, 0.4f, 0},
        {"SOURCE=EXP_VOLUME;DESTINATION=ZONED", 1, Zoned, 0, 0, 0},
        {"SOURCE=EXP_VOLUME;DESTINATION=CUTOFF", 1, Cutoff, 1, 1.0f, 0},
        {"SOURCE=PB;DESTINATION=LOCKED", 1, Locked, 0, 0, 0},
        {"SOURCE=STEP5;DESTINATION=CUTOFF", 1, Cutoff, 0, 0, 0},
        {"SOURCE=STEP99999999999999999999999;DESTINATION=CUTOFF", 1, Cutoff, 0, 0, 0},
        {"SOURCE=STEP;DESTINATION=CUTOFF", 1, Cutoff, 0, 0, 0},
        {"SOURCE=STEPX;DESTINATION=CUTOFF", 1, Cutoff, 1, 1.0f, 0},
        {"SOURCE=CC99999999999999999999;DESTINATION=CUTOFF", 1, Cutoff, 1, 1.0f, 0},
        {"\r\r\r\n\r", 1, Cutoff, 0, 0, 0},
        {"SOURCE=PB;DESTINATION=CUTOFF", 0, Cutoff, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new synth per row, so links from an earlier row cannot satisfy a later one.
        TestSynth s;
        Blocks blocks;
        // Only step blocks 0 and 1 are added, which is why the STEP5 row expects no link.
        s.addStepBuffer(blocks.step[0].data(), 0);
        s.addStepBuffer(blocks.step[1].data(), 1);
        s.setUpDefault();
        // The mode is set before the text, so the links are built under it; mode 0 is expected to
        // build none.
        s.setMidiMode(c.mode);
        s.setCustomData(c.text, 7);
        const auto& actions = s.paramActions(static_cast<size_t>(c.param));
        ASSERT_FALSE(actions.empty());
        // Fatal on purpose: the lines below index the first link.
        ASSERT_EQ(actions[0].links().size(), c.links);
        if (c.links) {
            EXPECT_FLOAT_EQ(actions[0].links()[0].amount, c.amount);
            EXPECT_EQ(actions[0].links()[0].part, c.part);
        }
        // A per-voice destination gets one link per voice slot, each from its own voice's source.
        if (c.param == Cutoff && c.links) {
            EXPECT_EQ(actions[8].links().size(), 1u);
        }
    }
}

TEST(ModMatrixText, SourcesAreSharedAndPerVoiceWhereTheyShouldBe)
{
    TestSynth s;
    s.setUpDefault();
    // CC7 appears in two rows, yet both destinations must point to one and the same modulator, and
    // so must the separate voices of CUTOFF.
    s.setCustomData("SOURCE=CC7;DESTINATION=CUTOFF\nSOURCE=CC7;DESTINATION=ZONED\n"
                    "SOURCE=POLYKEY;DESTINATION=ZONED;MATH=REPLACE",
                    1);
    QSB::MIDI7Modulator* cc = s.part(0).ccModulators[7];
    ASSERT_NE(cc, nullptr);
    const auto& cutoff = s.paramActions(TestSynth::ParamPerVoice);
    const auto& zoned = s.paramActions(TestSynth::ParamZoned)[0];
    EXPECT_EQ(cutoff[4].links()[0].source, cc);
    ASSERT_EQ(zoned.links().size(), 2u);
    EXPECT_EQ(zoned.links()[0].source, cc);
    // POLYKEY on a part-wide destination falls back to MONOKEY.
    EXPECT_EQ(zoned.links()[1].source, &s.part(0).monoKey);
    // The math set in the third row applies to the whole destination, although the earlier ZONED
    // row names none.
    EXPECT_EQ(zoned.math(), QSB::MathReplace);

    // A new text replaces the old links and does not add to them, so ZONED ends up empty. The
    // actions are looked up again here; the references taken above are not reused.
    s.setCustomData("SOURCE=POLYVEL;DESTINATION=CUTOFF", 2);
    EXPECT_EQ(s.paramActions(TestSynth::ParamPerVoice)[3].links()[0].source, &s.part(0).polyVelocity[3]);
    EXPECT_TRUE(s.paramActions(TestSynth::ParamZoned)[0].links().empty());
}

TEST(ModMatrixText, ModeFiveMasksStayWithinTheLayers)
{
    TestSynth s;
    // Sets all 16 mask bits although there are only seven layers, so bits past the last layer have
    // to be ignored. It is written before setUpDefault so that the setup sees it.
    s.parameters()[TestSynth::ParamZoned].auxIndex = 0xFFFF;
    s.setUpDefault();
    // Moving one layer to zone 1 brings in a second part. The row then makes one link per part,
    // two in all, and not one per mask bit.
    s.setLayerZone(3, 1);
    s.setMidiMode(5);
    s.setCustomData("SOURCE=PB;DESTINATION=ZONED\nSOURCE=CP;DESTINATION=CUTOFF", 1);
    const auto& links = s.paramActions(TestSynth::ParamZoned)[0].links();
    ASSERT_EQ(links.size(), 2u); // PB of part 0 and of part 1
    EXPECT_EQ(links[0].part, 0u);
    EXPECT_EQ(links[1].part, 1u);
}

TEST(ModMatrixText, CustomDataKeepsStepBlocksAndResetsFlaggedCurves)
{
    TestSynth s;
    Blocks blocks;
    // Marker values in the first step of each block, so that a reset of either block would show.
    blocks.step[0][QSB::kStepDataOffset] = 42;
    blocks.step[1][QSB::kStepDataOffset] = 43;
    const int32_t drawnSize = 96; // 32 steps after the header
    // memcpy because a byte buffer at this offset is not known to hold an int32_t object.
    std::memcpy(blocks.step[0].data() + QSB::kBlockSizeOffset, &drawnSize, sizeof(drawnSize));
    // Two points, unlike the five expected after a reset, so the reset can be told from an
    // untouched block.
    QSB::setCurvePointCount(blocks.curve.data(), 2);
    blocks.curve[QSB::kBlockFlagsOffset] |= 0x01;
    s.addStepBuffer(blocks.step[0].data(), 0);
    s.addStepBuffer(blocks.step[1].data(), 1);
    s.addCurveBuffer(blocks.curve.data(), 0);
    s.setUpDefault();
    // Copied after setUpDefault, so the comparison below catches only what setCustomData changes.
    // Block 0 is compared byte for byte, block 1 only by its marker.
    const std::vector<uint8_t> drawn = blocks.step[0];
    // Linked, then the link removed, then no text at all: the steps stay as drawn.
    for (const char* text : {"SOURCE=STEP0;DESTINATION=CUTOFF", "SOURCE=STEP1;DESTINATION=CUTOFF", ""}) {
        s.setCustomData(text, 1);
        EXPECT_EQ(blocks.step[0], drawn) << text;
        EXPECT_EQ(blocks.step[1][QSB::kStepDataOffset], 43) << text;
    }
    // No text names the curve; its flag bit alone causes the reset, and the reset clears the bit.
    EXPECT_EQ(QSB::curvePointCount(blocks.curve.data()), 5u);
    EXPECT_EQ(blocks.curve[QSB::kBlockFlagsOffset] & 0x01, 0);
}

TEST(ModMatrixText, RepeatedRebuildsLeaveOnlyTheLayerClock)
{
    TestSynth s;
    Blocks blocks;
    s.addStepBuffer(blocks.step[0].data(), 0);
    QSB::resetCurveBlock(blocks.step[1].data()); // a curve type word in the step list gives envelope voices
    s.addStepBuffer(blocks.step[1].data(), 1);
    s.setUpDefault();
    std::string text;
    const char* dest[] = {"CUTOFF", "ZONED", "VOICE DETUNE", "L01 AMP", "STEP1 SPEED"};
    // Every third row uses a step source, the others a controller, and the destinations cycle
    // through five. Row 39, for example, is STEP1 on STEP1 SPEED with amount 0.3, a source that
    // changes its own speed.
    for (int i = 0; i < 40; ++i) {
        text += "SOURCE=" + std::string(i % 3 == 0 ? "STEP" + std::to_string(i % 2) : "CC" + std::to_string(i));
        text += ";DESTINATION=" + std::string(dest[i % 5]) + ";AMOUNT=0." + std::to_string(i % 9) + "\n";
    }
    s.log.enabled = false;
    for (int i = 0; i < 1000; ++i) {
        // Switches the two slots in turn, off in one round of three, so that rebuilds meet both
        // states.
        s.setAutomSlotActive(static_cast<uint64_t>(i % 2), i % 3 != 0);
        s.setCustomData(text.c_str(), static_cast<uint32_t>(i));
        s.midiMessage(0x90, static_cast<uint8_t>(40 + i % 30), 100);
        s.timers.advance(500);
        // The note is released just before the next round rebuilds the links, so a rebuild may
        // meet a voice that is still fading.
        s.midiMessage(0x80, static_cast<uint8_t>(40 + i % 30), 0);
    }
    s.setCustomData("", 0);
    // Any timer left behind by one of the 1000 rebuilds would show up as an extra entry.
    ASSERT_EQ(s.timers.entryCount(), 1u);
    EXPECT_EQ(s.timers.entries()[0].timerTag, 31310u);
}

TEST(ModMatrixWords, FunctionsMathAndSourceRanges)
{
    EXPECT_EQ(QSB::parseCurveFunc("SQRT_INV"), 7);
    EXPECT_EQ(QSB::parseCurveFunc("SWITCH_INV"), 9);
    // These parsers match upper case only, unlike the row text above. An unknown function gives 0
    // and an unknown math word gives 2, so neither reports an error.
    EXPECT_EQ(QSB::parseCurveFunc("sqrt"), 0);
    EXPECT_EQ(QSB::parseModMath("ACCUM"), 4);
    EXPECT_EQ(QSB::parseModMath("SCALE"), 8);
    EXPECT_EQ(QSB::parseModMath("whatever"), 2);
    bool ranged = false;
    float lo = 0, hi = 0;
    // Step sources report the range of a signed byte. POLYALT below is a valid source without a
    // range, so its limits are not checked; an unknown word returns false.
    EXPECT_TRUE(QSB::parseModSource("STEP3", &ranged, &lo, &hi));
    EXPECT_TRUE(ranged);
    EXPECT_EQ(lo, -128.0f);
    EXPECT_EQ(hi, 127.0f);
    EXPECT_TRUE(QSB::parseModSource("POLYALT", &ranged, &lo, &hi));
    EXPECT_FALSE(ranged);
    EXPECT_FALSE(QSB::parseModSource("NOPE", &ranged, &lo, &hi));
}
