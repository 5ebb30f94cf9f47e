/*
 * Plays generated sine files through the looper and judges it by the rendered pitch, the flags
 * process returns, the log and the reference counts in the shared SourceManager. One fixture owns
 * a looper and loads files directly or through a file-reference block from a provider; the other
 * reaches the looper through a built graph. Settings and the parameter offset are in place before
 * a file is loaded. SourceManager is a single instance that outlives each test, so files must be
 * released by the end or the count of sources gives them away.
 */
#include "../sfz/SoundFiles.h"
#include "AllocationCounter.h"
#include "EngineSettings.h"
#include "GraphFixture.h"
#include "LogCapture.h"
#include "Looper.h"
#include "SourceManager.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

using namespace tessiv::Vexa;
using tessiv::test::testDir;

namespace {

// Not zero, so a looper that ignored its offset and listened to controller 0 would fail the pitch
// tests.
constexpr uint16_t kOffset = 5;
constexpr int kBlock = 512;

class LooperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessiv::test::initAudioFiles();
        settings.setSampleRate(44100.0);
        settings.setMaxBlockSize(kBlock);
        looper.setParameterOffset(kOffset);
        looper.setSettings(&settings);
    }
    void TearDown() override
    {
        // The looper member is destroyed only after TearDown, so the file has to be released here
        // before the manager can be expected to be empty.
        looper.releaseFile();
        EXPECT_EQ(SourceManager::instance()->size(), 0u);
    }

    // One second of a 1 kHz sine at 48 kHz: a whole number of cycles, so the loop
    // has no seam.
    std::string makeSine()
    {
        // The file rate differs from the engine's 44.1 kHz, so a correct pitch also proves the
        // rate conversion.
        const std::string path = testDir() + "/sine48k.wav";
        EXPECT_TRUE(tessiv::test::soxSine(path, 48000, 1000.0, 1.0));
        return path;
    }

    static EngineEvent controller(int32_t number, float value)
    {
        EngineEvent e;
        e.type = EngineEvent::Controller;
        e.number = number;
        e.value = value;
        return e;
    }

    // Runs `frames` frames through process in blocks; channel 0 of what came out.
    std::vector<float> render(int frames, const EngineEventList& first = {})
    {
        std::vector<float> result;
        EngineEventList none, out;
        // Whole blocks are rendered, so the result is rounded up: 44100 frames take 87 blocks and
        // give 44544 samples. The events in first go to the first block alone.
        for (int done = 0; done < frames; done += kBlock) {
            const uint32_t flags = looper.process(done == 0 ? first : none, out, audio, kBlock, nullptr);
            // Bit 0x02 reports that audio was written, and 0x04 that a controller was consumed. A
            // block that does both returns 6, and one with no file loaded returns 0.
            EXPECT_TRUE(flags & 0x02);
            result.insert(result.end(), left, left + kBlock);
        }
        return result;
    }

    // Reads the pitch back as the looper reports it: exactly one controller event at frame 0,
    // numbered with the parameter offset and valued in cents.
    double pitchCents()
    {
        EngineEventList events;
        looper.getParameterEvents(events);
        EXPECT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, EngineEvent::Controller);
        EXPECT_EQ(events[0].number, kOffset);
        EXPECT_EQ(events[0].frame, 0);
        return events[0].value;
    }

    EngineSettings settings;
    AudioFileLooper looper;
    tessiv::test::LogCapture log;
    alignas(16) float left[kBlock] = {};
    alignas(16) float right[kBlock] = {};
    float* audio[2] = {left, right};
};

