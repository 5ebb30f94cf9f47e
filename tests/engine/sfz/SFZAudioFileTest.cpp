/*
 * Opens small WAV files, starts a voice on them and compares the rendered samples with values
 * worked out from frame numbers. The fixture keeps one voice and two output buffers; a test opens
 * a file, describes a region, and calls start(), which must come before the first render(). The
 * voice carries its position from one render() to the next, so calls in a row continue the same
 * playback. The return value of render() tells whether the voice goes on (1) or is finished (0),
 * and the buffer is meaningful in both cases.
 */
#include "SFZAudioFile.h"
#include "SFZRegion.h"
#include "SoundFiles.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>

using namespace tessiv::Vexa;
using tessiv::test::testDir;

namespace {

// Files and voice output share this rate, so the ratio given to start() is by itself the step in
// file frames per output frame.
constexpr int kRate = 48000;

class SFZAudioFileTest : public ::testing::Test {
protected:
    void SetUp() override { tessiv::test::initAudioFiles(); }

    // A mono file of the given frames.
    std::string makeFile(const std::string& name, const std::vector<float>& frames, int channels = 1)
    {
        const std::string path = testDir() + "/" + name;
        EXPECT_TRUE(tessiv::test::writeFloatWav(path, kRate, channels, frames));
        return path;
    }

    // Frames i + 1, so every position shows in the output.
    std::string makeRamp(int n)
    {
        // Small whole numbers are exact in a float, which lets the tests compare with plain
        // equality. Each call writes the same ramp.wav, so a second ramp in one test replaces the
        // first on disk.
        std::vector<float> frames(n);
        for (int i = 0; i < n; ++i)
            frames[i] = static_cast<float>(i + 1);
        return makeFile("ramp.wav", frames);
    }

    std::unique_ptr<SFZAudioFile> open(const std::string& path, double maxPitch = 16.0, int mode = 0)
    {
        auto file = std::make_unique<SFZAudioFile>(path, "", mode);
        SourceOpenParams params;
        params.sampleRate = kRate;
        params.maxPitch = maxPitch;
        params.loadMode = 1;
        // An EXPECT, because gtest's fatal assertions need a function that returns void. A failed
        // open is reported, but the test goes on with the file object.
        EXPECT_EQ(file->open(params, 0), 1) << path;
        return file;
    }

    static SFZRegion loopRegion(int64_t start, int64_t end)
    {
        // loop_end is the first frame after the loop: (2, 7) repeats frames 2 to 6. Giving -1 for
        // both stands for the whole file, and checkRegion() puts in the real numbers.
        SFZRegion region;
        region.loop_mode = SFZ_LOOP_CONTINUOUS;
        region.loop_start = start;
        region.loop_end = end;
        return region;
    }

    // Starts a voice for the region (after the file's check) at the given ratio.
    void start(SFZAudioFile& file, SFZRegion& region, double ratio, int quality = 1)
    {
        std::string complaints;
        // This has to run first, as it rewrites the region in place: loop points of -1 get their
        // values here, and ones past the end are pulled back.
        file.checkRegion(&region, complaints);
        // The voice is shared by all cases of a test; clearing it drops the position and state of
        // the case before. The output pointers have to be set after this.
        std::memset(static_cast<void*>(&voice), 0, sizeof voice);
        EngineSettings settings;
        settings.quality = quality;
        file.startVoice(voice, &region, &settings);
        voice.outputRate = kRate;
        voice.rateRatio = ratio;
        voice.outputs[0] = out[0];
        voice.outputs[1] = out[1];
    }

