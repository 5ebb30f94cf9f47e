// The sample buffer heap: its ceiling rule, its accounting, and which block it takes
// back when memory runs short.
#include "StreamingFixture.h"

#include "AudioFileException.h"

#include <cstring>

namespace streaming_test {

TEST_F(StreamingTest, CeilingRefusedWithinSixteenMiBOfUsageAndWhenTooLarge)
{
    SampleBufferHeap::destroy();
    heap = SampleBufferHeap::instance();
    ASSERT_EQ(heap->usageBytes(), 0);
    const struct {
        uint64_t mb;
        bool accepted;
        const char* line;
    } cases[] = {
        {16, false, "E:SampleBufferHeap::setMaximumAllocMB trying to lower or too close to existing usage:16777216 vs 0"},
        {17, true, "I:SampleBufferHeap::setMaximumAllocMB set to :17 (17825792 bytes)"},
        {uint64_t(1) << 44, false, "E:SampleBufferHeap::setMaximumAllocMB refused"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(heap->setMaximumAllocMB(c.mb), c.accepted) << c.mb;
        const std::string tag(c.line, 2), text(c.line + 2);
        bool found = false;
        for (const std::string& line : log->lines())
            found = found || (line.rfind(tag, 0) == 0 && line.find(text) != std::string::npos);
        EXPECT_TRUE(found) << c.line;
    }
    EXPECT_EQ(heap->maximumBytes(), 17825792);
}

TEST_F(StreamingTest, ConstructionRefusesEmptyBlocksAndRaisesSmallOverlap)
{
    const std::string path = writeWav16("short.wav", 1, 20000);
    AudioFileInfo info;
    AudioFileHandle* handle = QUDA::Factory::instance()->open(path.c_str(), info, OPEN_STREAM | OPEN_CHECK_EXISTS);
    EXPECT_THROW(StreamedAudioFileRead(path.c_str(), handle, &info, 0, 256, 33), AudioFileException);
    try {
        StreamedAudioFileRead missing(tempPath("missing.wav").c_str(), nullptr, nullptr, 16, 256, 33);
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const AudioFileException& e) {
        EXPECT_EQ(std::string(e.what()), "AudioFile::AudioFile File not found: " + tempPath("missing.wav"));
    }
    StreamedAudioFileRead* file = open(path, 16, 10);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getOverlapFrames(), StreamedAudioFileRead::kMinOverlapFrames);
    EXPECT_EQ(file->getBlockFrames(), monoBlockFrames(16));
    EXPECT_EQ(file->getBlockCount(), 3u);
}

// Loads blocks first..last of a file as non-resident blocks nobody holds.
void loadBlocks(StreamedAudioFileRead* file, uint64_t first, uint64_t last)
{
    for (uint64_t i = first; i <= last; ++i) {
        int32_t error = 0;
        SampleBuffer* block = file->readBuffer(i * file->getBlockFrames(), true, false, &error);
        ASSERT_NE(block, nullptr) << "block " << i << " error " << error;
        file->returnBuffer(block, false);
    }
}

TEST_F(StreamingTest, ReclaimTakesOldestBlockOfLeastRecentlyUsedOtherFile)
{
    const std::string path = writeWav16("lru.wav", 1, int64_t(monoBlockFrames(16)) * 4);
    StreamedAudioFileRead* a = open(path, 16);
    StreamedAudioFileRead* b = open(path, 16);
    StreamedAudioFileRead* c = open(path, 16);
    ASSERT_TRUE(a && b && c);
    for (StreamedAudioFileRead* f : {a, b, c})
        loadBlocks(f, 1, 2);
    // Voice starts in the order b, a, c: b is the least recently used file.
    for (StreamedAudioFileRead* f : {b, a, c}) {
        SampleBuffer* head = f->readBuffer(0, false, false);
        f->returnBuffer(head, false);
    }
    setLowMemory();
    loadBlocks(a, 3, 3); // a must not take from b's blocks 1 and 2 in the wrong order
    EXPECT_EQ(b->blockState(1), StreamedAudioFileRead::STATE_EMPTY);
    EXPECT_EQ(b->blockState(2), StreamedAudioFileRead::STATE_LOADED);
    // b, still the least recently used, allocating itself takes from a, never from itself.
    loadBlocks(b, 3, 3);
    EXPECT_EQ(b->blockState(2), StreamedAudioFileRead::STATE_LOADED);
    EXPECT_EQ(a->blockState(1), StreamedAudioFileRead::STATE_EMPTY);
    for (StreamedAudioFileRead* f : {a, b, c})
        EXPECT_EQ(f->blockState(0), StreamedAudioFileRead::STATE_LOADED) << "resident head block taken";
    EXPECT_EQ(c->blockState(1), StreamedAudioFileRead::STATE_LOADED);
    // The byte counters follow the blocks: every buffer is live and counted once.
    int live = 0;
    for (StreamedAudioFileRead* f : {a, b, c})
        for (uint64_t i = 0; i < f->getBlockCount(); ++i)
            live += f->blockBuffer(i) != nullptr;
    EXPECT_EQ(streamAllocBytes.load(), int64_t(live) * int64_t(monoBlockFrames(16)) * 2);
}

TEST_F(StreamingTest, OtherBlockSizesNeverShareAndOnlyFirstFailureIsLogged)
{
    const std::string path = writeWav16("sizes.wav", 1, int64_t(monoBlockFrames(32)) * 3);
    StreamedAudioFileRead* small = open(path, 16);
    StreamedAudioFileRead* large = open(path, 32);
    ASSERT_TRUE(small && large);
    loadBlocks(small, 1, 3);
    setLowMemory();
    for (int attempt = 0; attempt < 2; ++attempt) {
        int32_t error = 0;
        EXPECT_EQ(large->readBuffer(monoBlockFrames(32) * 2, true, false, &error), nullptr);
        EXPECT_EQ(error, 2); // short of memory, nothing of its size to take
    }
    for (uint64_t i = 1; i <= 3; ++i)
        EXPECT_EQ(small->blockState(i), StreamedAudioFileRead::STATE_LOADED);
    EXPECT_EQ(log->count("SampleBufferHeap::allocate() no buff! serr:1"), 1);

    heap->notifyRemoval(small, 12345);
    char expected[64];
    std::snprintf(expected, sizeof expected, "notifyRemoval extreme case1 0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(small)));
    EXPECT_EQ(log->count(expected), 1);
}

TEST_F(StreamingTest, HeldBlockIsNeverTakenAtTheCeiling)
{
    const std::string path = writeWav16("held.wav", 1, int64_t(monoBlockFrames(16)) * 6);
    StreamedAudioFileRead* a = open(path, 16);
    StreamedAudioFileRead* b = open(path, 16);
    ASSERT_TRUE(a && b);
    loadBlocks(a, 3, 4);
    // Synchronous, so no read ahead gives a blocks beyond 3 and 4 for b to take.
    VoiceSim voice(a, 1.0f, true);
    voice.state.readPosition = double(3 * a->getBlockFrames() + 100);
    ASSERT_TRUE(voice.render(64)); // the voice now holds block 3
    ASSERT_NE(voice.state.block, nullptr);
    ASSERT_EQ(voice.state.block->blockIndex, 3u);
    SampleBuffer* held = voice.state.block;
    const std::vector<uint8_t> before(held->data(), held->data() + a->getBlockBytes() - sizeof(SampleBuffer));

    // Block 3 is a's oldest reclaimable block, but it is held: b gets block 4.
    setLowMemory();
    int32_t error = 0;
    SampleBuffer* got = b->readBuffer(a->getBlockFrames() * 2, true, false, &error);
    ASSERT_NE(got, nullptr) << error;
    EXPECT_EQ(a->blockState(3), StreamedAudioFileRead::STATE_LOADED);
    EXPECT_EQ(a->blockState(4), StreamedAudioFileRead::STATE_EMPTY);
    b->returnBuffer(got, false);
    // Nothing left to take but the held block: error, and the block is untouched.
    EXPECT_EQ(b->readBuffer(a->getBlockFrames() * 5, true, false, &error), nullptr);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(a->blockBuffer(3), held);
    EXPECT_EQ(std::memcmp(before.data(), held->data(), before.size()), 0);
    voice.stop();
}

TEST_F(StreamingTest, CeilingReachedGivesErrorThreeAndQueuedFailureAsksAgain)
{
    SampleBufferHeap::destroy();
    heap = SampleBufferHeap::instance(); // no ceiling set: only the first allocation is free
    const std::string path = writeWav16("ceiling.wav", 1, int64_t(monoBlockFrames(16)) * 3);
    StreamedAudioFileRead* file = open(path, 16);
    ASSERT_NE(file, nullptr);
    int32_t error = 0;
    EXPECT_EQ(file->readBuffer(monoBlockFrames(16), true, false, &error), nullptr);
    EXPECT_EQ(error, 3);
    // A failed queued read leaves the block empty, so a later access asks again.
    EXPECT_EQ(file->readBuffer(monoBlockFrames(16), false, false), nullptr);
    ASSERT_TRUE(idle());
    EXPECT_EQ(file->blockState(1), StreamedAudioFileRead::STATE_EMPTY);
    ASSERT_TRUE(heap->setMaximumAllocMB(2048));
    EXPECT_EQ(file->readBuffer(monoBlockFrames(16), false, false), nullptr);
    ASSERT_TRUE(waitFor([&] { return file->blockState(1) == StreamedAudioFileRead::STATE_LOADED; }));
}

TEST_F(StreamingTest, LowAvailableMemoryRefusesFreshAllocation)
{
    const std::string path = writeWav16("low.wav", 1, int64_t(monoBlockFrames(16)) * 3);
    StreamedAudioFileRead* file = open(path, 16);
    ASSERT_NE(file, nullptr);
    setLowMemory();
    const int64_t usage = heap->usageBytes();
    int32_t error = 0;
    EXPECT_EQ(file->readBuffer(monoBlockFrames(16), true, false, &error), nullptr);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(heap->usageBytes(), usage);
}

} // namespace streaming_test