TEST_F(LooperTest, PlaysTheFileAtItsOwnPitchInAnyEngineRate)
{
    ASSERT_TRUE(looper.loadFile(makeSine()));
    // Without conversion from 48 kHz the tone would come out at 1000 * 44100 / 48000 = 918.75 Hz,
    // far outside the tolerance of 1 Hz.
    std::vector<float> out = render(44100);
    EXPECT_NEAR(tessiv::test::estimateFrequency(out.data(), out.size(), 44100.0), 1000.0, 1.0);

    // An octave up from the next block on.
    out = render(44100, {controller(kOffset, 1200.0f)});
    // 1200 cents double the frequency. The first block is left out of the estimate because it may
    // still carry the old pitch.
    EXPECT_NEAR(tessiv::test::estimateFrequency(out.data() + kBlock, out.size() - kBlock, 44100.0), 2000.0, 2.0);
    EXPECT_NEAR(pitchCents(), 1200.0, 1e-3);

    // A controller of another number is consumed but leaves the pitch alone.
    EngineEventList in{controller(kOffset + 1, 0.0f), controller(kOffset, 700.0f)}, none;
    // With 0 frames the events are still handled, but no audio is written, so the result is 4 and
    // not 6.
    EXPECT_EQ(looper.process(in, none, audio, 0, nullptr), 4u);
    EXPECT_NEAR(pitchCents(), 700.0, 1e-3);
    in = {controller(kOffset + 1, 300.0f)};
    EXPECT_EQ(looper.process(in, none, audio, 0, nullptr), 4u);
    EXPECT_NEAR(pitchCents(), 700.0, 1e-3);

    // A new engine rate reaches the running voice without a reload.
    looper.process({controller(kOffset, 0.0f)}, none, audio, 0, nullptr);
    settings.setSampleRate(96000.0);
    // The rate changed inside an object the looper already knows, and this second call is what
    // makes it take up the new value. The pitch was set back to 0 cents just before, so 1000 Hz is
    // expected again.
    looper.setSettings(&settings);
    out = render(96000);
    EXPECT_NEAR(tessiv::test::estimateFrequency(out.data(), out.size(), 96000.0), 1000.0, 1.0);
}

TEST_F(LooperTest, MonoFileWritesTheFirstChannelOnly)
{
    EngineEventList none;
    // 7.0 lies outside the range of the sine, so a sample that still holds it was not written.
    std::fill(std::begin(left), std::end(left), 7.0f);
    std::fill(std::begin(right), std::end(right), 7.0f);
    // Nothing loaded: buffers untouched.
    EXPECT_EQ(looper.process(none, none, audio, kBlock, nullptr), 0u);
    EXPECT_EQ(left[10], 7.0f);

    ASSERT_TRUE(looper.loadFile(makeSine()));
    EngineEventList pitch{controller(kOffset, 300.0f)};
    // Counting starts after the file is loaded and the event list is built, so the zero below
    // applies to process itself, pitch change included.
    tessiv::test::AllocationCounter allocations;
    EXPECT_EQ(looper.process(pitch, none, audio, kBlock, nullptr), 6u);
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_NE(left[10], 7.0f);
    EXPECT_EQ(right[10], 7.0f);
}

TEST_F(LooperTest, FileReferenceBlockLoadsOnlyWhenRewritten)
{
    CustomDataProvider provider;
    looper.joinFileReference(&provider);
    CustomDataKey key;
    key.type = FILEREF_TYPE;
    key.name = "com.Tessiv.AudioFile.Looper";
    CustomData* block = provider.getCustomData(nullptr, key);
    const std::string path = makeSine();

    // The path without the "rewritten" bit: ignored.
    std::strcpy(reinterpret_cast<char*>(block->payload() + AudioFileLooper::kResolvedPathOffset), path.c_str());
    // With the bit cleared, the notification that follows carries a valid path but no sign of new
    // content, so it must not load anything.
    block->flags &= ~static_cast<uint32_t>(CDFilled);
    provider.notifyClients(nullptr, block, 2, 0);
    EXPECT_TRUE(looper.fileName().empty());

    // A whole new content through the provider: loaded once, bit cleared.
    std::vector<uint8_t> copy(kCustomDataSize);
    // The copy is taken while CDFilled is off, so the load that follows does not rest on a bit set
    // by the test.
    std::memcpy(copy.data(), block, kCustomDataSize);
    auto* source = reinterpret_cast<CustomData*>(copy.data());
    source->size = static_cast<int32_t>(kCustomDataSize);
    provider.setCustomData(source, key, true);
    EXPECT_EQ(looper.fileName(), path);
    EXPECT_FALSE(block->flags & CDFilled);
    EXPECT_EQ(log.count("SourceManager add:" + path), 1);

    // The same path again keeps one reference.
    provider.setCustomData(source, key, true);
    EXPECT_EQ(SourceManager::instance()->referenceCount(path, 1), 1);
    // The prefix without a path matches an add of any file, so this also rules out a second load
    // under another name.
    EXPECT_EQ(log.count("SourceManager add:"), 1);
    // The provider is a local and is destroyed before the fixture's looper, so its clients are
    // detached while both still exist.
    provider.removeAllClients();
}

