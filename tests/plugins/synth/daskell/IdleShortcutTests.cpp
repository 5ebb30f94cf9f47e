// Silence that is not computed must sound exactly like silence that is: a scripted
// performance rendered with the idle shortcut off and on gives the same bits, and the
// shortcut really parks the silent channels. The resampler's parking is also held to
// plain conversion on its own, through irregular calls.
#include "AllocationCounter.h"
#include "ChipWrapRig.h"
#include "RateProvider.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace tessiv::Vexa;

constexpr int32_t kMaxBlock = 512;
constexpr int kOutputs = 4;

struct Cue {
    double seconds;
    uint32_t type; // 0xB0 numbered value, else a MIDI status
    int32_t number;
    float value;
};

PluginEvent toEvent(const Cue& c, int32_t offset)
{
    PluginEvent e{};
    e.type = c.type;
    e.number = c.number;
    e.value = c.value;
    e.sampleOffset = offset;
    return e;
}

// Flush-to-zero and denormals-are-zero, as the engine sets them around processing.
struct HostFloatMode {
    unsigned saved = _mm_getcsr();
    HostFloatMode() { _mm_setcsr(saved | 0x8040); }
    ~HostFloatMode() { _mm_setcsr(saved); }
};

// Engine rate and the cycle of block sizes the engine asks for.
struct Host {
    int32_t rate;
    std::vector<int32_t> blocks;
};

struct Player {
    Player(bool shortcut, const Host& h) : rate(h.rate), sizes(h.blocks)
    {
        plugin = daskell_rig::startChipWrap(host, rate, kMaxBlock, shortcut);
        in = std::make_unique<PluginEventBlock>();
        out = std::make_unique<PluginEventBlock>();
    }

    // Renders the cues over `seconds` in blocks of varying size; returns the four
    // channels one after another. parkedAt: the channels parked at that second;
    // allocations: heap allocations made during the process calls.
    std::vector<float> render(const std::vector<Cue>& cues, double seconds, double probeAt = -1.0,
                              std::array<bool, kOutputs>* parkedAt = nullptr, uint64_t* allocations = nullptr)
    {
        const int64_t total = int64_t(seconds * rate);
        std::vector<float> all(size_t(total) * kOutputs, 0.0f);
        std::array<std::vector<float>, kOutputs> buffers;
        std::array<float*, kOutputs> channels{};
        for (int c = 0; c < kOutputs; ++c) {
            buffers[c].assign(kMaxBlock, 0.0f);
            channels[c] = buffers[c].data();
        }
        size_t next = 0, block = 0;
        tessiv::test::AllocationCounter news;
        for (int64_t start = 0; start < total; ++block) {
            const int32_t frames = int32_t(std::min<int64_t>(sizes[block % sizes.size()], total - start));
            in->count = 0;
            for (; next < cues.size() && int64_t(cues[next].seconds * rate) < start + frames; ++next) {
                const int64_t at = std::max<int64_t>(int64_t(cues[next].seconds * rate), start);
                in->events[in->count++] = toEvent(cues[next], int32_t(at - start));
            }
            PluginHandle* h = plugin->handle();
            h->process(h, channels.data(), frames, in.get(), out.get(), nullptr);
            for (int c = 0; c < kOutputs; ++c)
                std::memcpy(&all[size_t(c) * total + size_t(start)], channels[c], sizeof(float) * frames);
            if (parkedAt && start <= int64_t(probeAt * rate) && int64_t(probeAt * rate) < start + frames)
                for (int c = 0; c < kOutputs; ++c)
                    (*parkedAt)[c] = plugin->provider()->channelParked(c);
            start += frames;
        }
        if (allocations)
            *allocations = news.count();
        return all;
    }

    const int32_t rate;
    const std::vector<int32_t> sizes;
    PluginHostCallback host{&daskell_rig::hostCallback, nullptr};
    std::unique_ptr<rira::ChipWrap> plugin;
    std::unique_ptr<PluginEventBlock> in;
    std::unique_ptr<PluginEventBlock> out;
};

std::vector<Cue> performance()
{
    std::vector<Cue> cues;
    // The drum layers (2-6) on keys 35-50, then a chord with drums.
    cues.push_back({0.0, 0xB0, 768 + 64, 0.0f});
    for (int layer = 2; layer < 7; ++layer) {
        cues.push_back({0.0, 0xB0, 512 + 16 * layer + 0, 1.0f});
        cues.push_back({0.0, 0xB0, 512 + 16 * layer + 2, 35.0f});
        cues.push_back({0.0, 0xB0, 512 + 16 * layer + 3, 50.0f});
    }
    for (int key : {60, 64, 67, 71})
        cues.push_back({0.01, 0x90, key, 0.8f});
    cues.push_back({0.5, 0x90, 36, 1.0f});
    cues.push_back({0.6, 0x80, 36, 0.0f});
    cues.push_back({0.75, 0x90, 38, 1.0f});
    cues.push_back({0.8, 0x80, 38, 0.0f});
    cues.push_back({1.0, 0xB0, 796, 5.0f});      // L01 instrument
    cues.push_back({1.1, 0xB0, 256 + 2, 9000.0f}); // low-pass cutoff
    cues.push_back({1.2, 0xB0, 128, 0.3f});      // pitch bend
    for (int key : {60, 64, 67, 71})
        cues.push_back({1.5, 0x80, key, 0.0f}); // the long release tail
    cues.push_back({2.0, 0xC0, 3, 0.0f});       // program change
    cues.push_back({2.2, 0xB0, 128, 0.0f});
    // More than 3 s of silence, then a new note, a high-pass change and a drum.
    cues.push_back({6.5, 0x90, 72, 0.9f});
    cues.push_back({7.0, 0xB0, 256 + 1, 20.0f});
    cues.push_back({7.4, 0x90, 36, 1.0f});
    cues.push_back({7.5, 0x80, 36, 0.0f});
    cues.push_back({8.0, 0x80, 72, 0.0f});
    return cues;
}

