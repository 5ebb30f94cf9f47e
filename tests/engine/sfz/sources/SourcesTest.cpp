// Sound sources driven as a voice drives them: residency, streamed against
// in-memory rendering, loop seams, ends, and the generators' pitch and spectra.
#include "../SoundFiles.h"
#include "EngineSettings.h"
#include "LogCapture.h"
#include "MixKernels.h"
#include "SFZFileSource.h"
#include "SFZGenerators.h"
#include "SFZRegion.h"
#include "SampleBufferHeap.h"
#include "StreamedAudioFileRead.h"
#include "Streamer.h"
#include "StreamingCounters.h"
#include "TestEnv.h"

#include <TVK/TimeUtil.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>

using namespace tessiv::Vexa;
using tessiv::test::testDir;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A WAV written by the project's generator script.
std::string sfzwav(const std::string& name, const std::string& arguments)
{
    const std::string path = testDir() + "/" + name;
    // The path is quoted for the shell, while the arguments are left bare so that it splits them
    // into separate options.
    const std::string command = std::string(TESSIV_SFZWAV) + " '" + path + "' " + arguments;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// Sample i of the float test file: distinct, exact, small.
float rampSample(int64_t i) { return static_cast<float>(i + 1) / 65536.0f; }

// The values are (i + 1) / 65536, so even frame 0 is nonzero and cannot be taken for silence. A
// float holds them exactly up to 2^24 frames, which lets the loop tests compare with equality.
std::string rampFile(const std::string& name, int64_t frames)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = rampSample(i);
    const std::string path = testDir() + "/" + name;
    EXPECT_TRUE(tessiv::test::writeFloatWav(path, 44100, 1, samples));
    return path;
}

// A text file in the test folder; its path.
std::string textFile(const std::string& name, const char* text)
{
    const std::string path = testDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr) << path;
    // EXPECT_NE does not leave the function, so a failed open still has to skip the writes.
    if (f) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return path;
}

void waitForReads()
{
    // A pending read would make the next render depend on disk timing, so helpers and tests call
    // this before a step whose outcome must not.
    EXPECT_TRUE(tessiv::test::eventually([] { return tessiv::pendingReadCount.load() == 0; }, 60))
        << "reads still pending";
    // The disk thread may still hold its queue's lock, on its way to sleep: a push
    // meanwhile is refused, as the audio thread never waits. Once it let go, the
    // queue takes the next render's requests.
    tessiv::Mutex& queue = tessiv::Streamer::instance()->getQueueMutex();
    // Taking the lock is itself the wait; nothing is done while it is held.
    if (queue.lock())
        queue.unlock();
}

// One voice's record and output planes.
struct Voice {
    std::unique_ptr<SFZSourceState> state = std::make_unique<SFZSourceState>();
    // state->outputs points into these buffers, so they must not be resized once the constructor
    // has run.
    std::vector<std::vector<float>> planes;
    // The voice's state holds the address of this member, so the Voice has to stay where it was
    // built while a source uses it. 0 is a held note; play() sets 2 for a released one.
    uint32_t amp = 0;

    Voice(int channels, int block, double rate, double ratio)
    {
        planes.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block), 0.0f));
        for (int c = 0; c < channels; ++c)
            state->outputs[c] = planes[static_cast<size_t>(c)].data();
        state->ampState = &amp;
        state->outputRate = rate;
        state->pitchRatio = ratio;
    }
};

// All channels have the same length: the requested frames rounded up to whole blocks, with silence
// after the end.
struct Rendered {
    std::vector<std::vector<float>> channels;
    long endedAt = -1; // first frame of the block after which the voice stopped
};

// Renders a voice over frames in blocks; releaseAt: the first block start at which
// the note counts as released.
Rendered play(SFZSource& source, const SFZRegion& region, double ratio, long frames, int block = 256,
              double rate = 44100.0, long releaseAt = -1, int quality = 1)
{
    const int channels = source.channelCount();
    Voice v(channels, block, rate, ratio);
    // The limits are copied from the region here, so a region that needs its end or loop points
    // corrected has to go through checkRegion before play().
    v.state->endPosition = region.end;
    v.state->readPosition = region.offset;
    v.state->frequency = region.sample_freq;
    EngineSettings engine;
    engine.setSampleRate(rate);
    engine.quality = quality;
    // Starting a voice may ask for reads, and a request is refused while the disk thread holds the
    // queue.
    waitForReads();
    source.startVoice(*v.state, &region, &engine);
    Rendered r;
    r.channels.assign(static_cast<size_t>(channels), {});
    // Null for generators, which end only when render returns false. A file voice also counts as
    // ended once its position reaches the end.
    auto* file = dynamic_cast<SFZAudioFile*>(&source);
    for (long at = 0; at < frames; at += block) {
        // The release takes effect at a block start: releaseAt 1000 with blocks of 256 is first
        // seen at frame 1024.
        if (releaseAt >= 0 && at >= releaseAt)
            v.amp = 2;
        // Waiting before each block lets the reads asked for by the previous one finish, so a
        // streamed voice is compared by its sound and not by the speed of the disk.
        waitForReads();
        if (r.endedAt < 0) {
            const bool more = source.render(*v.state, block);
            if (!more || (file && v.state->readPosition >= v.state->endPosition))
                r.endedAt = at;
        } else {
            // The planes still hold the last rendered block, which would otherwise be appended
            // again and again.
            for (auto& p : v.planes)
                std::fill(p.begin(), p.end(), 0.0f);
        }
        for (int c = 0; c < channels; ++c)
            r.channels[static_cast<size_t>(c)].insert(r.channels[static_cast<size_t>(c)].end(),
                                                     v.planes[static_cast<size_t>(c)].begin(),
                                                     v.planes[static_cast<size_t>(c)].end());
    }
    // The voice is handed back before its state goes out of scope at the end of this function.
    source.releaseVoice(*v.state);
    return r;
}

// preload is in KiB. maxPitch is the largest step in file frames per output frame that the source
// has to serve; it sets the seam length and the preload a streamed file needs. In these tests mode
// 1 loads a file whole, and mode 0 streams it if it is long enough and the preload can hold one
// block at the largest step.
SourceOpenParams params(int32_t mode, int32_t preload, double maxPitch, double rate = 44100.0)
{
    SourceOpenParams p;
    p.sampleRate = rate;
    p.streaming = preload;
    p.maxPitch = maxPitch;
    p.loadMode = mode;
    return p;
}

class SourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tessiv::test::initAudioFiles();
        initMixKernels();
        tessiv::SampleBufferHeap* heap = tessiv::SampleBufferHeap::instance();
        // The limit is only ever raised, so a larger one set elsewhere in the process is kept.
        if (heap->maximumBytes() < (int64_t{256} << 20))
            heap->setMaximumAllocMB(256);
    }
    void SetUp() override
    {
        // The counters are global to the process, so the tests compare against a starting value
        // and not against zero.
        memoryBefore = sampleMemoryBytes.load();
        loopBefore = loopMemoryBytes.load();
    }
    void TearDown() override
    {
        // Every source is gone: both counters are back where they started.
        EXPECT_EQ(sampleMemoryBytes.load(), memoryBefore);
        EXPECT_EQ(loopMemoryBytes.load(), loopBefore);
    }

    int64_t memoryBefore = 0, loopBefore = 0;
};

