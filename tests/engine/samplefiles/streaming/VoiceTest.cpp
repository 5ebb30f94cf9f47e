// A voice's render calls over a streamed file: the window, the file's end, underruns.
#include "StreamingFixture.h"

#include <algorithm>
#include <cmath>

namespace streaming_test {

// Plays a whole file at step 1 in calls of `frames`; false on a mismatch.
::testing::AssertionResult playsExactly(VoiceSim& voice, int frames, bool waitForBlocks)
{
    const int64_t total = int64_t(voice.file->getFrameCount());
    const int channels = voice.file->getChannelCount();
    int64_t at = 0;
    voice.start();
    for (bool more = true; more;) {
        // In queued mode each call waits until no read is pending, so a block that is merely late
        // cannot stop the voice and pass for a wrong end. A wait that runs out is reported on its
        // own, apart from a wrong sample.
        if (waitForBlocks && !waitFor([] { return pendingReadCount.load() == 0; }))
            return ::testing::AssertionFailure() << "reads never served";
        // No expected value past the end is -9, so a frame that render() leaves unwritten there
        // cannot pass for the silence it should hold.
        voice.fill(-9.0f);
        more = voice.render(frames);
        // A false return marks the call that reaches the file's end, and what remains is cut to
        // whole groups of four: with 10 frames left, frames 0 to 7 must match the file and the
        // rest must be zero. An end that falls on a call boundary passes either way, with a last
        // full call that returns false or with one more call that has nothing left.
        const int64_t rendered = more ? frames : ((total - at) & ~int64_t(3));
        for (int c = 0; c < channels; ++c) {
            for (int64_t i = 0; i < frames; ++i) {
                const float want = i < rendered ? expected16(at + i, c) : 0.0f;
                if (voice.out[size_t(c)][size_t(i)] != want)
                    return ::testing::AssertionFailure() << "frame " << at + i << " channel " << c << ": "
                                                         << voice.out[size_t(c)][size_t(i)] << " != " << want;
            }
        }
        at += rendered;
    }
    voice.stop();
    // The sum holds only when `frames` is a multiple of four, as 256 is. A file of 1001 frames
    // must then stop at 1000.
    if (at != (total & ~int64_t(3)))
        return ::testing::AssertionFailure() << "stopped at " << at << " of " << total;
    return ::testing::AssertionSuccess();
}

TEST_F(StreamingTest, LastFramesOfBlockAlignedFilesPlayWithoutUnderrun)
{
    // This is the frame count of a mono block. The files below are stereo, where a block holds
    // half as many frames, so block / 2 * 3 ends exactly on the end of the third block and the
    // other two lengths end one and two frames before it.
    const int64_t block = int64_t(monoBlockFrames(16));
    for (int64_t shortBy : {0, 1, 2}) {
        for (bool sync : {true, false}) {
            SCOPED_TRACE(testing::Message() << "short by " << shortBy << (sync ? " sync" : " queued"));
            const std::string path =
                writeWav16("aligned" + std::to_string(shortBy) + ".wav", 2, block / 2 * 3 - shortBy);
            StreamedAudioFileRead* file = open(path, 16, 256, 33);
            ASSERT_NE(file, nullptr);
            VoiceSim voice(file, 1.0f, sync);
            EXPECT_TRUE(playsExactly(voice, 256, !sync));
            EXPECT_EQ(streamUnderrunCount.load(), 0u);
            close(file);
        }
    }
}

TEST_F(StreamingTest, APlayingVoiceKeepsItsReadAheadAskedForNotJustTheNextBlock)
{
    // Short blocks: one block ahead is gone in a moment when an audio thread catches up
    // after a late call, so a voice keeps kReadAheadFrames (at most 16 blocks) coming.
    const uint64_t block = monoBlockFrames(1);
    const uint64_t ahead = std::min<uint64_t>(StreamedAudioFileRead::kMaxReadAheadBlocks,
                                              StreamedAudioFileRead::kReadAheadFrames / block);
    ASSERT_GT(ahead, 1u);
    // Six spare blocks keep block 2 + ahead inside the file, so finding it empty below shows where
    // the read ahead stops and not where the file does.
    StreamedAudioFileRead* file = open(writeWav16("ahead.wav", 1, int64_t(block * (ahead + 6))), 1, 68, 33);
    ASSERT_NE(file, nullptr);
    VoiceSim voice(file);
    voice.start();
    // Block 1 has to be in before the position is moved into it, or the next render would find it
    // missing and count an underrun.
    ASSERT_TRUE(waitFor([&] { return file->blockState(1) == StreamedAudioFileRead::STATE_LOADED; }));
    voice.state.readPosition = double(block + 8); // in block 1
    ASSERT_TRUE(voice.render(16));
    ASSERT_TRUE(idle());
    // A busy queue may refuse some of them; the voice asks again at its next call, still
    // in block 1, and never beyond its read ahead.
    const auto allLoaded = [&] {
        // From block 1 the read ahead covers blocks 2 to 1 + ahead. With ahead at 16 that is 2 to
        // 17, and block 18 must stay empty.
        for (uint64_t i = 2; i <= 1 + ahead; ++i)
            if (file->blockState(i) != StreamedAudioFileRead::STATE_LOADED)
                return false;
        return true;
    };
    EXPECT_TRUE(waitFor([&] {
        if (allLoaded())
            return true;
        // Each render moves the position on. Without putting it back, enough retries would carry
        // the voice into block 2, and its read ahead would then rightly reach block 2 + ahead.
        voice.state.readPosition = double(block + 8);
        // A voice that stops ends the wait too, instead of being polled until the time runs out.
        // The loop below then names the blocks that did not load.
        return !voice.render(16) || allLoaded();
    }));
    for (uint64_t i = 2; i <= 1 + ahead; ++i)
        EXPECT_EQ(file->blockState(i), StreamedAudioFileRead::STATE_LOADED) << i;
    EXPECT_EQ(file->blockState(2 + ahead), StreamedAudioFileRead::STATE_EMPTY);
    voice.stop();
    EXPECT_EQ(streamUnderrunCount.load(), 0u);
}

TEST_F(StreamingTest, FileEndRendersWholeGroupsOfFourThenStops)
{
    const std::string path = writeWav16("end.wav", 1, 1000);
    StreamedAudioFileRead* file = open(path, 16);
    ASSERT_NE(file, nullptr);
    // Nine frames left start at 991: frames 991 to 998 are heard and 999 is dropped. With half a
    // frame left the position is 999.5, and no group of four fits.
    const struct {
        double left;
        int rendered;
    } cases[] = {{9, 8}, {3, 0}, {4, 4}, {0.5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " frames left");
        VoiceSim voice(file);
        voice.start();
        voice.state.readPosition = 1000 - c.left;
        voice.fill(-9.0f);
        EXPECT_FALSE(voice.render(32));
        // Reaching the end also puts the position back to the file's start.
        EXPECT_EQ(voice.state.readPosition, 0.0);
        const int64_t first = int64_t(1000 - c.left);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(voice.out[0][size_t(i)], i < c.rendered ? expected16(first + i, 0) : 0.0f) << i;
        voice.stop();
    }
}

TEST_F(StreamingTest, LongCallsAtLargeStepsArePiecedWithinTheOverlap)
{
    const std::string path = writeWav16("pieces.wav", 1, 200000);
    StreamedAudioFileRead* file = open(path, 16, 68);
    ASSERT_NE(file, nullptr);
    // 1024 frames at step 3.5 span 3584 file frames; the overlap is 68.
    VoiceSim voice(file, 3.5f, true);
    voice.start();
    voice.state.readPosition = 20000.25;
    ASSERT_TRUE(voice.render(1024));
    // The pieces must add up to the same position as one long step: 1024 * 3.5 is 3584, so the
    // voice ends at 23584.25. A piece that rounded its share would show here.
    EXPECT_DOUBLE_EQ(voice.state.readPosition, 20000.25 + 1024 * 3.5);
    for (int i = 0; i < 1024; i += 97) {
        // For i = 97 the position is 20339.75, so k is 20339 and the expected value lies three
        // quarters of the way from that frame to the next.
        const double p = 20000.25 + i * 3.5;
        const int64_t k = int64_t(p);
        const float lo = expected16(k, 0), hi = expected16(k + 1, 0);
        if (std::fabs(expected16(k + 2, 0) - expected16(k - 1, 0)) > 0.01f)
            continue; // the test pattern wraps here; a ramp elsewhere
        EXPECT_NEAR(voice.out[0][size_t(i)], lo + (hi - lo) * float(p - double(k)), 0.1) << i;
    }
    voice.stop();
}

TEST_F(StreamingTest, MissingBlockStopsVoiceWithOutputsUntouched)
{
    const std::string path = writeWav16("underrun.wav", 1, int64_t(monoBlockFrames(16)) * 4);
    StreamedAudioFileRead* file = open(path, 16, 256, 33);
    ASSERT_NE(file, nullptr);
    // The delay is set after open(), which has already brought block 0 in. The voice therefore
    // starts normally and runs out of frames at a later block, long before half a second has
    // passed.
    streamer->setReadDelayMs(500);
    VoiceSim voice(file);
    voice.start();
    bool playing = true;
    int calls = 0;
    // The limit on calls keeps the test from hanging if the voice never stops.
    while (playing && calls < 1000) {
        // Refilling before each call means the buffer shows what the last call alone did, not what
        // an earlier one rendered.
        voice.fill(7.0f);
        playing = voice.render(256);
        ++calls;
    }
    ASSERT_FALSE(playing);
    // A voice that reached the file's end would return false as well; this count tells the two
    // stops apart.
    EXPECT_EQ(streamUnderrunCount.load(), 1u);
    for (float v : voice.out[0])
        ASSERT_EQ(v, 7.0f);
    EXPECT_EQ(voice.state.block, nullptr);
    // With file flag 16 the same voice waits for its block instead of stopping.
    streamer->setReadDelayMs(0);
}

TEST_F(StreamingTest, ReopenedFileThatChangedIsRefused)
{
    const int64_t block = int64_t(monoBlockFrames(16));
    const std::string path = writeWav16("replaced.wav", 1, block * 3);
    StreamedAudioFileRead* file = open(path, 16, 256, 33);
    ASSERT_NE(file, nullptr);
    // With no handle kept, the next read has to open the path again, and so it meets whatever file
    // has that name by then.
    EXPECT_FALSE(file->hasOpenHandle()); // closed once block 0 was in
    // Same name, now two channels: reading it into mono planes would overflow them.
    std::rename(writeWav16("wider.wav", 2, block * 3).c_str(), path.c_str());
    int32_t error = 0;
    // The position is in frames, so `block` is the first frame of block 1. The refusal must leave
    // that block empty, not half filled.
    EXPECT_EQ(file->readBuffer(block, true, false, &error), nullptr);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(log->count("reopened file changed"), 1);
    EXPECT_EQ(file->blockState(1), StreamedAudioFileRead::STATE_EMPTY);
}

TEST_F(StreamingTest, PrefetchLoadsLoopBlocksResidentUpToTheLast)
{
    const int64_t block = int64_t(monoBlockFrames(16));
    StreamedAudioFileRead* file = open(writeWav16("loop.wav", 1, block * 5 + 10), 16);
    ASSERT_NE(file, nullptr);
    // The file has six blocks, the last with 10 frames. The range starts 5 frames into block 2 and
    // ends 3 frames into block 5, and blocks touched in part are loaded too. Block 0 is in since
    // open(), which leaves block 1 as the one empty block.
    file->prefetchRange(uint64_t(block * 2 + 5), uint64_t(block * 5 + 3));
    for (uint64_t i = 0; i < file->getBlockCount(); ++i) {
        EXPECT_EQ(file->blockState(i) == StreamedAudioFileRead::STATE_LOADED, i == 0 || i >= 2) << i;
        // No voice holds these blocks, so a hold cannot be the reason why reclaimOneBuffer()
        // returns null below.
        EXPECT_EQ(file->blockHolds(i), 0u) << i;
    }
    // Resident blocks are never given to the heap.
    setLowMemory();
    EXPECT_EQ(file->reclaimOneBuffer(), nullptr);
}

} // namespace streaming_test
