// OPL rendering: waveforms, output stage, envelopes, pipelines and routing.
#include "OplTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace opltest;
using chiptest::Buffers;

namespace {

int32_t peak(const std::vector<int32_t>& v) { return *std::max_element(v.begin(), v.end()); }
int32_t absPeak(const std::vector<int32_t>& v)
{
    int32_t p = 0;
    for (int32_t s : v)
        p = std::max(p, s < 0 ? -s : s);
    return p;
}

int32_t ruleF(int32_t v)
{
    const int32_t bounds[] = {512, 1024, 2048, 4096, 8192, 16384};
    for (int i = 0; i < 6; ++i)
        if (v >= -bounds[i] && v < bounds[i])
            return v & ~((1 << i) - 1);
    return v & ~63;
}

int32_t ruleG(int32_t v)
{
    const int32_t bounds[] = {4096, 8192, 16384};
    for (int i = 0; i < 3; ++i)
        if (v >= -bounds[i] && v < bounds[i])
            return v & ~((1 << i) - 1);
    return v & ~7;
}

TEST(OplRender, RenderBasics)
{
    for (int32_t v : {kYM3812, kYMF262}) {
        SCOPED_TRACE(variantName(v));
        const size_t outputs = v == kYMF262 ? 2 : 1;
        // Nothing before initialize.
        std::unique_ptr<OPLX_Emu> raw = v == kYMF262 ? std::make_unique<OPL3_Emu>() : std::make_unique<OPLX_Emu>(v);
        fullLevelCarrier(*raw, 0);
        Buffers b(64, 7);
        EXPECT_EQ(raw->render(b.ptr, 64), 0);
        for (const auto& d : b.data)
            EXPECT_TRUE(std::all_of(d.begin(), d.end(), [](int32_t s) { return s == 7; }));

        // Zero frames change nothing; frames are stored, not added; chunks of maxFrames
        // give what one long render gives.
        auto small = make(v, 16);
        auto big = make(v, 4096);
        for (auto* e : {small.get(), big.get()})
            fullLevelCarrier(*e, 0);
        EXPECT_EQ(small->render(b.ptr, 0), 0);
        EXPECT_EQ(b.data[0][0], 7);
        Buffers s(3000, 7), l(3000, -7);
        std::vector<int32_t> guard(3000, 7);
        small->setOutputOffset(1);
        int32_t* shifted[5] = {guard.data(), s.ptr[0], s.ptr[1], s.ptr[2], s.ptr[3]};
        small->render(shifted, 3000);  // outputs land in shifted[1..]
        big->render(l.ptr, 3000);
        EXPECT_EQ(guard, std::vector<int32_t>(3000, 7));
        for (size_t o = 0; o < 4; ++o) {
            if (o < outputs)
                EXPECT_EQ(s.data[o], l.data[o]) << o;
            else
                EXPECT_TRUE(std::all_of(s.data[o].begin(), s.data[o].end(), [](int32_t x) { return x == 7; })) << o;
        }
        EXPECT_GT(peak(l.data[0]), 4000);
    }
}

TEST(OplRender, WaveformsBitExact)
{
    // Carrier at one table entry per frame, no quantisation: one period equals the
    // waveform table run through the operator output at attenuation 0.
    struct Case {
        int32_t variant;
        std::vector<uint8_t> waveforms;
        size_t firstFrame;  // frame that plays entry 0 of the second period
    };
    const Case cases[] = {
        {kYM3812, {0, 1, 2, 3}, 1024},
        {kYMF262, {0, 1, 2, 3, 4, 5, 6, 7}, 1023},
    };
    for (const Case& c : cases) {
        for (uint8_t w : c.waveforms) {
            SCOPED_TRACE(std::string(variantName(c.variant)) + " waveform " + std::to_string(w));
            auto emu = make(c.variant);
            emu->setParam(11, 2.0f);
            write(*emu, {{0x01, 0x20, 0}, {0x05, 1, 1}, {0xC0, 0x30, 0}});
            fullLevelCarrier(*emu, 0, w);
            const Buffers b = chiptest::render(*emu, c.firstFrame + 1024);
            for (size_t p = 0; p < 1024; ++p) {
                const int32_t expected = opOut(OPLX_waveTable[w][p], 0);
                ASSERT_EQ(b.data[0][c.firstFrame + p], expected) << "entry " << p;
                if (c.variant == kYMF262) {
                    ASSERT_EQ(b.data[1][c.firstFrame + p], expected) << "entry " << p;
                }
            }
        }
    }
}

TEST(OplRender, YM3526PlaysOnlyTheSine)
{
    // Its modulator cannot be made exactly silent (no half sine), so compare renders.
    std::vector<int32_t> first;
    for (uint8_t w : {0, 1, 3}) {
        auto emu = make(kYM3526);
        write(*emu, {{0x01, 0x20, 0}});
        fullLevelCarrier(*emu, 0, w);
        const Buffers b = chiptest::render(*emu, 2048);
        if (first.empty())
            first = b.data[0];
        EXPECT_EQ(b.data[0], first) << "waveform " << int(w);
    }
    EXPECT_EQ(peak(first), 4080);
    EXPECT_EQ(*std::min_element(first.begin(), first.end()), -4088);
}

TEST(OplRender, FullLevelPeaksAndClamp)
{
    struct Case {
        unsigned channels;
        float dacMode;
        int32_t max;
    };
    for (const Case& c : {Case {1, 2, 4084}, Case {1, 0, 4080}, Case {9, 2, 32767}, Case {9, 0, 32704}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " carriers, dacMode " << c.dacMode);
        auto emu = make(kYM3812);
        emu->setParam(11, c.dacMode);
        for (unsigned ch = 0; ch < c.channels; ++ch)
            fullLevelCarrier(*emu, ch);
        EXPECT_EQ(peak(chiptest::render(*emu, 2048).data[0]), c.max);
    }
}

TEST(OplRender, QuantisationPerDacMode)
{
    // Nine carriers in phase sweep every magnitude up to the clamp; each mode must
    // equal its rule applied to the unquantised output.
    enum Rule { None, F, G };
    struct Case {
        int32_t variant;
        float dacMode;
        Rule rule;
    };
    const Case cases[] = {
        {kYM3812, 0, F}, {kYM3812, 1, G}, {kYM3812, 3, F}, {kYM3812, 7, None}, {kYM3812, -1, None},
        {kYMF262, 0, None}, {kYMF262, 1, G}, {kYMF262, 3, F}, {kYMF262, 2, None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << variantName(c.variant) << " dacMode " << c.dacMode);
        auto ref = make(c.variant);
        auto emu = make(c.variant);
        ref->setParam(11, 2.0f);
        emu->setParam(11, c.dacMode);
        for (auto* e : {ref.get(), emu.get()})
            for (unsigned ch = 0; ch < 9; ++ch)
                fullLevelCarrier(*e, ch);
        const Buffers r = chiptest::render(*ref, 2048);
        const Buffers q = chiptest::render(*emu, 2048);
        ASSERT_EQ(absPeak(r.data[0]), 32768);
        for (size_t o = 0; o < (c.variant == kYMF262 ? 2u : 1u); ++o) {
            for (size_t j = 0; j < 2048; ++j) {
                const int32_t v = r.data[o][j];
                const int32_t expected = c.rule == F ? ruleF(v) : c.rule == G ? ruleG(v) : v;
                ASSERT_EQ(q.data[o][j], expected) << "frame " << j << " output " << o;
            }
        }
    }
}

TEST(OplRender, RenderInt16)
{
    auto opl2 = make(kYM3812);
    std::vector<int16_t> a(500, 0), b(500, 0);
    opl2->renderInt16(a.data(), nullptr, a.size());
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](int16_t s) { return s == 2048; }));
    auto opl3 = make(kYMF262);
    opl3->renderInt16(a.data(), b.data(), a.size());
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](int16_t s) { return s == 2048; }));
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](int16_t s) { return s == 2048; }));

    // 12 bits of the clamped sum; the quantisation option does not apply.
    for (int32_t v : {kYM3812, kYMF262}) {
        SCOPED_TRACE(variantName(v));
        auto ref = make(v);
        auto emu = make(v);
        ref->setParam(11, 2.0f);
        emu->setParam(11, 3.0f);
        for (auto* e : {ref.get(), emu.get()})
            for (unsigned ch = 0; ch < 9; ch += 4)
                fullLevelCarrier(*e, ch);
        const Buffers r = chiptest::render(*ref, 1500);
        std::vector<int16_t> l(1500), rr(1500);
        emu->renderInt16(l.data(), rr.data(), l.size());
        for (size_t j = 0; j < l.size(); ++j) {
            ASSERT_EQ(l[j], (r.data[0][j] + 32768) >> 4) << j;
            if (v == kYMF262) {
                ASSERT_EQ(rr[j], (r.data[1][j] + 32768) >> 4) << j;
            }
        }
    }
}