// ---------------------------------------------------------------------------
// Residency and streaming

TEST_F(SourcesTest, ResidencyFollowsLengthPreloadAndMode)
{
    // The two lengths sit on either side of one second at 44100 Hz: 44099 frames stay in memory in
    // mode 0, while 44100 are streamed.
    const std::string short16 = sfzwav("short16.wav", "--frames 44099 --kind pcm16");
    const std::string long16 = sfzwav("long16.wav", "--frames 44100 --channels 2 --kind pcm16");
    // Residency 0 is streamed and 1 is in memory; mode 2 gives its own value, 2. A preload of 0
    // also keeps the long file in memory, even though mode 0 would stream it with 32 KiB.
    const struct Case {
        const std::string* path;
        int32_t mode, preload;
        int32_t residency;
    } cases[] = {
        {&short16, 0, 32, 1}, {&short16, 3, 1, 1},  {&short16, 0, 100000, 1}, {&long16, 0, 32, 0},
        {&long16, 3, 32, 0},  {&long16, 0, 0, 1},   {&long16, 1, 32, 1},      {&long16, 2, 32, 2},
        // 1 KiB holds 256 stereo 16-bit frames, one block at step 1: streamed.
        {&long16, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.path + " mode " + std::to_string(c.mode) + " preload " + std::to_string(c.preload));
        const int64_t before = sampleMemoryBytes.load();
        {
            SFZAudioFile file(*c.path, "", false);
            ASSERT_EQ(file.open(params(c.mode, c.preload, 1.0), 0), 1);
            EXPECT_EQ(file.residency(), c.residency);
            // One block of 256 frames at step 1 plus 4 more frames: 256 + 4 = 260.
            EXPECT_EQ(file.seamLength(), 260u);
            EXPECT_EQ(sampleMemoryBytes.load() - before, file.memoryBytes());
            // A streamed file adds nothing to the sample memory counter, and it is the only kind
            // with a reader.
            EXPECT_EQ(file.memoryBytes() > 0, c.residency != 0);
            EXPECT_EQ(file.reader() != nullptr, c.residency == 0);
        }
        // The inner scope has closed the file, so its share of the counter is gone before the next
        // case starts.
        EXPECT_EQ(sampleMemoryBytes.load(), before);
    }
}

TEST_F(SourcesTest, DefaultPreloadStreamsStereo24BitAtTheLargestStep)
{
    // 32 KiB hold 4096 stereo 24-bit frames: exactly one block at step 16.
    const std::string path = sfzwav("wide24.wav", "--channels 2 --frames 100000 --kind pcm24 --signal noise");
    {
        SFZAudioFile tight(path, "", false);
        // 31 KiB hold 31744 / 8 = 3968 frames, fewer than the 4096 one block needs at step 16, so
        // the file is loaded whole. The maximum pitch of 64 passed here counts as 16.
        ASSERT_EQ(tight.open(params(0, 31, 64.0), 0), 1);
        EXPECT_EQ(tight.residency(), 1);
    }
    SFZAudioFile memory(path, "", false), streamed(path, "", false);
    ASSERT_EQ(memory.open(params(1, 32, 64.0), 0), 1);
    ASSERT_EQ(streamed.open(params(0, 32, 64.0), 0), 1);
    ASSERT_EQ(streamed.residency(), 0);
    // 16 * 256 + 4 = 4100. Consecutive stream blocks overlap by the same amount, so one render
    // block never has to join two of them.
    EXPECT_EQ(streamed.seamLength(), 4100u);
    EXPECT_EQ(streamed.reader()->getOverlapFrames(), 4100u);

    // Reads whose overlap reaches past the previous block still match memory.
    SFZRegion region;
    region.loop_mode = SFZ_LOOP_NO_LOOP;
    // An end far past the file is cut back to its frame count by checkRegion; both sources then
    // play the region prepared by the first.
    region.end = 1e12;
    std::string messages;
    memory.checkRegion(&region, messages);
    // The counter runs for the whole process, so the test compares it before and after both
    // renders.
    const uint32_t underruns = tessiv::streamUnderrunCount.load();
    const Rendered a = play(memory, region, 16.0, 6400);
    const Rendered b = play(streamed, region, 16.0, 6400);
    EXPECT_EQ(tessiv::streamUnderrunCount.load(), underruns);
    // Four frames at step 16 plus 2 are left out at the end of the file: (100000 - 66) / 16 gives
    // 6245, rounded down to 6244 because frames are rendered in groups of four. Past that point
    // the two voices may differ.
    const size_t inside = static_cast<size_t>((100000.0 - 66.0) / 16.0) & ~size_t(3);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < inside; ++i)
            ASSERT_NEAR(a.channels[c][i], b.channels[c][i], 1e-6) << "frame " << i << " channel " << c;
}

TEST_F(SourcesTest, OpenRefusesWhatIsNoSound)
{
    const std::string text = textFile("not-audio.wav", "no sound here\n");
    const std::string empty = testDir() + "/empty.wav";
    // A valid header without sample frames has to be refused just like a text file or a missing
    // one.
    ASSERT_TRUE(tessiv::test::writeFloatWav(empty, 44100, 1, {}));
    for (const std::string& path : {text, empty, testDir() + "/missing.wav"}) {
        SFZAudioFile file(path, "", false);
        EXPECT_EQ(file.open(params(0, 32, 1.0), 0), 3) << path;
    }
}

