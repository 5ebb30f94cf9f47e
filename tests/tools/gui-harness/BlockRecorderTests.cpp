// The harness's recorder: what the audio side captures reaches the file in order and
// whole, a full ring drops and counts blocks instead of waiting, and the audio side
// never allocates.
#include "BlockRecorder.h"

#include <AllocationCounter.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using harness::BlockRecorder;
using tessiv::test::readWholeFile;
using tessiv::test::testDir;

// Must stay below 1000: Block stores the frame index in thousandths, and blockIds reads the id
// from the whole part.
constexpr int kFrames = 64;
constexpr int kRate = 44100;

// valid stays false until a data chunk has been read after a format chunk, so a default Wav means
// the file was refused.
struct Wav {
    bool valid = false;
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<float> samples; // interleaved
};

// A RIFF file whose sizes are its own: the header's, the format's and the data's.
Wav readWav(const std::string& path)
{
    Wav wav;
    const std::string bytes = readWholeFile(path);
    // Copied with memcpy because a chunk offset need not be aligned for a 32-bit read; the bytes
    // are taken in the host's order.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v = 0;
        std::memcpy(&v, bytes.data() + at, 2);
        return int(v);
    };
    // The RIFF size counts everything after the first 8 bytes, so a 1000-byte file must say 992. A
    // header whose size was not brought up to date after the samples were written fails here.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0 ||
        u32(4) != bytes.size() - 8)
        return wav;
    bool sawFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = u32(at + 4);
        if (at + 8 + size > bytes.size())
            return wav;
        if (id == "fmt ") {
            wav.format = u16(at + 8);
            wav.channels = u16(at + 10);
            wav.rate = int(u32(at + 12));
            wav.bits = u16(at + 22);
            sawFormat = true;
        } else if (id == "data" && sawFormat) {
            wav.samples.resize(size / 4);
            std::memcpy(wav.samples.data(), bytes.data() + at + 8, wav.samples.size() * 4);
            wav.valid = true;
        }
        // Chunks are padded to an even length that their size leaves out: a 5-byte chunk advances
        // by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}

// A block whose left samples are id + i/1000 and right samples their negation.
struct Block {
    // The values identify themselves: frame 10 of block 3 is 3.01 on the left and -3.01 on the
    // right, so a mixed-up block, a shifted frame or swapped channels all show in the samples.
    explicit Block(int id, int frames = kFrames) : left(frames), right(frames)
    {
        for (int i = 0; i < frames; ++i) {
            left[i] = float(id) + float(i) / 1000.0f;
            right[i] = -left[i];
        }
    }
    std::vector<float> left, right;
};

void capture(BlockRecorder& recorder, int id, int frames = kFrames)
{
    // The block is gone when this returns, so the recordings come out right only if the recorder
    // has copied the samples by then.
    const Block b(id, frames);
    recorder.capture(b.left.data(), b.right.data(), frames);
}

// The block ids of an interleaved recording of Blocks, checking each frame as it goes.
std::vector<int> blockIds(const std::vector<float>& samples)
{
    std::vector<int> ids;
    // 128 floats for 64 stereo frames. Only full blocks fit this check; a recording with a short
    // block must be cut before it is passed in.
    const std::size_t perBlock = 2 * std::size_t(kFrames);
    EXPECT_EQ(samples.size() % perBlock, 0u);
    for (std::size_t at = 0; at + perBlock <= samples.size(); at += perBlock) {
        // Frame 0 of the left channel is exactly the id, as its fraction is zero.
        const int id = int(samples[at]);
        for (int i = 0; i < kFrames; ++i) {
            const float l = float(id) + float(i) / 1000.0f;
            // Exact comparison works because the expected value is computed by the same expression
            // as in Block and the file holds the floats unconverted.
            if (samples[at + 2 * i] != l || samples[at + 2 * i + 1] != -l) {
                ADD_FAILURE() << "block " << id << " torn at frame " << i;
                return ids;
            }
        }
        ids.push_back(id);
    }
    return ids;
}