TEST(OplRender, OutputMasksWithNew)
{
    struct Case {
        uint8_t c0;
        bool left, right;
    };
    for (const Case& c : {Case {0x10, true, false}, Case {0x20, false, true}, Case {0x30, true, true},
                          Case {0x00, false, false}, Case {0xC0, false, false}}) {
        SCOPED_TRACE(testing::Message() << "C0 = " << int(c.c0));
        auto emu = make(kYMF262);
        write(*emu, {{0x05, 1, 1}, {0xC0, c.c0, 0}});
        fullLevelCarrier(*emu, 0);
        Buffers b(2048, 0);
        b.data[2].assign(2048, 5);
        b.data[3].assign(2048, 5);
        emu->render(b.ptr, 2048);
        EXPECT_EQ(absPeak(b.data[0]) > 4000, c.left);
        EXPECT_EQ(absPeak(b.data[1]) > 4000, c.right);
        EXPECT_EQ(absPeak(b.data[0]) == 0, !c.left);
        EXPECT_EQ(b.data[2], std::vector<int32_t>(2048, 5));  // outputs 2 and 3 are never stored
        EXPECT_EQ(b.data[3], std::vector<int32_t>(2048, 5));
    }
}

TEST(OplRender, SlowestReleaseMovesOneUnitPer4096Frames)
{
    for (int32_t v : {kYM3812, kYMF262}) {
        SCOPED_TRACE(variantName(v));
        auto emu = make(v);
        // Carrier of channel 0 with RR 1 at block 0 (key scale 0: rate 4).
        chiptest::write(*emu, {{0x23, 0x21}, {0x63, 0xF0}, {0x83, 0x01}, {0xA0, 0x80}, {0xB0, 0x20}});
        chiptest::render(*emu, 8);
        ASSERT_EQ(emu->op(3).envelope, 0);
        chiptest::write(*emu, {{0xB0, 0x00}});
        std::vector<size_t> moves;
        int32_t last = 0;
        for (size_t j = 0; j < 3 * 4096; ++j) {
            chiptest::render(*emu, 1);
            const int32_t e = emu->op(3).envelope;
            if (e != last) {
                EXPECT_EQ(e, last + 1);
                moves.push_back(j);
                last = e;
            }
        }
        ASSERT_EQ(moves.size(), 3u);
        EXPECT_EQ(moves[1] - moves[0], 4096u);
        EXPECT_EQ(moves[2] - moves[1], 4096u);
    }
}