// Whatever the sampler cannot play is refused with one error line that names the
// file and the cause: rates from damaged headers, no frames, no header, data of
// values no recording holds.
TEST_F(SourcesTest, RefusalsNameTheFileAndTheCause)
{
    std::vector<float> tone(3000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(0.05 * double(i)));
    const std::string dir = testDir() + "/";
    auto wav = [&](const std::string& name, int rate, const std::vector<float>& samples) {
        EXPECT_TRUE(tessiv::test::writeFloatWav(dir + name, rate, 1, samples));
        return dir + name;
    };
    auto aifc = [&](const std::string& name, double rate, const std::vector<float>& samples) {
        EXPECT_TRUE(tessiv::test::writeFloatAifc(dir + name, rate, 1, samples));
        return dir + name;
    };
    // FLAC's largest rate, 2^20 - 1, written over a real stream's STREAMINFO.
    const std::string flac = dir + "rate-most.flac";
    ASSERT_TRUE(tessiv::test::soxSine(dir + "flac-source.wav", 44100, 440.0, 0.1));
    ASSERT_EQ(std::system(("flac -s -f -o '" + flac + "' '" + dir + "flac-source.wav'").c_str()), 0);
    std::string bytes = tessiv::test::readWholeFile(flac);
    ASSERT_GT(bytes.size(), 42u);
    // The sample rate takes the 20 bits that start at byte 18 of the file, after the marker, the
    // block header and the block and frame sizes. The low four bits of byte 20 belong to the
    // channel count and sample depth, so they are kept.
    bytes[18] = char(0xFF);
    bytes[19] = char(0xFF);
    bytes[20] = char(0xF0 | (bytes[20] & 0x0F));
    ASSERT_TRUE(tessiv::test::writeWholeFile(flac, bytes));
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "zero-bytes.wav", ""));
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "sparse.wav", std::string(65536, '\0')));
    std::vector<float> junk = tone;
    // A finite value, so a check for infinities and not-a-number alone would let it through.
    junk[1234] = 1e30f;

    const struct {
        std::string path;
        std::string cause;
    } cases[] = {
        {wav("rate-2^31-1.wav", 2147483647, tone), " has a sample rate of 2147483647 Hz, outside 1000 to 384000 Hz"},
        {wav("rate-999.wav", 999, tone), " has a sample rate of 999 Hz"},
        {aifc("rate-1e30.aifc", 1e30, tone), " has a sample rate of "},
        {aifc("rate-inf.aifc", INFINITY, tone), " has a sample rate of "},
        {aifc("rate-nan.aifc", std::nan(""), tone), " has a sample rate of "},
        {flac, " has a sample rate of 1048575 Hz"},
        {wav("no-frames.wav", 44100, {}), " holds no sample frames; not played"},
        {dir + "zero-bytes.wav", " (it is empty)"},
        {dir + "sparse.wav", " (it begins with zeros where a header belongs)"},
        {wav("junk.wav", 44100, junk), " refused: sample 1e+30 at frame 1234 of channel 1 is beyond any recording"},
        {aifc("junk.aifc", 44100, junk), " refused: sample 1e+30 at frame 1234 of channel 1 is beyond any recording"},
    };
    // Both the streaming and the in-memory path have to refuse the file, so a check made only
    // while loading everything would not be enough.
    for (const auto& c : cases)
        for (int32_t mode : {0, 1}) {
            SCOPED_TRACE(c.path + " mode " + std::to_string(mode));
            // A new capture for each case starts the counts at zero; one "E:" line in total also
            // rules out a second, vaguer error for the same file.
            tessiv::test::LogCapture log;
            SFZAudioFile file(c.path, "", false);
            EXPECT_NE(file.open(params(mode, 32, 1.0), 0), 1);
            EXPECT_EQ(log.count("E:"), 1) << log.text();
            EXPECT_EQ(log.count(c.path + c.cause), 1) << log.text();
        }
}

// A streamed block is all the stream knows of the file: one holding values no
// recording has plays as silence, the rest of the file as it is, and the file is
// named once; junk in what the open reads refuses the file.
TEST_F(SourcesTest, StreamedBlocksOfImplausibleValuesPlayAsSilence)
{
    constexpr int64_t kFrames = 200000;
    std::vector<float> samples(static_cast<size_t>(kFrames));
    for (int64_t i = 0; i < kFrames; ++i)
        samples[static_cast<size_t>(i)] = rampSample(i); // up to about 3: loud, but real
    // One finite value and one not-a-number, placed in different stream blocks, so that both kinds
    // are met during playback.
    samples[100000] = 1e30f;
    samples[150000] = std::nanf("");
    const std::string path = testDir() + "/streamed-junk.wav";
    ASSERT_TRUE(tessiv::test::writeFloatWav(path, 44100, 1, samples));

    // Loaded whole, or streamed with junk in what the open reads: refused as corrupted.
    {
        tessiv::test::LogCapture log;
        SFZAudioFile memory(path, "", false);
        // Loading whole stops at the first bad sample, frame 100000; the second one is not needed
        // for the refusal.
        EXPECT_EQ(memory.open(params(1, 32, 1.0), 0), 5);
        EXPECT_EQ(log.count(path + " refused: sample 1e+30 at frame 100000"), 1) << log.text();
    }
    {
        std::vector<float> early = samples;
        // Frame 10 lies in what open reads even for a streamed file, so here the streaming mode
        // refuses with the same status 5.
        early[10] = -INFINITY;
        const std::string head = testDir() + "/junk-first-block.wav";
        ASSERT_TRUE(tessiv::test::writeFloatWav(head, 44100, 1, early));
        tessiv::test::LogCapture log;
        SFZAudioFile file(head, "", false);
        EXPECT_EQ(file.open(params(0, 32, 1.0), 0), 5);
        EXPECT_EQ(log.count("E:"), 1) << log.text();
        EXPECT_EQ(log.count(head + " refused: sample -inf at frame 10 of channel 1 is beyond any recording"), 1)
            << log.text();
    }
    tessiv::test::LogCapture log;
    SFZAudioFile streamed(path, "", false);
    ASSERT_EQ(streamed.open(params(0, 32, 1.0), 0), 1);
    ASSERT_EQ(streamed.residency(), 0);
    const auto block = static_cast<int64_t>(streamed.reader()->getBlockFrames());
    // With blocks shorter than 50000 frames the two bad samples cannot share a block, and neither
    // lies in block 0, which open has already checked.
    ASSERT_LT(block, 50000);
    SFZRegion region;
    region.loop_mode = SFZ_LOOP_NO_LOOP;
    region.end = 1e12;
    std::string messages;
    streamed.checkRegion(&region, messages);
    const Rendered r = play(streamed, region, 1.0, kFrames + 512);
    ASSERT_GE(r.channels[0].size(), static_cast<size_t>(kFrames));
    for (int64_t i = 0; i < kFrames - 4; ++i) {
        // Silence covers the whole stream block and not just the bad sample: a frame is expected
        // to be 0 when its block index equals that of frame 100000 or 150000.
        const bool silenced = i / block == 100000 / block || i / block == 150000 / block;
        // At step 1 frames are copied without interpolation, so exact equality is the right test.
        ASSERT_EQ(r.channels[0][static_cast<size_t>(i)], silenced ? 0.0f : rampSample(i)) << "frame " << i;
    }
    // Two blocks were silenced, yet the file is reported a single time, for the first bad sample.
    EXPECT_EQ(log.count("E:"), 1) << log.text();
    EXPECT_EQ(log.count("StreamedAudioFileRead: " + path +
                        " holds sample 1e+30 at frame 100000 of channel 1, beyond any recording"),
              1)
        << log.text();
}

