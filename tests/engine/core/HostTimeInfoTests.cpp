#include "FrameAdapter.h"
#include "HostTimeInfo.h"

#include <LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {
HostTimeInfo playing()
{
    HostTimeInfo t;
    t.playing = 1;
    t.sampleRate = 48000.0;
    t.tempo = 120.0;
    t.ppqPosition = 3.5;
    return t;
}
} // namespace

TEST(HostTimeInfo, NonFiniteFieldsAreInvalid)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        void (*spoil)(HostTimeInfo&, double);
        double value;
        int code;
    };
    const Case cases[] = {
        {"rate nan", [](HostTimeInfo& t, double v) { t.sampleRate = v; }, nan, 1},
        {"rate inf", [](HostTimeInfo& t, double v) { t.sampleRate = v; }, inf, 1},
        {"tempo nan", [](HostTimeInfo& t, double v) { t.tempo = v; }, nan, 3},
        {"tempo inf", [](HostTimeInfo& t, double v) { t.tempo = v; }, inf, 3},
        {"position nan", [](HostTimeInfo& t, double v) { t.ppqPosition = v; }, nan, 7},
        {"position inf", [](HostTimeInfo& t, double v) { t.ppqPosition = v; }, inf, 7},
        {"bar start nan", [](HostTimeInfo& t, double v) { t.barStartPosition = v; }, nan, 7},
        {"loop end nan", [](HostTimeInfo& t, double v) { t.loopActive = 1; t.loopEnd = v; t.ppqPosition = 0.5; }, nan, 9},
        {"loop start -inf", [](HostTimeInfo& t, double v) { t.loopActive = 1; t.loopEnd = 8; t.loopStart = v; t.ppqPosition = 0.5; }, -inf, 10},
    };
    for (const Case& c : cases) {
        HostTimeInfo t = playing();
        t.barLength = 4.0;
        c.spoil(t, c.value);
        EXPECT_EQ(t.validate(), c.code) << c.name;
        HostTimeInfo u = playing();
        c.spoil(u, c.value);
        EXPECT_FALSE(u.update(480, nullptr, 1, c.name[0] == 'r' ? c.value : 48000.0)) << c.name;
    }
}

TEST(HostTimeInfo, FarPositionsAndStoppedRecordsStayBounded)
{
    // A position far from its bar start is folded in one step, not bar by bar.
    HostTimeInfo t = playing();
    t.ppqPosition = 4.0e12 + 1.0;
    t.barStartPosition = 4.0e12;
    ASSERT_TRUE(t.update(480, nullptr, 0, 48000.0));
    EXPECT_EQ(t.samplesToNextBar, 72000); // 3 quarter notes at 120 bpm
    EXPECT_EQ(samplesToNextBar(120.0, 1.0e15 + 1.0, 0.0, 4, 4, 48000.0).frames, 72000);

    // Stopped with no tempo or rate: valid, but nothing to count toward.
    HostTimeInfo stopped;
    stopped.tempo = 0.0;
    EXPECT_TRUE(stopped.update(480, nullptr, 0, 0.0));
    EXPECT_EQ(stopped.samplesToNextBar, 0);
    EXPECT_EQ(stopped.blockAdvance, 0.0);
    EXPECT_EQ(samplesToNextBar(0.0, 1.0, 0.0, 4, 4, 48000.0).frames, 0);
}

TEST(FrameAdapter, TwoFrameBlockRendersNothingAndPlaysTheFifo)
{
    tessiv::test::LogCapture log;
    tessiv::Vexa::FrameAdapter adapter;
    adapter.reset(1);
    EXPECT_EQ(adapter.adapt(2), 0);
    EXPECT_TRUE(adapter.adapting());
    const float hostIn[2] = {0.5f, 0.75f};
    const float* hostInputs[1] = {hostIn};
    float engineIn[4] = {9, 9, 9, 9};
    float* engineInputs[1] = {engineIn};
    adapter.adaptInputs(hostInputs, engineInputs, 1, 2);
    EXPECT_EQ(engineIn[0], 9.0f) << "nothing rendered, nothing copied";
    float hostOut[2] = {7, 7};
    float* hostOutputs[1] = {hostOut};
    const float engineOut[4] = {1, 1, 1, 1};
    const float* engineOutputs[1] = {engineOut};
    adapter.adaptOutputs(hostOutputs, engineOutputs, 1, 2);
    EXPECT_EQ(hostOut[0], 0.0f);
    EXPECT_EQ(hostOut[1], 0.0f);

    // The next two frames complete a group of four: both held inputs come first.
    EXPECT_EQ(adapter.adapt(2), 4);
    const float next[2] = {0.25f, 0.125f};
    hostInputs[0] = next;
    adapter.adaptInputs(hostInputs, engineInputs, 1, 2);
    EXPECT_EQ(engineIn[0], 0.5f);
    EXPECT_EQ(engineIn[1], 0.75f);
    EXPECT_EQ(engineIn[2], 0.25f);
    EXPECT_EQ(engineIn[3], 0.125f);
    EXPECT_EQ(log.count(" buffer adapting! remIns: 2 bs:2"), 1);
}