TEST(OplRender, SilentOperatorOutputPerPipeline)
{
    // An unkeyed carrier (envelope 511) walking through the sine: the YM3812 rule
    // makes it 0; elsewhere the negative half still gives -1.
    struct Case {
        int32_t variant;
        bool minusOne;
    };
    for (const Case& c : {Case {kYM3812, false}, Case {kYM3526, true}, Case {kYMF262, true}}) {
        SCOPED_TRACE(variantName(c.variant));
        auto emu = make(c.variant);
        emu->setParam(11, 2.0f);
        fullLevelCarrier(*emu, 0, 0, false);
        const Buffers b = chiptest::render(*emu, 2048);
        const auto n = std::count(b.data[0].begin(), b.data[0].end(), -1);
        EXPECT_EQ(std::count(b.data[0].begin(), b.data[0].end(), 0) + n, 2048);
        if (c.minusOne)
            EXPECT_NEAR(static_cast<double>(n), 1024.0, 4.0);
        else
            EXPECT_EQ(n, 0);
    }
}

TEST(OplRender, BassDrumTiming)
{
    // The same carrier as a melodic channel 6 and as the bass drum: the drum is twice
    // as loud and, on the YM3526/YM3812, one frame late.
    for (int32_t v : {kYM3812, kYMF262}) {
        SCOPED_TRACE(variantName(v));
        auto melodic = make(v);
        auto drum = make(v);
        drum->setParam(6, 1.0f);  // muting channel 6 does not silence the drum
        for (auto* e : {melodic.get(), drum.get()}) {
            e->setParam(11, 2.0f);
            fullLevelCarrier(*e, 6, 0, e == melodic.get());
        }
        write(*drum, {{0xBD, 0x30, 0}});
        const Buffers m = chiptest::render(*melodic, 1500);
        const Buffers d = chiptest::render(*drum, 1500);
        const size_t delay = v == kYMF262 ? 0 : 1;
        if (delay) {
            EXPECT_EQ(d.data[0][0], 0);
        }
        for (size_t j = delay; j < 1500; ++j)
            ASSERT_EQ(d.data[0][j], 2 * m.data[0][j - delay]) << j;
        EXPECT_GT(peak(d.data[0]), 8000);
    }

    // The held value does not survive a reset.
    auto emu = make(kYM3812);
    fullLevelCarrier(*emu, 6, 0, false);
    write(*emu, {{0xBD, 0x30, 0}});
    chiptest::render(*emu, 1100);
    ASSERT_NE(emu->channel(6).heldOutput, 0);
    emu->reset();
    fullLevelCarrier(*emu, 6, 0, false);
    write(*emu, {{0xBD, 0x30, 0}});
    EXPECT_EQ(chiptest::render(*emu, 1).data[0][0], 0);
}