// Real recordings (alsa-utils' 16-bit WAVs, and float copies of them sixteen times as
// loud) play the same in memory and streamed, sample for sample.
TEST_F(SourcesTest, RealRecordingsAndLoudFloatCopiesPlayUnchanged)
{
    for (const char* name : {"Front_Center.wav", "Noise.wav"}) {
        SCOPED_TRACE(name);
        const std::string real = std::string("/usr/share/sounds/alsa/") + name;
        tessiv::test::LogCapture log;
        SFZAudioFile memory(real, "", false), streamed(real, "", false);
        ASSERT_EQ(memory.open(params(1, 32, 1.0, 48000.0), 0), 1);
        // A preload of 1 KiB is enough at step 1 and makes the recording stream, while the first
        // source holds it in memory.
        ASSERT_EQ(streamed.open(params(0, 1, 1.0, 48000.0), 0), 1);
        ASSERT_EQ(streamed.residency(), 0);
        SFZRegion region;
        region.loop_mode = SFZ_LOOP_NO_LOOP;
        region.end = 1e12;
        std::string messages;
        memory.checkRegion(&region, messages);
        const int64_t frames = memory.frameCount();
        const long length = long(frames) + 512;
        const Rendered a = play(memory, region, 1.0, length, 256, 48000.0);
        const Rendered b = play(streamed, region, 1.0, length, 256, 48000.0);
        // The last four frames are left out and the count is rounded down to a multiple of four,
        // since the ends of the two renders may differ within the last group.
        const size_t inside = static_cast<size_t>(frames - 4) & ~size_t(3);
        std::vector<float> loud(inside);
        float peak = 0.0f;
        for (size_t i = 0; i < inside; ++i) {
            ASSERT_EQ(a.channels[0][i], b.channels[0][i]) << "frame " << i;
            // Multiplying by 16 changes only the exponent of a float, so the loud copy stays exact
            // and can be compared with equality below.
            loud[i] = 16.0f * a.channels[0][i];
            peak = std::max(peak, std::fabs(loud[i]));
        }
        // Makes sure the copy really goes beyond full scale; otherwise it would not show that loud
        // samples are accepted.
        EXPECT_GT(peak, 1.0f);

        const std::string copy = testDir() + "/loud-" + name;
        ASSERT_TRUE(tessiv::test::writeFloatWav(copy, 48000, 1, loud));
        SFZAudioFile loudMemory(copy, "", false), loudStreamed(copy, "", false);
        ASSERT_EQ(loudMemory.open(params(1, 32, 1.0, 48000.0), 0), 1);
        ASSERT_EQ(loudStreamed.open(params(0, 1, 1.0, 48000.0), 0), 1);
        ASSERT_EQ(loudStreamed.residency(), 0);
        const Rendered c = play(loudMemory, region, 1.0, length, 256, 48000.0);
        const Rendered d = play(loudStreamed, region, 1.0, length, 256, 48000.0);
        // The copy holds just `inside` frames, so its own last four are left out as well.
        for (size_t i = 0; i + 4 < inside; ++i) {
            ASSERT_EQ(c.channels[0][i], loud[i]) << "frame " << i;
            ASSERT_EQ(d.channels[0][i], loud[i]) << "frame " << i;
        }
        EXPECT_EQ(log.count("E:"), 0) << log.text();
    }
}

// A file that lost the end of its data is refused as corrupted in every load mode;
// a data size left all ones by a streaming writer is no loss.
TEST_F(SourcesTest, OpenRefusesAFileCutShort)
{
    const std::string whole = rampFile("whole.wav", 48000);
    std::string bytes = tessiv::test::readWholeFile(whole);
    ASSERT_GT(bytes.size(), 100u);
    const std::string cut = testDir() + "/cut.wav";
    // 100 bytes keep the header, which still promises 48000 frames, and drop almost all of the
    // data.
    ASSERT_TRUE(tessiv::test::writeWholeFile(cut, bytes.substr(0, 100)));
    // The bytes 40 to 43 hold the data size in the 44-byte header. All ones mean that the size was
    // not known, so the frame count has to come from the bytes present.
    std::memset(&bytes[40], 0xFF, 4); // the data chunk's size
    const std::string unsized = testDir() + "/unsized.wav";
    ASSERT_TRUE(tessiv::test::writeWholeFile(unsized, bytes));
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        SFZAudioFile truncated(cut, "", false);
        EXPECT_EQ(truncated.open(params(mode, 32, 1.0), 0), 5);
        SFZAudioFile open(unsized, "", false);
        ASSERT_EQ(open.open(params(mode, 32, 1.0), 0), 1);
        // 48000 frames are what the file really holds, not what a size of all ones would suggest.
        EXPECT_EQ(open.frameCount(), 48000);
    }
}

TEST_F(SourcesTest, StreamedRenderEqualsMemoryRender)
{
    // 20 s of stereo 24-bit noise at 48 kHz.
    const std::string path =
        sfzwav("long24.wav", "--rate 48000 --channels 2 --frames 960000 --kind pcm24 --signal noise");
    SFZAudioFile memory(path, "", false), streamed(path, "", false);
    ASSERT_EQ(memory.open(params(1, 32, 2.0, 48000.0), 0), 1);
    // Taken after the first source is in memory, so the check below shows that opening the
    // streamed one adds nothing.
    const int64_t held = sampleMemoryBytes.load();
    ASSERT_EQ(streamed.open(params(0, 32, 2.0, 48000.0), 0), 1);
    ASSERT_EQ(streamed.residency(), 0);
    EXPECT_EQ(sampleMemoryBytes.load(), held);
    EXPECT_EQ(streamed.reader()->getOverlapFrames(), streamed.seamLength());

    // Step 1 copies frames and 1.37 interpolates between them, so both ways of reading across
    // stream blocks are compared.
    for (double ratio : {1.0, 1.37}) {
        SCOPED_TRACE(ratio);
        SFZRegion region;
        region.loop_mode = SFZ_LOOP_NO_LOOP;
        region.end = 1e12;
        std::string messages;
        memory.checkRegion(&region, messages);
        EXPECT_EQ(region.end, 960000.0);
        const uint32_t underruns = tessiv::streamUnderrunCount.load();
        // The 512 extra frames let both voices run past the end of the file, so that endedAt is
        // set.
        const long frames = long(960000 / ratio) + 512;
        const Rendered a = play(memory, region, ratio, frames, 256, 48000.0);
        const Rendered b = play(streamed, region, ratio, frames, 256, 48000.0);
        EXPECT_EQ(tessiv::streamUnderrunCount.load(), underruns);
        // Stream buffers are counted apart from sample memory; after a long streamed render they
        // must exist and still be within the limit of the heap.
        const int64_t heapBytes = tessiv::streamAllocBytes.load() + tessiv::streamXAllocBytes.load();
        EXPECT_GT(heapBytes, 0);
        EXPECT_LE(heapBytes, tessiv::SampleBufferHeap::instance()->maximumBytes());
        ASSERT_GE(a.endedAt, 0);
        // The two ends are found at block starts, so they may lie one block apart.
        EXPECT_NEAR(a.endedAt, b.endedAt, 256);
        // Up to the last group of four frames wholly inside the file the two agree;
        // after it the streamed voice is silent.
        const auto inside = static_cast<size_t>((960000.0 - 4.0 * ratio - 2.0) / ratio) & ~size_t(3);
        for (size_t c = 0; c < 2; ++c) {
            for (size_t i = 0; i < a.channels[c].size(); ++i) {
                if (i < inside) {
                    ASSERT_NEAR(a.channels[c][i], b.channels[c][i], 1e-6) << "frame " << i << " channel " << c;
                } else if (i > inside + 8) {
                    ASSERT_EQ(b.channels[c][i], 0.0f) << "frame " << i;
                }
            }
        }
    }
}

