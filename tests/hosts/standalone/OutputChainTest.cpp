// The output chain: gain ramps, the delay line, the level meter, the offline
// auto-stop of the recorder and start/stop cycles against a block thread.
#include "WavRead.h"

#include <AudioStatKeeper.h>
#include <Module.h>
#include <StereoDelayModule.h>
#include <StereoFileOutputModule.h>
#include <StereoGainModule.h>
#include <audiofile/Streamer.h>

#include <TestEnv.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cmath>
#include <thread>
#include <vector>

using namespace tessiv;

namespace {

// Feeds known blocks to the output modules and the level meter and compares the results with
// values worked out from the input. Block owns two channel buffers and hands them out as the array
// of channel pointers that process takes. Gain, delay, meter and recorder carry state from one
// call to the next, so the order and number of calls within a test are part of what it checks. The
// recorder tests write real files and read them back; in the last one a second thread calls
// process while the main thread starts and stops recordings.
struct Block {
    explicit Block(uint32_t n, float l = 0.0f, float r = 0.0f) : left(n, l), right(n, r) {}
    // The pointers are set afresh on each call, so a copied Block hands out its own buffers and
    // not those of the original.
    float** planes()
    {
        p[0] = left.data();
        p[1] = right.data();
        return p;
    }
    std::vector<float> left, right;
    float* p[2];
};

} // namespace

TEST(OutputChainTest, GainRampsOverOneBlock)
{
    DSPInfo info(48000, 512);
    StereoGainModule gain;
    gain.init(nullptr, &info);
    Block in(512, 1.0f, -1.0f), out(512);

    // A new gain starts at 0 and reaches its target over the first block.
    gain.process(in.planes(), out.planes(), 512, false);
    EXPECT_EQ(out.left[0], 0.0f);
    // Halfway through the ramp from 0 to 1: 256/512 is 0.5.
    EXPECT_FLOAT_EQ(out.left[256], 0.5f);
    EXPECT_FLOAT_EQ(out.right[256], -0.5f);
    gain.process(in.planes(), out.planes(), 512, false);
    EXPECT_FLOAT_EQ(out.left[0], 1.0f);
    EXPECT_FLOAT_EQ(out.left[511], 1.0f);

    gain.setGain(0.5f);
    EXPECT_EQ(gain.getGain(), 0.5f);
    gain.process(in.planes(), out.planes(), 512, false);
    EXPECT_EQ(out.left[0], 1.0f);
    // The ramp from 1 to 0.5 falls by 0.5/512 per sample, so the last sample of the block is still
    // one step above 0.5. The target itself is first heard in the next block.
    EXPECT_EQ(out.left[511], 1.0f - 511.0f * (0.5f / 512.0f));
    EXPECT_EQ(out.right[511], -out.left[511]);
    // Accumulating adds the steady 0.5 to what is there.
    gain.process(in.planes(), out.planes(), 512, true);
    for (uint32_t i : {0u, 300u, 511u})
        EXPECT_FLOAT_EQ(out.left[i], 1.0f - float(i) * (0.5f / 512.0f) + 0.5f) << i;

    // A short block leaves the rest of the ramp to the next one.
    gain.setGain(0.0f);
    // Half of the ramp from 0.5 to 0 fits here, so the block ends one step above 0.25.
    gain.process(in.planes(), out.planes(), 256, false);
    EXPECT_FLOAT_EQ(out.left[255], 0.5f - 255.0f * (0.5f / 512.0f));
    gain.process(in.planes(), out.planes(), 512, false);
    // The remaining 0.25 is spread over the full 512 samples of this block, at half the earlier
    // slope, so its last sample is one step of 0.25/512 above 0.
    EXPECT_FLOAT_EQ(out.left[0], 0.25f);
    EXPECT_FLOAT_EQ(out.left[511], 0.25f / 512.0f);
    gain.process(in.planes(), out.planes(), 512, false);
    EXPECT_EQ(out.left[0], 0.0f);
}