TEST(OplRender, HiHatFollowsThePreviousCymbalIndex)
{
    // Hi-hat at phase 0, cymbal index +8 per frame from its key-on. With the hi-hat
    // index 0 the hi-hat's sign is negative exactly when bit 3 or 5 of the cymbal
    // index it sees is set. Both chips see the cymbal index of the previous frame;
    // the YM3812's index is the phase before the step, the YMF262's after it.
    for (int32_t v : {kYM3812, kYMF262}) {
        SCOPED_TRACE(variantName(v));
        auto emu = make(v);
        emu->setParam(11, 2.0f);
        chiptest::write(*emu, {{0x31, 0x21}, {0x51, 0x00}, {0x71, 0xF0}, {0x91, 0x00},  // hi-hat: loud
                               {0x35, 0x21}, {0x55, 0x3F}, {0x75, 0x00},                // cymbal: silent
                               {0x34, 0x21}, {0x54, 0x3F}, {0x74, 0x00},                // snare: silent
                               {0x32, 0x21}, {0x52, 0x3F}, {0x72, 0x00},                // tom: silent
                               {0xA8, 0x00}, {0xB8, 0x12}, {0xBD, 0x23}});              // cymbal fnum 512 block 4
        const Buffers b = chiptest::render(*emu, 64);
        for (size_t j = 2; j < 64; ++j) {
            const unsigned seen = static_cast<unsigned>(8 * (v == kYMF262 ? j : j - 1)) & 0x3FF;
            const bool negative = ((seen >> 3) & 1) || ((seen >> 5) & 1);
            EXPECT_EQ(b.data[0][j] < -1000, negative) << "frame " << j << ": " << b.data[0][j];
            EXPECT_EQ(b.data[0][j] > 1000, !negative) << "frame " << j << ": " << b.data[0][j];
        }
    }
}