TEST_F(SourcesTest, StereoVoicesReadEachChannelFromItsOwnPlane)
{
    // Independent noise per channel; at step 1 the voice copies its planes exactly,
    // which gives the frames the interpolated voice is checked against.
    for (const char* kind : {"pcm16", "float"}) {
        const std::string path = sfzwav(std::string("pair-") + kind + ".wav",
                                         std::string("--channels 2 --frames 60000 --signal noise --kind ") + kind);
        for (int mode : {1, 0}) {
            SFZAudioFile file(path, "", false);
            ASSERT_EQ(file.open(params(mode, 32, 2.0), 0), 1);
            ASSERT_EQ(file.residency(), mode == 1 ? 1 : 0);
            SFZRegion region;
            region.loop_mode = SFZ_LOOP_NO_LOOP;
            region.end = 1e12;
            std::string messages;
            file.checkRegion(&region, messages);
            // The reference has to reach past the interpolated render: 4096 frames at step 1.37
            // read up to about frame 5612, inside the 8192 rendered here.
            const Rendered stored = play(file, region, 1.0, 8192);
            for (int quality : {0, 1}) {
                SCOPED_TRACE(std::string(kind) + (mode ? " memory" : " streamed") + (quality ? " cubic" : " linear"));
                const Rendered r = play(file, region, 1.37, 4096, 256, 44100.0, -1, quality);
                // The expected positions use the step rounded to float. An error of up to 6e-8 per
                // frame would grow to about 2e-4 of a frame over 4096 frames, too much for noise
                // at this tolerance.
                const double step = double(float(1.37));
                for (size_t c = 0; c < 2; ++c) {
                    const std::vector<float>& x = stored.channels[c];
                    // Frame 4 reads at position 5.48, so the cubic formula has its earlier
                    // neighbour x[i - 1]; at frame 0 there would be none.
                    for (size_t n = 4; n < 4096; ++n) {
                        const double q = double(n) * step;
                        const auto i = size_t(q);
                        const double t = q - double(i);
                        const double y0 = x[i], y1 = x[i + 1];
                        // Quality 0 is a straight line between the two neighbours, and t is the
                        // fraction between them.
                        double want = y0 + (y1 - y0) * t;
                        if (quality) {
                            const double ym1 = x[i - 1], y2 = x[i + 2];
                            // A cubic through four frames that passes through y0 at t = 0 and y1
                            // at t = 1, with slopes taken from the neighbours on both sides. At t
                            // = 1 the sum reduces to ym1 + 2 * c1, which is y1.
                            const double c1 = 0.5 * (y1 - ym1), c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
                            const double c2 = (ym1 - y0) + (c1 - c3);
                            want = ((c3 * t + c2) * t + c1) * t + y0;
                        }
                        ASSERT_NEAR(r.channels[c][n], want, 1e-5) << "channel " << c << " frame " << n;
                    }
                }
            }
        }
    }
}

TEST_F(SourcesTest, SlowDiskCountsUnderrunsAndStopsCleanly)
{
    const std::string path = sfzwav("slow16.wav", "--frames 200000 --channels 2 --kind pcm16 --signal noise");
    SFZAudioFile streamed(path, "", false);
    ASSERT_EQ(streamed.open(params(0, 32, 1.0), 0), 1);
    ASSERT_EQ(streamed.residency(), 0);
    SFZRegion region;
    region.loop_mode = SFZ_LOOP_NO_LOOP;
    // checkRegion is not called here, so the end is given as the exact frame count.
    region.end = 200000.0;
    Voice v(2, 256, 44100.0, 1.0);
    v.state->endPosition = region.end;
    streamed.startVoice(*v.state, &region, nullptr);
    const uint32_t underruns = tessiv::streamUnderrunCount.load();
    // The loop below calls render without waiting for reads, so with 20 ms added to a read it soon
    // asks for a block that has not arrived.
    tessiv::Streamer::instance()->setReadDelayMs(20);
    bool more = true;
    for (int block = 0; block < 200 && more; ++block)
        more = streamed.render(*v.state, 256);
    // The streamer is shared by the whole process, so the delay is removed before other tests use
    // it.
    tessiv::Streamer::instance()->setReadDelayMs(0);
    streamed.releaseVoice(*v.state);
    EXPECT_GT(tessiv::streamUnderrunCount.load(), underruns);
    // releaseVoice has to let go of the stream block even after an underrun.
    EXPECT_EQ(v.state->block, nullptr);
    // Reads asked for by the voice may still be running; they finish before the file goes out of
    // scope.
    waitForReads();
}

// The queue refuses a push while the disk thread holds it; a read ahead refused so is
// asked for again while the voice is still in its block, so playback goes on whole.
TEST_F(SourcesTest, RefusedReadAheadIsAskedAgain)
{
    const std::string path = sfzwav("ahead16.wav", "--frames 200000 --channels 2 --kind pcm16 --signal noise");
    SFZAudioFile streamed(path, "", false);
    ASSERT_EQ(streamed.open(params(0, 32, 1.0), 0), 1);
    ASSERT_EQ(streamed.residency(), 0);
    SFZRegion region;
    region.loop_mode = SFZ_LOOP_NO_LOOP;
    region.end = 200000.0;
    Voice v(2, 256, 44100.0, 1.0);
    v.state->endPosition = region.end;
    waitForReads();
    streamed.startVoice(*v.state, &region, nullptr);
    const uint32_t underruns = tessiv::streamUnderrunCount.load();
    // A refused request is counted as a drop, not as an underrun; the test expects the first
    // counter to grow and the second to stay.
    const uint64_t drops = tessiv::streamRequestDrops.load();
    bool more = true;
    int blocks = 0;
    // Into block 1 with the queue held: the read of block 2 is refused.
    tessiv::Mutex& queue = tessiv::Streamer::instance()->getQueueMutex();
    for (; more && !(v.state->block && v.state->block->blockIndex >= 1); ++blocks) {
        waitForReads();
        // waitForReads takes this same lock, so it has to return before the test locks the queue.
        // The render in between then finds the queue held and its request refused.
        ASSERT_TRUE(queue.lock());
        more = streamed.render(*v.state, 256);
        queue.unlock();
    }
    // If the voice had stopped while the queue was held, the rest of the test would prove nothing.
    ASSERT_TRUE(more);
    EXPECT_GT(tessiv::streamRequestDrops.load(), drops);
    // From here the queue is free, so the repeated request goes through and is finished before the
    // next block. The limit of 2000 blocks is far above the 782 that 200000 frames take, and only
    // keeps a voice that never ends from hanging the test.
    for (; more && blocks < 2000; ++blocks) {
        waitForReads();
        more = streamed.render(*v.state, 256);
    }
    EXPECT_EQ(tessiv::streamUnderrunCount.load(), underruns);
    // Playing all but the last block or so shows that the refused read left no gap and no early
    // stop.
    EXPECT_GE(long(blocks) * 256, 200000 - 256) << "the voice ended early";
    streamed.releaseVoice(*v.state);
    waitForReads();
}

// ---------------------------------------------------------------------------
// Loops and ends

// The expected output of a forward loop at step 1, block by block: the loop is
// crossed only in blocks that start before the release.
std::vector<float> loopModel(const SFZRegion& r, int64_t fileFrames, long frames, int block, long releaseAt,
                             int32_t loopsLeft)
{
    std::vector<float> out;
    int64_t pos = static_cast<int64_t>(r.offset);
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(r.end), fileFrames);
    for (long at = 0; at < frames; at += block) {
        // The release is looked at once per block, so a loop keeps turning until the end of the
        // block in which the note was let go. A continuous loop ignores the release.
        const bool held = r.loop_mode == SFZ_LOOP_CONTINUOUS || releaseAt < 0 || at < releaseAt;
        for (int i = 0; i < block; ++i) {
            // Positions at or past the end give silence while counting goes on, so the output
            // always has full length.
            out.push_back(pos < end ? rampSample(pos) : 0.0f);
            ++pos;
            // loop_end is exclusive: with a loop from 1000 to 1100, frame 1099 is followed by
            // frame 1000. Tests pass INT32_MAX for a loop that never runs out and 0 for no loop.
            if (held && loopsLeft > 0 && pos == r.loop_end) {
                pos = r.loop_start;
                --loopsLeft;
            }
        }
    }
    return out;
}