TEST(OutputChainTest, DelayLineDelaysBothChannels)
{
    struct Case {
        uint32_t delay;
        uint32_t ring;
    };
    // The ring is the smallest power of two greater than the delay: 5 gives 8, and 8 needs 16
    // because a ring of 8 would be too short by one.
    for (const Case& c : {Case{4, 8}, Case{0, 1}, Case{8, 16}, Case{5, 8}}) {
        DSPInfo info(48000, 16);
        StereoDelayModule delay;
        delay.setDelay(c.delay);
        delay.init(nullptr, &info);
        EXPECT_EQ(delay.ringLength(), c.ring) << c.delay;
        Block in(16), out(16);
        for (uint32_t i = 0; i < 16; ++i) {
            // The input counts up from 1, so each sample is distinct and a 0 in the output can
            // only be the silence before the delayed signal.
            in.left[i] = float(i + 1);
            in.right[i] = -float(i + 1);
        }
        delay.process(in.planes(), out.planes(), 16, false);
        for (uint32_t i = 0; i < 16; ++i) {
            // With a delay of 4, outputs 0 to 3 are silent and output 4 is the first input, 1.
            const float expected = i < c.delay ? 0.0f : float(i + 1 - c.delay);
            EXPECT_EQ(out.left[i], expected) << c.delay << " @" << i;
            EXPECT_EQ(out.right[i], -expected) << c.delay << " @" << i;
        }
        delay.stop();
        delay.process(in.planes(), out.planes(), 16, false);
        // Without the clearing, a delay of 4 would give 13 here, the input from four samples
        // before the end of the last block. A delay of 0 passes the new input straight through,
        // hence 1.
        EXPECT_EQ(out.left[0], c.delay ? 0.0f : 1.0f) << "stop clears the ring";
    }
}

TEST(OutputChainTest, MeterLevelsHoldAndClip)
{
    struct Case {
        const char* name;
        std::vector<float> first;
        bool clip;
        float peak;
    };
    // The peak keeps its sign, and of two samples with equal magnitude the earlier one wins. Max
    // and hold are magnitudes.
    const Case cases[] = {
        {"negative clip", {0.2f, -1.5f, 1.5f}, true, -1.5f},
        {"just under the clip line", {1.0001f, 0.5f}, false, 1.0001f},
        {"first of equal magnitudes", {0.25f, -0.75f, 0.75f}, false, -0.75f},
    };
    for (const Case& c : cases) {
        AudioStatKeeper m;
        m.update(c.first.data(), int32_t(c.first.size()), 48000, 0.01);
        bool clip = false;
        float max = 0, hold = 0, peak = 0;
        ASSERT_TRUE(m.read(clip, max, hold, peak)) << c.name;
        EXPECT_EQ(clip, c.clip) << c.name;
        EXPECT_EQ(peak, c.peak) << c.name;
        EXPECT_EQ(max, std::fabs(c.peak)) << c.name;
        EXPECT_EQ(hold, std::fabs(c.peak)) << c.name;
        // A read uses up what was gathered; with no update in between, the next one reports
        // nothing new.
        EXPECT_FALSE(m.read(clip, max, hold, peak)) << "second read of " << c.name;
    }

    // The level halves in 100 ms of blocks.
    AudioStatKeeper m;
    // 480 samples at 48000 Hz are 10 ms, which matches the 0.01 passed to update.
    std::vector<float> loud(480, 0.0f), quiet(480, 0.0f);
    loud[3] = 1.0f;
    m.update(loud.data(), 480, 48000, 0.01);
    for (int i = 0; i < 10; ++i)
        m.update(quiet.data(), 480, 48000, 0.01);
    bool clip;
    float max, hold, peak;
    ASSERT_TRUE(m.read(clip, max, hold, peak));
    // The level has fallen to 0.5 by now, but a read gives the highest level since the read before
    // it, and that includes the loud block.
    EXPECT_EQ(max, 1.0f);
    m.update(quiet.data(), 480, 48000, 0.01);
    ASSERT_TRUE(m.read(clip, max, hold, peak));
    // The eleventh quiet block takes the level from 0.5 to 0.5 times 0.5^0.1, about 0.467.
    EXPECT_NEAR(max, 0.5f * std::pow(0.5f, 0.1f), 1e-4f);
    EXPECT_EQ(peak, 0.0f);

    // A held 0.8 drops to 0 once a second of quieter blocks has passed.
    AudioStatKeeper h;
    std::vector<float> p8(480, 0.1f);
    p8[0] = 0.8f;
    h.update(p8.data(), 480, 48000, 0.01);
    std::vector<float> soft(480, 0.1f);
    // 98 quieter blocks follow the loud one, 0.98 seconds, so the hold still stands. The two
    // blocks after the read complete the second.
    for (int i = 1; i < 99; ++i)
        h.update(soft.data(), 480, 48000, 0.01);
    ASSERT_TRUE(h.read(clip, max, hold, peak));
    EXPECT_EQ(hold, 0.8f);
    h.update(quiet.data(), 480, 48000, 0.01);
    h.update(quiet.data(), 480, 48000, 0.01);
    ASSERT_TRUE(h.read(clip, max, hold, peak));
    EXPECT_EQ(hold, 0.0f);
    h.reset();
    EXPECT_FALSE(h.read(clip, max, hold, peak));
}

