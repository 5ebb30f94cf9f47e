/*
 * Exercises the host calls by which a plug-in opens and closes an audio file. Each test writes a
 * WAV, sends the request through Plugin::host_dispatch1 and checks the fields the host filled in.
 * Requests are closed afterwards, refused ones included. The audio file factory is rebuilt around
 * every test, so none inherits another's state.
 */
#include "AudioFileFactory.h"
#include "Plugin.h"

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// 16-bit PCM WAV read through libsndfile (hence not ".wav"); a sine of `hz` on every channel.
std::string writeWav(const std::string& path, int rate, int channels, int frames, double hz)
{
    std::vector<int16_t> data(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[size_t(i) * channels + c] = int16_t(16000 * std::sin(2 * M_PI * hz * i / rate));
    std::ofstream out(path, std::ios::binary);
    // Copies the value's bytes as they lie in memory, which matches WAV's little-endian order only
    // on a little-endian machine.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(data.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36: 4410 stereo
    // frames make 17640 data bytes and a size of 17676.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(data.data()), bytes);
    return path;
}

// Zero crossings upward per second: the frequency of a clean sine.
double frequencyOf(const float* x, uint64_t frames, double rate)
{
    int crossings = 0;
    uint64_t first = 0, last = 0;
    for (uint64_t i = 1; i < frames; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    // N crossings enclose N - 1 whole periods, so the partial ones at either end do not count.
    // Crossings at 48, 96 and 144 at 48000 Hz give 2 * 48000 / 96 = 1000. Fewer than two give 0.
    return crossings > 1 ? (crossings - 1) * rate / double(last - first) : 0.0;
}

class HostAudioFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops any existing instance first, so that init works on a fresh one.
        tessiv::QUDA::Factory::destroy();
        tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
        cb = PluginHostCallback{&Plugin::host_dispatch1, static_cast<Plugin*>(&owner)};
    }
    void TearDown() override { tessiv::QUDA::Factory::destroy(); }
    PluginAudioFileRequest open(const std::string& path, double rate, int version = 2)
    {
        PluginAudioFileRequest r;
        std::memset(&r, 0xAB, sizeof r); // host fields must not be trusted
        r.version = version;
        // Only the pointer is stored, so the caller's string must live as long as the request uses
        // it.
        r.path = path.c_str();
        r.sampleRate = rate;
        Plugin::host_dispatch1(&cb, host_open_audiofile, 0, &r);
        return r;
    }
    void close(PluginAudioFileRequest& r) { Plugin::host_dispatch1(&cb, host_close_audiofile, 0, &r); }

    Plugin owner;
    PluginHostCallback cb{};
};

} // namespace

TEST_F(HostAudioFile, ResamplesToTheRequestedRate)
{
    const std::string path = writeWav(tessiv::test::testDir() + "/sine.wave", 44100, 2, 44100, 1000.0);
    PluginAudioFileRequest r = open(path, 48000.0);
    ASSERT_EQ(r.result, 1);
    // One second of audio stays one second: 44100 frames become about 48000, with some slack for
    // the resampler.
    EXPECT_NEAR(double(r.frames), 48000.0, 64.0);
    // The field works both ways: it carries the wanted rate in and the file's own rate out.
    EXPECT_EQ(r.sampleRate, 44100.0);
    EXPECT_EQ(r.channelCount, 2u);
    EXPECT_NE(r.buffers, nullptr);
    // Leaves out 1000 frames at each end, where the resampler has no full signal around it.
    EXPECT_NEAR(frequencyOf(r.channels[1] + 1000, r.frames - 2000, 48000.0), 1000.0, 1.0);
    // A null entry follows the last channel.
    EXPECT_EQ(r.channels[2], nullptr);
    close(r);
}

TEST_F(HostAudioFile, OwnRateGivesTheFilesPlanes)
{
    const std::string path = writeWav(tessiv::test::testDir() + "/sine.wave", 44100, 2, 4410, 1000.0);
    // A rate of 0 asks for the file's own rate, so both values take the path without conversion,
    // where buffers stays null.
    for (double rate : {0.0, 44100.0}) {
        tessiv::test::LogCapture log;
        PluginAudioFileRequest r = open(path, rate);
        ASSERT_EQ(r.result, 1) << rate << log.text();
        EXPECT_EQ(r.frames, 4410u) << rate;
        EXPECT_EQ(r.buffers, nullptr) << rate;
        EXPECT_NE(r.channels[0], nullptr) << rate;
        close(r);
    }
}

TEST_F(HostAudioFile, RefusesWhatItCannotServe)
{
    tessiv::test::LogCapture log;
    const std::string missing = tessiv::test::testDir() + "/missing.wav";
    PluginAudioFileRequest r = open(missing, 0.0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(log.count("Plugin requests a file that doesnt exist *" + missing + "*"), 1);
    close(r);

    struct Case {
        const char* name;
        int channels;
        int rate;
        // Each case spoils one thing only: the channel count at the file's own rate, or the
        // requested rate for an ordinary stereo file.
        double requested;
    } cases[] = {{"40 channels", 40, 44100, 0.0},
                 {"negative rate", 2, 44100, -1.0},
                 {"infinite rate", 2, 44100, INFINITY}};
    for (const Case& c : cases) {
        const std::string path = writeWav(tessiv::test::testDir() + "/bad.wave", c.rate, c.channels, 64, 100.0);
        PluginAudioFileRequest bad = open(path, c.requested);
        EXPECT_EQ(bad.result, 0) << c.name;
        EXPECT_EQ(bad.file, nullptr) << c.name; // nothing left open
        close(bad);
    }
}