TEST(OplRender, CompositeSineKeysEveryFourthFrame)
{
    auto emu = make(kYM3812);
    for (unsigned c = 0; c < 9; ++c) {
        fullLevelCarrier(*emu, c, 0, false);
        const uint16_t carrierSlot = static_cast<uint16_t>((c % 3) + 8 * (c / 3) + 3);
        emu->writeRegister(static_cast<uint16_t>(0x80 + carrierSlot), 0x0F, 0);  // RR 15
    }
    write(*emu, {{0x08, 0x80, 0}, {0x02, 0xFF, 0}, {0x04, 0x01, 0}});
    std::set<size_t> keyed;
    for (size_t j = 0; j < 40; ++j) {
        chiptest::render(*emu, 1);
        unsigned count = 0;
        for (unsigned c = 0; c < 9; ++c) {
            const OPLX_Operator& carrier = *emu->channel(c).operators[1];
            EXPECT_EQ(carrier.egKey, 0) << "key left on after frame " << j;
            count += carrier.envelope == 0;
        }
        EXPECT_TRUE(count == 0 || count == 9) << "frame " << j;
        if (count == 9)
            keyed.insert(j);
    }
    // Keyed at the start, then at every timer overflow: once every four frames.
    std::set<size_t> expected = {0};
    for (size_t j = 3; j < 40; j += 4)
        expected.insert(j);
    EXPECT_EQ(keyed, expected);
}

TEST(OplRender, FourOperatorRouting)
{
    // Pair 0+3 with the primary on the left output and the secondary on the right;
    // one operator at a time is audible (AR 15), the others never start (AR 0).
    // Expected per mode (2 x primary connection + secondary connection) and operator
    // O1-O4: which of the two sums carries it.
    struct Case {
        int mode;
        const char* left;   // operators heard on the primary's output
        const char* right;  // and on the secondary's
    };
    const Case cases[] = {{0, "", "4"}, {1, "2", "4"}, {2, "1", "4"}, {3, "1", "34"}};
    const uint16_t slots[4] = {0, 3, 8, 11};  // O1, O2 (channel 0), O3, O4 (channel 3)
    for (const Case& c : cases) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " O" << k + 1);
            auto emu = make(kYMF262);
            write(*emu, {{0x05, 1, 1}, {0x04, 0x01, 1}, {0xC0, static_cast<uint8_t>(0x10 | (c.mode >> 1)), 0},
                         {0xC3, static_cast<uint8_t>(0x20 | (c.mode & 1)), 0}});
            for (int o = 0; o < 4; ++o)
                chiptest::write(*emu, {{static_cast<uint16_t>(0x20 + slots[o]), 0x21},
                                       {static_cast<uint16_t>(0x40 + slots[o]), 0x00},
                                       {static_cast<uint16_t>(0x60 + slots[o]), o == k ? 0xF0 : 0x00}});
            chiptest::write(*emu, {{0xA0, 0x44}, {0xB0, 0x32}});
            const Buffers b = chiptest::render(*emu, 2000);
            const char digit = static_cast<char>('1' + k);
            EXPECT_EQ(absPeak(b.data[0]) > 1000, std::string(c.left).find(digit) != std::string::npos);
            EXPECT_EQ(absPeak(b.data[1]) > 1000, std::string(c.right).find(digit) != std::string::npos);
            EXPECT_LE(std::min(absPeak(b.data[0]), absPeak(b.data[1])), 4);  // one side is silent
        }
    }
}

} // namespace