TEST(OutputChainTest, OfflineAutoStopAfterOneQuietSecond)
{
    Instance instance;
    instance.init();
    instance.resetStaticDSP(44100, 512);
    instance.setOffline(true);
    StereoFileOutputModule rec;
    rec.init(&instance, instance.getDSPInfo());
    // 44100/512 is 86.13, cut to 86; that many quiet blocks in a row count as one second.
    EXPECT_EQ(rec.getBlocksPerSecond(), 86);
    const std::string wav = test::testDir() + "/auto.wav";
    ASSERT_TRUE(rec.setRecordingFile(wav, 0, 0, 32));
    EXPECT_FALSE(rec.setRecordingFile(wav, 0, 0, 32)) << "a file is already set";
    ASSERT_TRUE(rec.startRecording());
    rec.armAutoStop(true);
    EXPECT_TRUE(rec.isAutoStopArmed());

    // RMS up to 0.1 counts as quiet; 0.2 on one side resets the count.
    Block quiet(512, 0.0999f, -0.0999f), loud(512, 0.2f, 0.0f);
    int written = 0;
    // A block is counted only if the recorder still runs after it, so the block that triggers the
    // stop is left out.
    auto feed = [&](Block& b, int n) {
        for (int i = 0; i < n; ++i) {
            rec.process(b.planes(), nullptr, 512, false);
            written += rec.isRecording() ? 1 : 0;
        }
    };
    feed(loud, 1);
    feed(quiet, 85);
    feed(loud, 1);
    // The loud block set the count back to 0, so 85 more quiet blocks are one short of the 86 that
    // stop the recording.
    feed(quiet, 85);
    EXPECT_TRUE(rec.isRecording());
    feed(quiet, 1);
    EXPECT_FALSE(rec.isRecording());
    EXPECT_FALSE(rec.isAutoStopArmed());
    // Finished on this thread: readable at once.
    const test::Wav w = test::readFloatWav(wav);
    ASSERT_TRUE(w.ok) << w.error;
    // 512 stereo frames are 1024 samples. The count is 1 + 85 + 1 + 85 = 172, so the block that
    // stopped the recording is not in the file.
    EXPECT_EQ(w.samples.size(), size_t(written) * 1024);
    EXPECT_EQ(written, 172);
    recording::Streamer::shutdown();
}

TEST(OutputChainTest, StartStopCyclesAgainstABlockThread)
{
    Instance instance;
    instance.init();
    instance.resetStaticDSP(48000, 64);
    // Held by pointer so that the module can be deleted before the files are read.
    auto module = std::make_unique<StereoFileOutputModule>();
    StereoFileOutputModule& rec = *module;
    rec.init(&instance, instance.getDSPInfo());
    std::atomic<bool> done{false};
    std::thread block([&] {
        Block b(64, 0.25f, -0.25f);
        while (!done.load()) {
            rec.process(b.planes(), nullptr, 64, false);
            std::this_thread::yield();
        }
    });
    const std::string dir = test::testDir();
    int recorded = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(rec.setRecordingFile(dir + "/c" + std::to_string(i) + ".wav", 0, 0, 32)) << i;
        ASSERT_TRUE(rec.startRecording());
        // Asking for the status here runs it alongside process on the other thread.
        uint64_t kib, seconds;
        rec.getRecordingStatus(kib, seconds);
        recorded += rec.stopRecording() ? 1 : 0;
    }
    done = true;
    // The thread uses the module by reference, so it must have ended before the module is deleted.
    block.join();
    EXPECT_EQ(recorded, 1000);
    // The last stop may still wait for a block; deleting the module settles it.
    module.reset();
    recording::Streamer::shutdown();
    // Steps of 37 from 0 end exactly at 999, so the file of the last cycle, which the deletion had
    // to settle, is among the 28 that are read.
    for (int i = 0; i < 1000; i += 37) {
        const test::Wav w = test::readFloatWav(dir + "/c" + std::to_string(i) + ".wav");
        EXPECT_TRUE(w.ok) << w.error;
    }
}