class LoopTest : public SourcesTest {
protected:
    // 50,000 frames: in memory by mode 1, streamed by mode 0 (L = 260 at step 1).
    void SetUp() override
    {
        // The base class has to take its memory readings before anything in the test opens a
        // source.
        SourcesTest::SetUp();
        path = rampFile("ramp.wav", kFrames);
    }
    static constexpr int64_t kFrames = 50000;
    std::string path;
};

TEST_F(LoopTest, SeamsAreExactForEveryLoopLength)
{
    constexpr int64_t L = 260;
    const struct Case {
        const char* name;
        int64_t start, end;
        double offset;
    } cases[] = {
        {"shorter than L", 1000, 1100, 0},      {"L + 1", 1000, 1000 + L + 1, 0},
        {"2L", 1000, 1000 + 2 * L, 0},          {"2L + 1", 1000, 1000 + 2 * L + 1, 0},
        {"three frames", 1000, 1003, 0},        {"ends before L", 50, 200, 0},
        {"beyond the first block", 20000, 20300, 19800},
    };
    for (int32_t mode : {1, 0}) {
        SFZAudioFile file(path, "", false);
        ASSERT_EQ(file.open(params(mode, 32, 1.0), 0), 1);
        ASSERT_EQ(file.residency(), mode == 1 ? 1 : 0);
        ASSERT_EQ(file.seamLength(), uint64_t(L));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode ? " in memory" : " streamed"));
            SFZRegion region;
            region.loop_mode = SFZ_LOOP_CONTINUOUS;
            region.loop_start = c.start;
            region.loop_end = c.end;
            region.offset = c.offset;
            region.end = double(kFrames);
            std::string messages;
            file.checkRegion(&region, messages);
            EXPECT_EQ(messages, "");
            // checkRegion builds the seam, so it has to come before play(); a missing one would
            // make the comparison below meaningless.
            ASSERT_NE(region.preparedLoop, nullptr);
            const Rendered r = play(file, region, 1.0, 3072);
            EXPECT_EQ(r.endedAt, -1);
            // The samples are exact and the step is 1, so one wrong frame at a seam fails the
            // comparison.
            EXPECT_EQ(r.channels[0], loopModel(region, kFrames, 3072, 256, -1, INT32_MAX));
        }
        // One seam buffer per distinct loop, however many regions use it.
        const int64_t bytes = file.loopBytes();
        SFZRegion again;
        again.loop_mode = SFZ_LOOP_SUSTAIN;
        again.loop_start = 1000;
        again.loop_end = 1100;
        std::string messages;
        file.checkRegion(&again, messages);
        EXPECT_EQ(file.loopBytes(), bytes);
    }
}

TEST_F(LoopTest, CountSustainAndDefaultLoopPoints)
{
    for (int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode ? "in memory" : "streamed");
        SFZAudioFile file(path, "", false);
        ASSERT_EQ(file.open(params(mode, 32, 1.0), 0), 1);
        std::string messages;

        // count=3 over the first 1000 frames: three lengths, released or not, then the end.
        SFZRegion count;
        count.count = 3;
        count.end = 1000.0;
        file.checkRegion(&count, messages);
        EXPECT_EQ(count.playsToEnd, 1);
        // Three plays need two jumps back, hence a loop count of 2. No loop points are given, so
        // the loop covers the region from frame 0 to its end at 1000.
        EXPECT_EQ(count.loop_count, 2u);
        // The note counts as released from frame 0, yet all three plays are expected: playsToEnd
        // makes the release irrelevant.
        const Rendered thrice = play(file, count, 1.0, 3584, 256, 44100.0, 0);
        EXPECT_EQ(thrice.channels[0], loopModel(count, kFrames, 3584, 256, -1, 2));
        // 3 * 1000 = 3000 frames end inside the block that starts at 11 * 256 = 2816.
        EXPECT_EQ(thrice.endedAt, 2816);

        // loop_sustain loops until the release, then plays on to its end.
        SFZRegion sustain;
        sustain.loop_mode = SFZ_LOOP_SUSTAIN;
        sustain.loop_start = 100;
        sustain.loop_end = 200;
        sustain.end = 2000.0;
        file.checkRegion(&sustain, messages);
        const Rendered held = play(file, sustain, 1.0, 4096, 256, 44100.0, 1024);
        // At the release the position is 124: 200 frames up to the first jump, then 824 more in a
        // loop of 100. The remaining 1876 frames bring the position to the end at output frame
        // 2900.
        EXPECT_EQ(held.channels[0], loopModel(sustain, kFrames, 4096, 256, 1024, INT32_MAX));
        EXPECT_GT(held.endedAt, 1024);

        // loop_start=-1 loops from the first frame.
        SFZRegion fromZero;
        fromZero.loop_mode = SFZ_LOOP_CONTINUOUS;
        fromZero.loop_start = -1;
        fromZero.loop_end = 300;
        fromZero.end = double(kFrames);
        file.checkRegion(&fromZero, messages);
        // checkRegion writes the resolved start back into the region, and the model below relies
        // on that.
        EXPECT_EQ(fromZero.loop_start, 0);
        EXPECT_EQ(play(file, fromZero, 1.0, 1024).channels[0],
                  loopModel(fromZero, kFrames, 1024, 256, -1, INT32_MAX));
        EXPECT_EQ(messages, "");
    }
}

TEST_F(LoopTest, InvalidLoopsEndsOffsetsAndStepsGiveSilence)
{
    for (int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode ? "in memory" : "streamed");
        SFZAudioFile file(path, "", false);
        ASSERT_EQ(file.open(params(mode, 32, 1.0), 0), 1);

        // loop_end=499 stores 500: equal to the start.
        SFZRegion invalid;
        invalid.loop_mode = SFZ_LOOP_CONTINUOUS;
        invalid.loop_start = 500;
        invalid.loop_end = 500;
        std::string messages;
        file.checkRegion(&invalid, messages);
        // The message prints the last frame of the loop, 499, although the field stores the frame
        // after it, 500.
        EXPECT_EQ(messages, "loop points for sample:" + path +
                                " (50000 samples) are invalid!: [500;499] region disabled!\n");
        // An end of -1 marks the region as disabled; no seam is built for it.
        EXPECT_EQ(invalid.end, -1.0);
        EXPECT_EQ(invalid.preparedLoop, nullptr);

        const struct Case {
            const char* name;
            double end, offset, ratio;
            long endedAt;
        } cases[] = {
            {"end far past the file", 1e15, 49000, 1.0, 768},
            {"offset past the end", 1e15, 60000, 1.0, 0},
            {"step above the largest", 1e15, 0, 1.5, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SFZRegion region;
            region.loop_mode = SFZ_LOOP_NO_LOOP;
            region.end = c.end;
            region.offset = c.offset;
            messages.clear();
            file.checkRegion(&region, messages);
            EXPECT_EQ(region.end, double(kFrames));
            const Rendered r = play(file, region, c.ratio, 1536);
            EXPECT_EQ(r.endedAt, c.endedAt);
            const std::vector<float> silent(1536, 0.0f);
            // For the offset past the end the model is silent too, since its position starts
            // beyond the end.
            EXPECT_EQ(r.channels[0], c.ratio > 1.0 ? silent : loopModel(region, kFrames, 1536, 256, -1, 0));
        }
    }
}