double peakBetween(const std::vector<float>& all, int64_t total, int32_t rate, double from, double to)
{
    double peak = 0.0;
    for (int c = 0; c < kOutputs; ++c)
        for (int64_t f = int64_t(from * rate); f < int64_t(to * rate); ++f)
            peak = std::max(peak, double(std::fabs(all[size_t(c) * total + size_t(f)])));
    return peak;
}

class IdleShortcutPerformance : public testing::TestWithParam<Host> {};

TEST_P(IdleShortcutPerformance, RendersBitIdenticalWithAndWithout)
{
    HostFloatMode mode;
    const int32_t rate = GetParam().rate;
    const std::vector<Cue> cues = performance();
    constexpr double kSeconds = 10.0;
    const int64_t total = int64_t(kSeconds * rate);

    Player plain(false, GetParam());
    const std::vector<float> reference = plain.render(cues, kSeconds);
    Player quick(true, GetParam());
    std::array<bool, kOutputs> parked{};
    uint64_t allocations = 1;
    const std::vector<float> shortcut = quick.render(cues, kSeconds, 6.0, &parked, &allocations);
    EXPECT_EQ(allocations, 0u) << "parking, rejoining and spreading must not allocate";

    // The script sounds, falls silent and sounds again, so both paths are exercised.
    EXPECT_GT(peakBetween(reference, total, rate, 0.1, 1.5), 1e-3);
    EXPECT_EQ(peakBetween(reference, total, rate, 5.5, 6.5), 0.0);
    EXPECT_GT(peakBetween(reference, total, rate, 6.6, 8.0), 1e-3);
    for (int c = 0; c < kOutputs; ++c)
        EXPECT_TRUE(parked[c]) << "channel " << c << " still converted in the silence";
    EXPECT_TRUE(quick.plugin->provider()->followsPosition());

    ASSERT_EQ(reference.size(), shortcut.size());
    int64_t firstDifference = -1;
    for (size_t i = 0; i < reference.size() && firstDifference < 0; ++i)
        if (std::memcmp(&reference[i], &shortcut[i], sizeof(float)) != 0)
            firstDifference = int64_t(i);
    EXPECT_EQ(firstDifference, -1) << "channel " << firstDifference / total << ", frame "
                                   << firstDifference % total;
}

// The resampler reads its input in pieces, so how much of a call's input it takes
// depends on the call sizes: uneven blocks at 44.1 kHz show it.
INSTANTIATE_TEST_SUITE_P(Hosts, IdleShortcutPerformance,
                         testing::Values(Host{48000, {256, 97, 512, 33, 256, 1}}, Host{44100, {512, 64, 300}}));

// The resampler alone: bursts of noise between silences of every length, fed in
// irregular calls, convert to the same bits with parking as without.
TEST(IdleShortcut, ParkedConversionRejoinsInStep)
{
    struct SetUp {
        uint32_t in, out;
        int quality;
    };
    for (const SetUp& s : {SetUp{894886, 48000, 0}, SetUp{894886, 44100, 3}, SetUp{894886, 44100, 0}, SetUp{49716, 96000, 2}}) {
        SCOPED_TRACE(testing::Message() << s.in << " -> " << s.out << " q" << s.quality);
        SpeexProvider plain, parked;
        plain.setIdleSkipping(false);
        ASSERT_TRUE(plain.configure(2, s.in, s.out, s.quality, true));
        ASSERT_TRUE(parked.configure(2, s.in, s.out, s.quality, true));

        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<float> input[2], a[2], b[2];
        bool sawParked = false;
        for (int round = 0; round < 60; ++round) {
            // Channel 0 sounds in some rounds, channel 1 in others; silences vary.
            const uint64_t outFrames = 1 + rng() % 700;
            uint64_t need = plain.inputFramesFor(outFrames) + rng() % 3;
            for (int c = 0; c < 2; ++c) {
                const bool sound = (rng() % 4) == 0 && ((round + c) % 3 != 0);
                input[c].assign(need, 0.0f);
                if (sound)
                    for (uint64_t i = need / 3; i < need / 2; ++i)
                        input[c][i] = noise(rng);
                a[c].assign(outFrames, 1.0f);
                b[c].assign(outFrames, 2.0f);
            }
            const float* in[2] = {input[0].data(), input[1].data()};
            float* outA[2] = {a[0].data(), a[1].data()};
            float* outB[2] = {b[0].data(), b[1].data()};
            uint64_t inA = need, producedA = outFrames, inB = need, producedB = outFrames;
            plain.process(in, outA, inA, producedA);
            parked.process(in, outB, inB, producedB);
            ASSERT_EQ(inA, inB) << "round " << round;
            ASSERT_EQ(producedA, producedB) << "round " << round;
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(0, std::memcmp(a[c].data(), b[c].data(), sizeof(float) * producedA))
                    << "round " << round << " channel " << c;
            sawParked = sawParked || parked.channelParked(0) || parked.channelParked(1);
        }
        EXPECT_TRUE(sawParked);
        EXPECT_TRUE(parked.followsPosition());
    }
}

