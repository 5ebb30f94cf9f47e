// The streamer's queue: close requests overtake reads, die drains everything.
#include "StreamingFixture.h"

#include "IORequest.h"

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

} // namespace streaming_test