// The resting engine's shortcut: the host hears what a rendered silence would give,
// the held frames of sound first, and the FIFOs end where the render leaves them.
TEST(FrameAdapter, SilenceSoundsAsARenderedSilence)
{
    tessiv::test::LogCapture log;
    for (const bool reset : {true, false}) {
        tessiv::Vexa::FrameAdapter rendered, silent;
        if (reset) {
            rendered.reset(2);
            silent.reset(2);
        }
        // Sound, then silence, then sound again: each block's size and whether it is silent.
        const std::pair<int32_t, bool> blocks[] = {{5, false}, {7, false}, {3, true}, {256, true},
                                                   {1, true}, {6, false}, {2, true},  {9, false}};
        float value = 1.0f;
        for (const auto& [frames, quiet] : blocks) {
            SCOPED_TRACE(testing::Message() << "reset " << reset << " block " << frames);
            std::vector<float> engine[2], outA[2], outB[2];
            const int32_t r = rendered.adapt(frames);
            ASSERT_EQ(silent.adapt(frames), r);
            for (int c = 0; c < 2; ++c) {
                engine[c].resize(512); // an engine buffer holds a whole host block
                for (float& s : engine[c])
                    s = quiet ? 0.0f : (value += 1.0f);
                outA[c].assign(size_t(frames), -1.0f);
                outB[c].assign(size_t(frames), -2.0f);
            }
            const float* engineOutputs[2] = {engine[0].data(), engine[1].data()};
            float* a[2] = {outA[0].data(), outA[1].data()};
            float* b[2] = {outB[0].data(), outB[1].data()};
            rendered.adaptOutputs(a, engineOutputs, 2, frames);
            if (quiet)
                silent.adaptSilence(b, 2, frames);
            else
                silent.adaptOutputs(b, engineOutputs, 2, frames);
            EXPECT_EQ(outA[0], outB[0]);
            EXPECT_EQ(outA[1], outB[1]);
        }
    }
}

// The quiet block's condition: when the adapter says a silent block of that size
// passes, skipping the block altogether (the host's silence alone) leaves the next
// blocks sounding as after the skipped one.
TEST(FrameAdapter, APassingSilenceChangesNothing)
{
    tessiv::Vexa::FrameAdapter adapter;
    adapter.reset(2);
    EXPECT_TRUE(adapter.passesSilence(2, 128)) << "three zeros held after a reset";
    EXPECT_FALSE(adapter.passesSilence(2, 126)) << "would change the carry";
    // Sound in the frames held back, then the blocks that play it out.
    const std::pair<int32_t, bool> blocks[] = {{128, false}, {6, true}, {128, true}, {2, true}, {128, true},
                                               {128, true},  {7, false}, {128, true}, {1, true}, {128, true}};
    float value = 0.5f;
    for (const auto& [frames, quiet] : blocks) {
        SCOPED_TRACE(testing::Message() << "block " << frames);
        const bool passes = adapter.passesSilence(2, 128);
        tessiv::Vexa::FrameAdapter skipped = adapter;
        if (passes) {
            // The skipped block's silence: only zeros, and the state it leaves is the one before.
            std::vector<float> out[2] = {std::vector<float>(128, -1.0f), std::vector<float>(128, -1.0f)};
            float* outputs[2] = {out[0].data(), out[1].data()};
            skipped.adapt(128);
            skipped.adaptSilence(outputs, 2, 128);
            for (const auto& channel : out)
                for (const float s : channel)
                    ASSERT_EQ(s, 0.0f);
        }
        std::vector<float> engine(512), outA[2], outB[2];
        for (float& s : engine)
            s = quiet ? 0.0f : (value += 0.25f);
        const float* engineOutputs[2] = {engine.data(), engine.data()};
        for (int c = 0; c < 2; ++c) {
            outA[c].assign(size_t(frames), -1.0f);
            outB[c].assign(size_t(frames), -2.0f);
        }
        float* a[2] = {outA[0].data(), outA[1].data()};
        float* b[2] = {outB[0].data(), outB[1].data()};
        adapter.adapt(frames);
        adapter.adaptOutputs(a, engineOutputs, 2, frames);
        skipped.adapt(frames);
        skipped.adaptOutputs(b, engineOutputs, 2, frames);
        EXPECT_EQ(outA[0], outB[0]);
        EXPECT_EQ(outA[1], outB[1]);
        if (frames == 128 && quiet) {
            EXPECT_EQ(adapter.passesSilence(2, 128), adapter.carry() == 0) << "a silent block leaves only silence held";
        }
    }
}