TEST(BlockRecorder, WritesCapturedBlocksInterleavedIntoACompleteFloatWav)
{
    const std::string path = testDir() + "/take.wav";
    BlockRecorder recorder(kFrames, kRate, 8);
    capture(recorder, 90); // before the recording: not in it
    std::string why;
    ASSERT_TRUE(recorder.start(path, why)) << why;
    EXPECT_TRUE(recorder.recording());
    capture(recorder, 1);
    capture(recorder, 2);
    recorder.drain();
    // Not drained before the stop, so its 10 frames reach the file only if stop writes out what
    // the ring still holds.
    capture(recorder, 3, 10); // a short block
    BlockRecorder::Result result;
    ASSERT_TRUE(recorder.stop(result, 0));
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(result.written);
    // Two full blocks and the short one: 2 * 64 + 10 = 138 frames, without blocks 90 and 91.
    EXPECT_EQ(result.frames, std::uint64_t(2 * kFrames + 10));
    EXPECT_EQ(result.dropped, 0u);
    capture(recorder, 91); // after it: not in it either

    const Wav wav = readWav(path);
    ASSERT_TRUE(wav.valid);
    // Format 3 is IEEE float in a WAV header.
    EXPECT_EQ(wav.format, 3);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, kRate);
    EXPECT_EQ(wav.bits, 32);
    ASSERT_EQ(wav.samples.size(), 2 * result.frames);
    // The first 4 * 64 = 256 floats are the two full blocks; the short third one is checked on its
    // own below.
    EXPECT_EQ(blockIds({wav.samples.begin(), wav.samples.begin() + 4 * kFrames}), (std::vector<int>{1, 2}));
    // The last frame of the short block: index 256 + 18 = 274 is its left sample and 275 its
    // right, the end of the 276 floats.
    EXPECT_EQ(wav.samples[4 * kFrames + 2 * 9], 3.009f);
    EXPECT_EQ(wav.samples[4 * kFrames + 2 * 9 + 1], -3.009f);
}

TEST(BlockRecorder, AFullRingDropsAndCountsBlocksAndRecoversOnceDrained)
{
    const std::string path = testDir() + "/full.wav";
    BlockRecorder recorder(kFrames, kRate, 4);
    std::string why;
    ASSERT_TRUE(recorder.start(path, why)) << why;
    // Nothing drains during this loop, so the ring of 4 keeps blocks 1 to 4 and drops 5 to 10,
    // which makes the 6 drops expected below. Block 11 fits again after the drain, giving 5 blocks
    // in the file.
    for (int id = 1; id <= 10; ++id)
        capture(recorder, id);
    recorder.drain();
    capture(recorder, 11);
    BlockRecorder::Result result;
    ASSERT_TRUE(recorder.stop(result, 0));
    EXPECT_EQ(result.dropped, 6u);
    EXPECT_EQ(result.frames, std::uint64_t(5 * kFrames));
    EXPECT_EQ(blockIds(readWav(path).samples), (std::vector<int>{1, 2, 3, 4, 11}));

    // The next recording counts its own drops only.
    ASSERT_TRUE(recorder.start(testDir() + "/next.wav", why)) << why;
    capture(recorder, 12);
    ASSERT_TRUE(recorder.stop(result, 0));
    EXPECT_EQ(result.dropped, 0u);
    EXPECT_EQ(blockIds(readWav(testDir() + "/next.wav").samples), (std::vector<int>{12}));
}

TEST(BlockRecorder, RefusesASecondStartAFileItCannotMakeAndAStopWithoutRecording)
{
    BlockRecorder recorder(kFrames, kRate, 4);
    BlockRecorder::Result result;
    EXPECT_FALSE(recorder.stop(result, 0));
    std::string why;
    EXPECT_FALSE(recorder.start(testDir() + "/no-such-folder/x.wav", why));
    EXPECT_NE(why.find("no-such-folder"), std::string::npos) << why;
    EXPECT_FALSE(recorder.recording());

    const std::string path = testDir() + "/one.wav";
    ASSERT_TRUE(recorder.start(path, why)) << why;
    // Emptied so that the text checked next can come only from the second start.
    why.clear();
    EXPECT_FALSE(recorder.start(testDir() + "/two.wav", why));
    // The refusal has to name the recording in progress, not the file that was asked for.
    EXPECT_NE(why.find("one.wav"), std::string::npos) << why;
    capture(recorder, 1);
    ASSERT_TRUE(recorder.stop(result, 0));
    // The refused start must leave the running recording intact, with its block still going to the
    // first file.
    EXPECT_EQ(blockIds(readWav(path).samples), (std::vector<int>{1}));
}