    VoicePlaybackState voice;
    // Room for more than the 64 frames of the longest render here. start() does not clear the
    // buffers, so a test that expects silence, or an untouched output, first fills them with 7.
    alignas(16) float out[2][256] = {};
};

TEST_F(SFZAudioFileTest, UnitStepCopiesFramesAndWrapsAtTheLoopEnd)
{
    auto file = open(makeRamp(10));
    EXPECT_EQ(file->frameCount(), 10);
    EXPECT_EQ(file->channelCount(), 1);

    // Whole-file loop, over two blocks.
    SFZRegion whole = loopRegion(-1, -1);
    start(*file, whole, 1.0);
    EXPECT_EQ(file->render(voice, 32), 1);
    for (int k = 0; k < 32; ++k)
        ASSERT_EQ(out[0][k], static_cast<float>(k % 10 + 1)) << k;
    // The first call ended after 32 frames, which is frame 2 of the fourth pass, so this one must
    // begin with the value 3.
    EXPECT_EQ(file->render(voice, 8), 1);
    for (int k = 0; k < 8; ++k)
        ASSERT_EQ(out[0][k], static_cast<float>((32 + k) % 10 + 1)) << k;

    // An inner loop: frames 0..6, then 2..6 again and again.
    SFZRegion inner = loopRegion(2, 7);
    start(*file, inner, 1.0);
    file->render(voice, 40);
    for (int k = 0; k < 40; ++k) {
        // The first pass plays frames 0 to 6. Then k = 7 is frame 2 again, k = 11 is frame 6, and
        // k = 12 is back at 2.
        const int frame = k < 7 ? k : 2 + (k - 7) % 5;
        ASSERT_EQ(out[0][k], static_cast<float>(frame + 1)) << k;
    }
}

TEST_F(SFZAudioFileTest, InterpolationIsSeamlessAcrossTheLoop)
{
    // A constant file must stay constant through every seam, at odd steps, in both
    // qualities: the guard frames hold the loop's other side.
    auto file = open(makeFile("dc.wav", std::vector<float>(37, 0.25f)));
    struct Case {
        int quality;
        double ratio;
    };
    for (const Case& c : {Case{0, 0.5}, Case{0, 1.37}, Case{1, 0.73}, Case{1, 1.37}, Case{1, 3.9}}) {
        SFZRegion region = loopRegion(0, 37);
        start(*file, region, c.ratio, c.quality);
        // Four renders of 64 cross the seam many times: at ratio 3.9 they cover about 998 file
        // frames, almost 27 loops of 37, and at 0.5 still three wraps. The voice is not restarted
        // in between, so joins between calls are covered too.
        for (int block = 0; block < 4; ++block) {
            ASSERT_EQ(file->render(voice, 64), 1);
            for (int k = 0; k < 64; ++k)
                ASSERT_NEAR(out[0][k], 0.25f, 1e-6f) << "quality " << c.quality << " ratio " << c.ratio << " k " << k;
        }
    }

    // Linear at half speed on a ramp: exact midpoints, and the seam blends the last
    // frame into the first.
    auto ramp = open(makeRamp(16));
    SFZRegion region = loopRegion(0, 16);
    start(*ramp, region, 0.5, 0);
    ramp->render(voice, 64);
    for (int k = 0; k < 64; ++k) {
        // Two outputs fall on each frame. At k = 31, i is 15, a is 16 and b wraps to 1, so the
        // seam must give 8.5.
        const int i = (k / 2) % 16;
        const float a = static_cast<float>(i + 1);
        const float b = static_cast<float>((i + 1) % 16 + 1);
        ASSERT_FLOAT_EQ(out[0][k], k % 2 ? (a + b) / 2 : a) << k;
    }
}

TEST_F(SFZAudioFileTest, WithoutALoopItPlaysToTheEndThenSilence)
{
    auto file = open(makeRamp(10));
    SFZRegion region;
    region.loop_mode = SFZ_LOOP_NO_LOOP;
    start(*file, region, 1.0);
    std::fill(std::begin(out[0]), std::end(out[0]), 7.0f);
    // The return is 0 although ten good frames were written, so a caller has to use the buffer of
    // the last call as well. The fill of 7 proves that the zeros after them were written too.
    EXPECT_EQ(file->render(voice, 16), 0);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(out[0][k], k < 10 ? static_cast<float>(k + 1) : 0.0f) << k;
}

TEST_F(SFZAudioFileTest, StepAboveTheAllowanceRendersSilence)
{
    const std::string path = makeRamp(64);
    // A pitch of 100 is more than the file will allow for, so the step limit stops at the cap; the
    // 2.0 below is under it and is taken as given.
    EXPECT_EQ(open(path, 100.0)->maxStep(), SFZAudioFile::kMaxStepCap);

    auto file = open(path, 2.0);
    EXPECT_EQ(file->maxStep(), 2.0);
    SFZRegion region = loopRegion(0, 64);
    start(*file, region, 2.5);
    std::fill(std::begin(out[0]), std::end(out[0]), 7.0f);
    EXPECT_EQ(file->render(voice, 16), 0);
    for (int k = 0; k < 16; ++k)
        ASSERT_EQ(out[0][k], 0.0f);

    // The voice is not restarted. A step equal to the limit is still allowed, and the second
    // output being 3, the value of frame 2, shows that the silent call did not move the position.
    voice.rateRatio = 2.0;
    EXPECT_EQ(file->render(voice, 16), 1);
    EXPECT_EQ(out[0][1], 3.0f);
}

TEST_F(SFZAudioFileTest, CheckRegionClampsToTheFile)
{
    auto file = open(makeRamp(10));
    struct Case {
        double end;
        int32_t mode;
        int64_t start, loopEnd;
        double wantEnd;
        int32_t wantMode;
        int64_t wantStart, wantLoopEnd;
        bool complaint;
    };
    // The first row's end is the region's default and comes down to the 10 frames of the file. A
    // loop end of 100 is cut to 10 without complaint. A loop is turned off, with a complaint, when
    // nothing is left of it: 8 to 3 runs backwards, and 20 to 30 clamps to 10 and 10. Without a
    // loop the points stay at -1, and so does an end of -1.
    const Case cases[] = {
        {4294967295.0, SFZ_LOOP_CONTINUOUS, -1, -1, 10.0, SFZ_LOOP_CONTINUOUS, 0, 10, false},
        {5.0, SFZ_LOOP_CONTINUOUS, 2, 100, 5.0, SFZ_LOOP_CONTINUOUS, 2, 10, false},
        {10.0, SFZ_LOOP_SUSTAIN, 8, 3, 10.0, SFZ_LOOP_NO_LOOP, 8, 3, true},
        {10.0, SFZ_LOOP_CONTINUOUS, 20, 30, 10.0, SFZ_LOOP_NO_LOOP, 10, 10, true},
        {-1.0, SFZ_LOOP_NO_LOOP, -1, -1, -1.0, SFZ_LOOP_NO_LOOP, -1, -1, false},
    };
    for (const Case& c : cases) {
        SFZRegion region;
        region.end = c.end;
        region.loop_mode = c.mode;
        region.loop_start = c.start;
        region.loop_end = c.loopEnd;
        std::string complaints;
        file->checkRegion(&region, complaints);
        EXPECT_EQ(region.end, c.wantEnd) << c.start;
        EXPECT_EQ(region.loop_mode, c.wantMode) << c.start;
        EXPECT_EQ(region.loop_start, c.wantStart) << c.start;
        EXPECT_EQ(region.loop_end, c.wantLoopEnd) << c.start;
        EXPECT_EQ(!complaints.empty(), c.complaint) << c.start << " " << complaints;
    }
}

TEST_F(SFZAudioFileTest, ReversedAndWideFiles)
{
    // Mode 1 plays the file backwards, so the first output is the last frame, 8.
    auto reversed = open(makeRamp(8), 16.0, 1);
    SFZRegion region = loopRegion(0, 8);
    start(*reversed, region, 1.0);
    reversed->render(voice, 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(out[0][k], static_cast<float>(8 - k)) << k;

    // Three channels: the voice plays the first two.
    std::vector<float> frames;
    // The three channels have value ranges that do not meet, 1 to 8, 10 to 17 and 100 to 107, so a
    // swapped or mixed channel shows at once.
    for (int i = 0; i < 8; ++i)
        frames.insert(frames.end(), {1.0f + i, 10.0f + i, 100.0f + i});
    auto wide = open(makeFile("wide.wav", frames, 3));
    EXPECT_EQ(wide->channelCount(), 3);
    SFZRegion wideRegion = loopRegion(0, 8);
    start(*wide, wideRegion, 1.0);
    EXPECT_EQ(voice.channelCount, 2);
    wide->render(voice, 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(out[0][k], 1.0f + k);
        EXPECT_EQ(out[1][k], 10.0f + k);
    }

    // Mono leaves the second output as it was.
    auto mono = open(makeRamp(8));
    SFZRegion monoRegion = loopRegion(0, 8);
    start(*mono, monoRegion, 1.0);
    // A mono voice does not write the second buffer even though its pointer is set, so a caller
    // that wants sound on both sides has to copy the first.
    std::fill(std::begin(out[1]), std::end(out[1]), 7.0f);
    mono->render(voice, 8);
    EXPECT_EQ(out[1][3], 7.0f);
}

TEST_F(SFZAudioFileTest, OpenFailsOnWhatIsNoSound)
{
    const std::string folder = testDir() + "/folder";
    ::mkdir(folder.c_str(), 0755);
    // This one is a proper WAV header with no frames behind it; a file without frames counts as a
    // failed open, just like a missing path or a folder.
    const std::string empty = makeFile("empty.wav", {});
    for (const std::string& path : {testDir() + "/missing.wav", folder, empty}) {
        SFZAudioFile file(path, "", 0);
        SourceOpenParams params;
        EXPECT_EQ(file.open(params, 0), 3) << path;
        EXPECT_EQ(file.frameCount(), 0);
    }
}

} // namespace