TEST_F(LooperTest, RefusesWhatIsNoRegularFile)
{
    const std::string folder = testDir() + "/folder";
    const std::string fifo = testDir() + "/fifo.wav";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // loader that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {folder, fifo, testDir() + "/missing.wav"}) {
        EXPECT_FALSE(looper.loadFile(path)) << path;
        // The message names the path, so each refused path must be logged exactly once, whatever
        // the others logged.
        EXPECT_EQ(log.count("Cannot open loop file " + path + ": "), 1) << path;
    }

    // A path field filled to the last byte has no end: ignored, nothing read past it.
    CustomDataProvider provider;
    looper.joinFileReference(&provider);
    CustomDataKey key;
    key.type = FILEREF_TYPE;
    key.name = "com.Tessiv.AudioFile.Looper";
    std::vector<uint8_t> copy(kCustomDataSize, 0);
    auto* source = reinterpret_cast<CustomData*>(copy.data());
    source->type = FILEREF_TYPE;
    source->size = static_cast<int32_t>(kCustomDataSize);
    // Fills the whole field and leaves no zero byte in it, so an unbounded string read would run
    // past its end.
    std::memset(source->payload() + AudioFileLooper::kResolvedPathOffset, 'a', AudioFileLooper::kResolvedPathSize);
    provider.setCustomData(source, key, true);
    EXPECT_EQ(log.count("file reference path is not terminated"), 1);
    EXPECT_TRUE(looper.fileName().empty());

    // Too large to read whole: refused before any read (a sparse file costs nothing).
    const std::string huge = testDir() + "/huge.wav";
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // One byte over the limit, which tests the boundary itself. ftruncate sets the size without
    // writing any data.
    ASSERT_EQ(::ftruncate(fd, AudioFileLooper::kMaxFileBytes + 1), 0);
    ::close(fd);
    EXPECT_FALSE(looper.loadFile(huge));
    EXPECT_EQ(log.count("file too large:" + huge), 1);
    EXPECT_EQ(SourceManager::instance()->size(), 0u);
    provider.removeAllClients();
}

// The graph makes the unit for its element, reports its pitch parameter and joins
// it to the slot's file-reference block.
class LooperGraphTest : public tessiv::test::GraphTest {};

TEST_F(LooperGraphTest, GraphElementPlaysTheReferencedFile)
{
    tessiv::test::initAudioFiles();
    tessiv::test::ProgramBuilder p;
    p.element(0, "*Input", 0, 2)
        .element(1, "*com.Tessiv.AudioFile.Looper", 2, 2, 0.0, 10)
        .element(2, "*Output")
        .stereo(0, 1)
        .stereo(1, 2);
    ASSERT_TRUE(build(p.program)) << errorText;
    // The looper element was given parameter number 10, and its pitch must show up under that
    // number at 0 cents once the graph is built.
    ASSERT_EQ(values.count(10), 1u);
    EXPECT_EQ(values[10], 0.0f);

    const std::string path = testDir() + "/graph.wav";
    ASSERT_TRUE(tessiv::test::soxSine(path, 48000, 1000.0, 1.0));
    std::vector<uint8_t> bytes(kCustomDataSize, 0);
    auto* block = reinterpret_cast<CustomData*>(bytes.data());
    block->type = FILEREF_TYPE;
    block->size = static_cast<int32_t>(kCustomDataSize);
    std::strcpy(reinterpret_cast<char*>(block->payload() + AudioFileLooper::kResolvedPathOffset), path.c_str());
    CustomDataKey key;
    key.type = FILEREF_TYPE;
    key.name = "com.Tessiv.AudioFile.Looper";
    // The block arrives after the graph was built, so the looper must already be joined under this
    // type and name to receive it.
    provider.setCustomData(block, key, true);

    // The graph is fed silence, so the tone measured at the output can only come from the looper.
    render(std::vector<float>(44100, 0.0f));
    EXPECT_NEAR(tessiv::test::estimateFrequency(outLeft.data(), outLeft.size(), 44100.0), 1000.0, 1.0);
    provider.removeAllClients();
    // Destroying the graph destroys its looper, which must give back its file reference without an
    // explicit releaseFile.
    graph.reset();
    EXPECT_EQ(SourceManager::instance()->size(), 0u);
}

} // namespace