TEST_F(LoopTest, OffsetWarningsOfStreamedFiles)
{
    SFZAudioFile file(path, "", false);
    ASSERT_EQ(file.open(params(0, 32, 1.0), 0), 1);
    const struct Case {
        double offset;
        float depthA, depthB;
        const char* messages;
    } cases[] = {
        {100, -300.0f, 0.0f, "offset can be negative (-200.000000)\n"},
        {0, -50.0f, 20.0f, "offset can be negative (-50.000000)\n"},
        {-10, -5.0f, 0.0f,
         "offset can be negative (-15.000000)\noffset always starts negative! (-10.000000)\n"},
        {0, 0.0f, 0.0f, ""},
        {30000, 0.0f, 500.0f, ""},
    };
    for (const Case& c : cases) {
        SFZRegion region;
        region.loop_mode = SFZ_LOOP_NO_LOOP;
        region.offset = c.offset;
        // Indexing would create an entry, so a depth of zero leaves the map without one.
        if (c.depthA != 0.0f)
            region.offsetCC[1].depth = c.depthA;
        if (c.depthB != 0.0f)
            region.offsetCC[2].depth = c.depthB;
        std::string messages;
        file.checkRegion(&region, messages);
        EXPECT_EQ(messages, c.messages) << c.offset;
    }
    // The offset range was read ahead: a voice starting there finds its block.
    tessiv::StreamedAudioFileRead* reader = file.reader();
    // No wait comes before this check, so the block has to be loaded by the time checkRegion
    // returns.
    EXPECT_EQ(reader->blockState(30000 / reader->getBlockFrames()), tessiv::StreamedAudioFileRead::STATE_LOADED);
}

// ---------------------------------------------------------------------------
// Generators

// Amplitude of DFT bin k of x (sine amplitude units).
double binAmplitude(const std::vector<float>& x, size_t k)
{
    std::complex<double> sum = 0.0;
    const double n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * kPi * double(k) * double(i) / n);
    // Scaled by 2 / n so that a sine of amplitude A with a whole number of periods in x gives A in
    // its bin.
    return 2.0 * std::abs(sum) / n;
}

double dB(double ratio) { return 20.0 * std::log10(ratio); }

// The generator tests play this region directly, without checkRegion; the frequency is the pitch
// to produce.
SFZRegion regionAt(double frequency)
{
    SFZRegion region;
    region.sample_freq = frequency;
    return region;
}

TEST_F(SourcesTest, SineIsOnPitchAtEveryRate)
{
    SFZSineSource sine("*sine", "");
    ASSERT_EQ(sine.open(params(0, 32, 1.0), 0), 1);
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const Rendered r = play(sine, regionAt(440.0), 1.0, long(rate), 256, rate);
        EXPECT_EQ(r.endedAt, -1);
        const std::vector<float>& x = r.channels[0];
        const double hz = tessiv::test::estimateFrequency(x.data(), x.size(), rate);
        // The difference is in cents, so the tolerance is the same at all rates: 0.3 cents at 440
        // Hz are about 0.08 Hz.
        EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 0.3) << rate;
    }
}

TEST_F(SourcesTest, SawHarmonicsFallAsOneOverK)
{
    SFZAsOSCSource saw("*saw", "");
    ASSERT_EQ(saw.open(params(0, 32, 1.0), 0), 1);
    // 1 kHz at 48 kHz: 960 frames hold 20 whole periods, harmonic k in bin 20 k.
    std::vector<float> x = play(saw, regionAt(1000.0), 1.0, 1024, 256, 48000.0).channels[0];
    // Cutting to whole periods keeps a harmonic within its own bin; with all 1024 frames it would
    // spill into the neighbours and break the -90 dB check.
    x.resize(960);
    const double first = binAmplitude(x, 20);
    EXPECT_NEAR(first, 1.0705491917353602 * 0.5, 1e-3);
    // Harmonic k has 1/k of the first one's amplitude, so harmonic 2 is 6.02 dB lower. Bin 480 is
    // half the sample rate, where nothing may appear, so it is checked with the empty bins.
    for (size_t k = 1; k <= 480; ++k) {
        const double a = binAmplitude(x, k);
        if (k % 20 == 0 && k < 480)
            ASSERT_NEAR(dB(a / first), dB(20.0 / double(k)), 0.1) << "harmonic " << k / 20;
        else
            ASSERT_LT(dB(a / first + 1e-300), -90.0) << "bin " << k;
    }
}

TEST_F(SourcesTest, OscillatorTablesFollowTheRoomBelowNyquist)
{
    SFZAsOSCSource saw("*saw", "");
    ASSERT_EQ(saw.open(params(0, 32, 1.0), 0), 1);
    // 11025 Hz at 44.1 kHz: room 2, table 1, harmonics 1 and 2 only. Starting an
    // eighth into the cycle puts harmonic 2 (at Nyquist) on its peaks.
    SFZRegion quarter = regionAt(11025.0);
    // 45 degrees are 0.125 of a cycle. From phase 0, harmonic 2 would be sampled at its zero
    // crossings and its presence could not be seen.
    quarter.oscillator_phase = 45.0f;
    const std::vector<float> x = play(saw, quarter, 1.0, 1024).channels[0];
    for (size_t n = 0; n < x.size(); ++n) {
        // 11025 / 44100 is a quarter of a cycle per frame.
        const double t = 0.125 + double(n) / 4.0;
        const double model = 1.0705491917353602 * (0.5 * std::sin(2 * kPi * t) + 0.25 * std::sin(4 * kPi * t));
        ASSERT_NEAR(x[n], model, 1e-5) << n;
    }
    // 30 kHz at 44.1 kHz: no harmonic fits.
    const Rendered high = play(saw, regionAt(30000.0), 1.0, 512);
    // The voice ends in its first block, with silence and not with an aliased tone.
    EXPECT_EQ(high.endedAt, 0);
    EXPECT_EQ(high.channels[0], std::vector<float>(512, 0.0f));

    SFZAsOSCSource square("*square", "");
    ASSERT_EQ(square.open(params(0, 32, 1.0), 0), 1);
    SFZRegion ninety = regionAt(100.0);
    ninety.oscillator_phase = 90.0f;
    // Only startVoice is called on this voice, so planes of 4 frames are enough.
    Voice v(1, 4, 44100.0, 1.0);
    square.startVoice(*v.state, &ninety, nullptr);
    // Phases are counted in table samples: 90 / 360 * 4096 = 1024.
    EXPECT_EQ(v.state->phase, 1024.0);
    ninety.oscillator_phase = -1.0f;
    square.startVoice(*v.state, &ninety, nullptr);
    // For -1 no particular start is expected, just a position inside the table.
    EXPECT_GE(v.state->phase, 0.0);
    EXPECT_LT(v.state->phase, 4096.0);

    SFZAsOSCSource tri("*tri", ""), triangle("*triangle", "");
    ASSERT_EQ(tri.open(params(0, 32, 1.0), 0), 1);
    ASSERT_EQ(triangle.open(params(0, 32, 1.0), 0), 1);
    // Three quarters of the way through the table: 3072 / 4096. Both spellings of the name must
    // give the same sound.
    EXPECT_EQ(tri.startPhase(), 3072.0);
    EXPECT_EQ(play(tri, regionAt(220.0), 1.0, 512).channels[0],
              play(triangle, regionAt(220.0), 1.0, 512).channels[0]);
}

