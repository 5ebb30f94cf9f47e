// The streamer's queue: close requests overtake reads, die drains everything.
#include "StreamingFixture.h"

#include "DeintBuffer.h"
#include "IORequest.h"

#include <algorithm>

namespace streaming_test {

TEST_F(StreamingTest, CloseQueuedBehindReadsDropsThem)
{
    const std::string path = writeWav16("close.wav", 1, int64_t(monoBlockFrames(16)) * 5);
    StreamedAudioFileRead* busy = open(path, 16);
    StreamedAudioFileRead* doomed = open(path, 16);
    ASSERT_TRUE(busy && doomed);
    // The streamer sits in a slow read of another file while three reads queue up.
    streamer->setReadDelayMs(300);
    EXPECT_EQ(busy->readBuffer(monoBlockFrames(16) * 3, false, false), nullptr);
    ASSERT_TRUE(waitFor([&] { return streamer->queueLength() == 0; }));
    for (uint64_t block : {1, 2, 4})
        EXPECT_EQ(doomed->readBuffer(monoBlockFrames(16) * block, false, false), nullptr);
    EXPECT_EQ(pendingReadCount.load(), 4u);
    const uint64_t readBefore = streamBlocksRead.load();
    close(doomed);
    ASSERT_TRUE(idle());
    streamer->setReadDelayMs(0);
    EXPECT_EQ(streamBlocksRead.load(), readBefore + 1); // only the slow read was served
    EXPECT_EQ(busy->blockState(3), StreamedAudioFileRead::STATE_LOADED);
    EXPECT_EQ(log->count("Streamer::doCloseFile:"), 1);
    EXPECT_EQ(log->count("allready zero"), 0);
}

// Keeps the object alive after its thread has drained, so a late push can be tried.
class KeptStreamer : public Streamer {
public:
    // The thread starts once this object is whole, so it never calls into a half-built one.
    KeptStreamer() : Streamer(false) { startThread(); }
    std::atomic<bool> release{false};
    std::atomic<bool> exiting{false};
    void onExit() override
    {
        Streamer::onExit();
        exiting.store(true);
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(StreamingTest, DieServesEverythingQueuedThenRefusesPushes)
{
    const std::string path = writeWav16("die.wav", 1, int64_t(monoBlockFrames(16)) * 4);
    StreamedAudioFileRead* kept = open(path, 16);
    ASSERT_NE(kept, nullptr);
    AudioFileInfo info;
    AudioFileHandle* handle = QUDA::Factory::instance()->open(path.c_str(), info, OPEN_STREAM | OPEN_CHECK_EXISTS);
    auto* closed = new StreamedAudioFileRead(path.c_str(), handle, &info, 16, 256, 33);
    ASSERT_EQ(closed->init(), 0);

    auto* other = new KeptStreamer();
    other->setReadDelayMs(50); // the pushes below all land before the first read ends
    for (uint64_t block : {1, 2, 3}) {
        IORequest read;
        ASSERT_TRUE(IORequest::createReadRequest(read, kept, block, 0));
        pendingReadCount.fetch_add(1);
        ASSERT_TRUE(other->addToRequestQueue(read, true));
    }
    other->requestClose(closed);
    std::atomic<uint32_t> done{0};
    other->die(done);
    EXPECT_EQ(done.load(), 1u);
    for (uint64_t block : {1, 2, 3})
        EXPECT_EQ(kept->blockState(block), StreamedAudioFileRead::STATE_LOADED);
    EXPECT_EQ(pendingReadCount.load(), 0u);
    EXPECT_LT(log->indexOf("Streamer::doCloseFile:"), log->indexOf("Streamer::Entry die set done!"));

    ASSERT_TRUE(waitFor([&] { return other->exiting.load(); }));
    IORequest late;
    ASSERT_TRUE(IORequest::createReadRequest(late, kept, 1, 0));
    EXPECT_FALSE(other->addToRequestQueue(late, true));
    EXPECT_EQ(log->count("Streamer::addToRequestQueue when dying???"), 1);
    other->release.store(true);
}

// Idle, the thread sleeps until something wakes it: a push is served at once, and die
// reaches a thread that sleeps without a limit.
TEST_F(StreamingTest, IdleThreadSleepsUntilAPushOrDieWakesIt)
{
    const std::string path = writeWav16("idle.wav", 1, int64_t(monoBlockFrames(16)) * 3);
    StreamedAudioFileRead* file = open(path, 16);
    ASSERT_NE(file, nullptr);
    auto* sleeper = new Streamer();
    // A thread that still polled would have woken a dozen times by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sleeper->waitsEnded(), 0u);
    IORequest read;
    ASSERT_TRUE(IORequest::createReadRequest(read, file, 1, 0));
    pendingReadCount.fetch_add(1);
    ASSERT_TRUE(sleeper->addToRequestQueue(read, true));
    ASSERT_TRUE(waitFor([&] { return file->blockState(1) == StreamedAudioFileRead::STATE_LOADED; }));
    EXPECT_GE(sleeper->waitsEnded(), 1u);
    EXPECT_EQ(pendingReadCount.load(), 0u);
    std::atomic<uint32_t> done{0};
    sleeper->die(done);
    EXPECT_EQ(done.load(), 1u);
}

} // namespace streaming_test

namespace streaming_test {

TEST_F(StreamingTest, ReturnedBlocksOfReleasingFilesGoBackUnlessHeld)
{
    const int64_t block = int64_t(monoBlockFrames(16));
    StreamedAudioFileRead* file = open(writeWav16("release.wav", 1, block * 4), 16, 256, 1 | 8);
    ASSERT_NE(file, nullptr);
    const auto load = [&](uint64_t index) { return file->readBuffer(uint64_t(block) * index, true, false); };
    // Through the streamer, at once, and not while another voice still holds it.
    SampleBuffer* queued = load(1);
    SampleBuffer* now = load(2);
    SampleBuffer* shared = load(3);
    SampleBuffer* sharedAgain = load(3);
    ASSERT_TRUE(queued && now && shared && sharedAgain);
    file->returnBuffer(queued, false);
    file->returnBuffer(now, true);
    file->returnBuffer(shared, true);
    EXPECT_EQ(file->blockState(2), StreamedAudioFileRead::STATE_EMPTY);
    EXPECT_EQ(file->blockState(3), StreamedAudioFileRead::STATE_LOADED);
    ASSERT_TRUE(waitFor([&] { return file->blockState(1) == StreamedAudioFileRead::STATE_EMPTY; }));
    file->returnBuffer(sharedAgain, true);
    EXPECT_EQ(file->blockState(3), StreamedAudioFileRead::STATE_EMPTY);
    // The resident head block is never given back.
    SampleBuffer* head = file->readBuffer(0, true, false);
    file->returnBuffer(head, true);
    EXPECT_EQ(file->blockState(0), StreamedAudioFileRead::STATE_LOADED);
    // A block is marked empty before the streamer frees it.
    EXPECT_TRUE(waitFor([&] { return streamAllocBytes.load() == block * 2; })) << streamAllocBytes.load();
}

TEST(StreamingDeintBuffer, GrowsOnlyAndLogsOnlyWhenAsked)
{
    test::LogCapture log;
    for (bool logs : {true, false}) {
        DeintBuffer buffer(logs);
        ASSERT_TRUE(buffer.prepare(4));
        void* first = buffer.data();
        static_cast<uint32_t*>(first)[3] = 7;
        ASSERT_TRUE(buffer.prepare(2));
        EXPECT_EQ(buffer.data(), first);
        EXPECT_EQ(buffer.capacity(), 4u);
        ASSERT_TRUE(buffer.prepare(64));
        EXPECT_EQ(buffer.capacity(), 64u);
        const auto* grown = static_cast<const uint32_t*>(buffer.data());
        EXPECT_TRUE(std::all_of(grown, grown + 64, [](uint32_t v) { return v == 0; }));
    }
    EXPECT_EQ(log.count("Increasing DeintBuffer on thread "), 1);
    EXPECT_EQ(log.count(" buffsize from : 4 to: 64"), 1);
}

} // namespace streaming_test