TEST(BlockRecorder, TheAudioSideNeverAllocates)
{
    BlockRecorder recorder(kFrames, kRate, 2);
    std::string why;
    ASSERT_TRUE(recorder.start(testDir() + "/alloc.wav", why)) << why;
    // Built before the counter exists, since its vectors allocate.
    const Block b(1);
    std::uint64_t allocations = 0;
    std::thread audio([&] {
        // Created inside the audio thread because the thread-only flag belongs to the creating
        // thread; what the main thread allocates meanwhile is not counted.
        tessiv::test::AllocationCounter counter(true);
        for (int i = 0; i < 8; ++i) // recorded, then dropped once the ring is full
            recorder.capture(b.left.data(), b.right.data(), kFrames);
        allocations = counter.count();
    });
    // The join also makes the plain allocations variable readable here without an atomic.
    audio.join();
    EXPECT_EQ(allocations, 0u);
    BlockRecorder::Result result;
    ASSERT_TRUE(recorder.stop(result, 0));
    // The ring holds 2 of the 8 blocks, so both the storing and the dropping path ran under the
    // counter.
    EXPECT_EQ(result.dropped, 6u);
}

// A free-running audio thread beside recordings started, drained and stopped: every
// block in a file is whole and in order, and stop misses none that was published
// before it (the ring is big enough that nothing drops).
TEST(BlockRecorder, RecordingsBesideARunningAudioThreadHoldWholeBlocksInOrder)
{
    BlockRecorder recorder(kFrames, kRate, 4096);
    std::atomic<bool> run{true};
    std::atomic<int> next{1};
    std::thread audio([&] {
        std::vector<Block> blocks;
        for (int id = 0; id < 64; ++id)
            blocks.emplace_back(0);
        while (run) {
            const int id = next.load();
            // The buffers are made before the loop and reused in turn, so a block's samples are
            // overwritten 64 captures later.
            Block& b = blocks[std::size_t(id) % blocks.size()];
            for (int i = 0; i < kFrames; ++i) {
                b.left[i] = float(id) + float(i) / 1000.0f;
                b.right[i] = -b.left[i];
            }
            recorder.capture(b.left.data(), b.right.data(), kFrames);
            // Advanced only after capture has returned, so every id below next has already been
            // handed to the recorder. The bounds checked at the end of each take rest on this
            // order.
            next = id + 1;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    for (int take = 0; take < 5; ++take) {
        const std::string path = testDir() + "/run" + std::to_string(take) + ".wav";
        std::string why;
        ASSERT_TRUE(recorder.start(path, why)) << why;
        const int first = next.load();
        // Draining on each poll keeps emptying the ring while the audio thread runs. With first at
        // 10 the wait ends once next is at least 51, so blocks 10 to 50 have been captured: 41,
        // enough for the minimum of 40 below.
        ASSERT_TRUE(tessiv::test::eventually([&] {
            recorder.drain();
            return next.load() > first + 40;
        }));
        BlockRecorder::Result result;
        const int published = next.load(); // blocks below it were captured before the stop
        ASSERT_TRUE(recorder.stop(result, 2000));
        const int after = next.load();
        EXPECT_EQ(result.dropped, 0u);
        const std::vector<int> ids = blockIds(readWav(path).samples);
        ASSERT_GE(ids.size(), 40u);
        EXPECT_EQ(result.frames, ids.size() * kFrames);
        // Ids must rise by exactly one, so a lost, repeated or reordered block fails here;
        // blockIds has already checked that each block is whole.
        for (std::size_t i = 1; i < ids.size(); ++i)
            ASSERT_EQ(ids[i], ids[i - 1] + 1) << "take " << take << " skips after block " << ids[i - 1];
        // One block may be captured between the start and the reading of first, hence the
        // allowance of one.
        EXPECT_GE(ids.front(), first - 1);
        // The last block captured before the stop was called must be in the file, even if no drain
        // had fetched it yet.
        EXPECT_GE(ids.back(), published - 1);
        EXPECT_LT(ids.back(), after);
    }
    run = false;
    audio.join();
}

} // namespace