TEST_F(SourcesTest, WaveOscillatorReproducesTheBandLimitedCycle)
{
    std::vector<float> cycle(4096);
    // The high part lasts 1000 samples at 0.3 and the low part 3096 at -0.3 * 1000 / 3096, so the
    // two cancel in the sum.
    for (size_t i = 0; i < cycle.size(); ++i) // a skewed wave with a sharp step and no offset
        cycle[i] = float(0.6 * std::sin(2 * kPi * double(i) / 4096.0) + (i < 1000 ? 0.3 : -0.3 * 1000.0 / 3096.0) +
                         0.1 * std::cos(2 * kPi * 7.0 * double(i) / 4096.0));
    // Removes what rounding has left of the offset: the model below starts at harmonic 1 and has
    // no constant term.
    double mean = 0.0;
    for (float s : cycle)
        mean += s;
    mean /= 4096.0;
    for (float& s : cycle)
        s = float(s - mean);
    const std::string wave = testDir() + "/cycle.wav";
    ASSERT_TRUE(tessiv::test::writeFloatWav(wave, 44100, 1, cycle));

    // Harmonics 1 to 200 of the cycle, by direct transform.
    std::vector<double> limited(4096, 0.0);
    // Each harmonic is measured and added back with its own amplitude and phase, so a table that
    // kept the amplitudes but lost the phases would fail.
    for (size_t h = 1; h <= 200; ++h) {
        std::complex<double> bin = 0.0;
        for (size_t i = 0; i < 4096; ++i)
            bin += double(cycle[i]) * std::polar(1.0, -2.0 * kPi * double(h * i) / 4096.0);
        for (size_t i = 0; i < 4096; ++i)
            limited[i] += 2.0 / 4096.0 * std::abs(bin) *
                          std::cos(2.0 * kPi * double(h * i) / 4096.0 + std::arg(bin));
    }

    SFZAsOSCSource osc("*oscillator", wave);
    ASSERT_EQ(osc.open(params(0, 32, 1.0), 0), 1);
    // One table sample per frame: far below the 200-harmonic limit.
    const std::vector<float> x = play(osc, regionAt(44100.0 / 4096.0), 1.0, 4096).channels[0];
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR(x[i], 0.5 * limited[i], 1e-3) << i;
}

TEST_F(SourcesTest, HarmonicFileLinesGiveHarmonicAmplitudes)
{
    // The comment and the blank line do not count as harmonics. The bare 0.5 after h2 is therefore
    // harmonic 3.
    const std::string table = textFile("three.tab", "// a comment\nh1: 1\n\nh2:0\n0.5\n");
    SFZAsOSCSource osc("*oscillator", table);
    ASSERT_EQ(osc.open(params(0, 32, 1.0), 0), 1);
    // One cycle fills the 4096 frames, so harmonic k falls exactly into bin k.
    const std::vector<float> x = play(osc, regionAt(44100.0 / 4096.0), 1.0, 4096).channels[0];
    EXPECT_NEAR(binAmplitude(x, 1), 0.25, 1e-4);
    // An amplitude of 0.5 against 1 is 20 * log10(0.5) = -6.02 dB.
    EXPECT_NEAR(dB(binAmplitude(x, 3) / binAmplitude(x, 1)), -6.02, 0.05);
    EXPECT_LT(binAmplitude(x, 2), 1e-6);
}

TEST_F(SourcesTest, GeneratorOpenFailures)
{
    tessiv::test::LogCapture log;
    const std::string fifo = testDir() + "/pipe.tab";
    ::unlink(fifo.c_str());
    // mkfifo fails if the path exists, so a pipe left by an earlier run is unlinked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string stereo = testDir() + "/stereo.wav";
    ASSERT_TRUE(tessiv::test::writeFloatWav(stereo, 44100, 2, std::vector<float>(64, 0.25f)));
    std::vector<float> junkCycle(4096, 0.25f);
    // A single bad value would spread into all harmonics when the cycle is transformed, so the
    // whole file has to be refused.
    junkCycle[77] = 1e30f;
    const std::string junk = testDir() + "/junk-cycle.wav";
    ASSERT_TRUE(tessiv::test::writeFloatWav(junk, 44100, 1, junkCycle));
    // A stereo file has its own status, 6, since it is readable sound of the wrong shape; the
    // other cases give 3.
    const struct Case {
        const char* name;
        std::string argument;
        int status;
    } cases[] = {
        {"*oscillator", testDir() + "/missing.tab", 3},
        {"*oscillator", fifo, 3}, // a pipe must not hang the load
        {"*oscillator", testDir(), 3},
        {"*oscillator", stereo, 6},
        {"*oscillator", junk, 3}, // its values would become the tables' amplitudes
        {"*oscillator", testDir() + "/missing.wav", 3},
        {"*pulse", "x", 3},
    };
    for (const Case& c : cases) {
        SFZAsOSCSource osc(c.name, c.argument);
        EXPECT_EQ(osc.open(params(0, 32, 1.0), 0), c.status) << c.argument;
        // The tables must be null after a failed open, so that nothing half built can be played.
        EXPECT_EQ(osc.tables() == nullptr, c.status != 1);
    }
    EXPECT_EQ(log.count(testDir() + "/missing.tab cannot be found!"), 1);
    EXPECT_EQ(log.count("No such special generator: *pulse*x"), 1);
    EXPECT_EQ(log.count(stereo + " not used: a wave cycle has one channel, it has 2"), 1) << log.text();
    EXPECT_EQ(log.count(junk + " not used: sample 1e+30 at frame 77 is beyond any recording"), 1) << log.text();
    ::unlink(fifo.c_str());
}

// Last: randomness stays off for the rest of the process.
TEST_F(SourcesTest, NoiseAndSilence)
{
    SFZSilenceSource silence("*silence", "");
    ASSERT_EQ(silence.open(params(0, 32, 1.0), 0), 1);
    EXPECT_EQ(play(silence, regionAt(440.0), 1.0, 512).channels[0], std::vector<float>(512, 0.0f));

    SFZNoiseSource noise("*noise", "");
    ASSERT_EQ(noise.open(params(0, 32, 1.0), 0), 1);
    const Rendered loud = play(noise, regionAt(440.0), 1.0, 512);
    // Noise has no end of its own; the voice runs for as long as it is rendered.
    EXPECT_EQ(loud.endedAt, -1);
    EXPECT_NE(loud.channels[0], std::vector<float>(512, 0.0f));
    // The source was opened before the switch and still falls silent, so the setting acts when a
    // voice is played and not when the source is opened.
    disableRandomness();
    EXPECT_EQ(play(noise, regionAt(440.0), 1.0, 512).channels[0], std::vector<float>(512, 0.0f));
}

} // namespace