// One chip-rate channel converted to 48 kHz in 256-frame calls, with parking and
// without; every call must give the same bits.
struct PlainAndParked {
    void setUp()
    {
        plain.setIdleSkipping(false);
        ASSERT_TRUE(plain.configure(1, 894886, 48000, 0, true));
        ASSERT_TRUE(parked.configure(1, 894886, 48000, 0, true));
        input.reserve(8192);  // one buffer throughout
    }
    uint64_t need() { return plain.inputFramesFor(256); }
    // Converts `input` through both.
    void call()
    {
        const float* in[1] = {input.data()};
        float* outA[1] = {a.data()};
        float* outB[1] = {b.data()};
        const uint64_t n = input.size();
        uint64_t inA = n, madeA = 256, inB = n, madeB = 256;
        plain.process(in, outA, inA, madeA);
        parked.process(in, outB, inB, madeB);
        ASSERT_EQ(inA, inB);
        ASSERT_EQ(madeA, madeB);
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * madeA));
    }

    SpeexProvider plain, parked;
    std::vector<float> input, a = std::vector<float>(256), b = std::vector<float>(256);
};

// A caller's silence mark spares the look only at the samples it covers and only in
// the next call: sound before or after the marked stretch, or under a mark left from
// an earlier call in the same buffer, still converts as without parking.
TEST(IdleShortcut, SilenceMarksCoverOnlyTheirStretchForOneCall)
{
    PlainAndParked c;
    ASSERT_NO_FATAL_FAILURE(c.setUp());
    std::vector<float>& input = c.input;
    SpeexProvider& parked = c.parked;
    std::mt19937 rng(5);
    uint64_t markedFrom = 0, markedTo = 0;
    bool sawParked = false, sawStale = false;
    for (int round = 0; round < 400; ++round) {
        const uint64_t n = c.need();
        input.assign(n, 0.0f);
        // Marks mostly run to the end of the input, as the plug-in's do.
        const uint64_t from = rng() % n, to = rng() % 4 ? n : from + rng() % (n - from + 1);
        const uint32_t kind = rng() % 5;  // 0 silent, 1 sound before, 2 after, 3 under the last mark, 4 none
        if (kind == 1 && from > 0)
            input[rng() % from] = 0.25f;
        if (kind == 2 && to < n)
            input[to + rng() % (n - to)] = -0.25f;
        if (kind == 3 && markedTo > markedFrom && markedTo <= n) {
            input[markedFrom + rng() % (markedTo - markedFrom)] = 0.5f;
            sawStale = true;
        }
        markedFrom = markedTo = 0;
        if (kind < 3) {
            parked.markSilent(0, input.data() + from, to - from);
            markedFrom = from;
            markedTo = to;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " kind " << kind);
        ASSERT_NO_FATAL_FAILURE(c.call());
        sawParked = sawParked || parked.channelParked(0);
    }
    EXPECT_TRUE(sawParked);
    EXPECT_TRUE(sawStale);
    EXPECT_TRUE(parked.followsPosition());
}

// A note after silence must not cost a long stretch of conversion in one call: the
// spare channels keep some silent channel near every phase.
TEST(IdleShortcut, RejoinsStayShortAfterLongSilences)
{
    PlainAndParked c;
    ASSERT_NO_FATAL_FAILURE(c.setUp());
    std::vector<float>& input = c.input;
    SpeexProvider& parked = c.parked;
    std::mt19937 rng(11);
    uint64_t longest = 0;
    int rejoins = 0;
    auto note = [&](bool sound) {
        input.assign(c.need(), 0.0f);
        if (sound)
            input[input.size() / 2] = 0.5f;
        const bool wasParked = parked.channelParked(0);
        ASSERT_NO_FATAL_FAILURE(c.call());
        if (sound && wasParked && rejoins++ > 0) // the first comes before the spares spread
            longest = std::max(longest, parked.lastRejoinFrames());
    };
    for (int k = 0; k < 12; ++k) {
        ASSERT_NO_FATAL_FAILURE(note(true));
        const int silence = 200 + int(rng() % 900); // about 1 to 6 s of 256-frame calls
        for (int i = 0; i < silence; ++i)
            ASSERT_NO_FATAL_FAILURE(note(false));
    }
    EXPECT_GT(rejoins, 10);
    EXPECT_LE(longest, parked.phaseCycle() / 3);
}

} // namespace
