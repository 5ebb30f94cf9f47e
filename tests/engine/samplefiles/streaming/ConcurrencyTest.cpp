// Voices never wait and never allocate; many threads use one file set at once.
#include "StreamingFixture.h"

#include <AllocationCounter.h>

#include <future>
#include <random>

namespace streaming_test {

// One thread holds four mutexes while another renders; a render that waited on one of them would
// not finish its 1000 calls within ten seconds.
TEST_F(StreamingTest, VoicesReturnWhileEveryLockIsHeld)
{
    const std::string path = writeWav16("locks.wav", 1, int64_t(monoBlockFrames(16)) * 4);
    StreamedAudioFileRead* file = open(path, 16, 256, 49);
    ASSERT_NE(file, nullptr);
    VoiceSim voice(file);
    voice.start();

    // held is set only once all four locks are taken, so no render starts early; finished tells
    // the holder to let go.
    std::promise<void> held, finished;
    std::thread holder([&] {
        // In the code's own order: I/O, heap, then the table and the queue.
        file->getIOMutex().lock();
        heap->getMutex().lock();
        file->getMutex().lock();
        streamer->getQueueMutex().lock();
        held.set_value();
        finished.get_future().wait();
        streamer->getQueueMutex().unlock();
        file->getMutex().unlock();
        heap->getMutex().unlock();
        file->getIOMutex().unlock();
    });
    held.get_future().wait();
    auto calls = std::async(std::launch::async, [&] {
        // At step 1, about 32 calls of 256 frames use up the 8192 frames of block 0, so later
        // calls need a block that cannot be loaded.
        for (int i = 0; i < 1000; ++i)
            voice.render(256);
    });
    const bool returned = calls.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The locks go before the wait on calls, so a render that did block can end and the test fails
    // instead of hanging.
    finished.set_value();
    holder.join();
    calls.wait();
    EXPECT_TRUE(returned);
    EXPECT_GT(streamUnderrunCount.load(), 0u); // block 1 could not even be asked for
    voice.stop();
}

TEST_F(StreamingTest, VoiceCallsMakeNoAllocation)
{
    const std::string path = writeWav16("allocs.wav", 2, int64_t(monoBlockFrames(16)) * 3);
    StreamedAudioFileRead* file = open(path, 16, 512, 49);
    ASSERT_NE(file, nullptr);
    // A call covers 128 * 1.37, about 175 frames, so a pass over the 24576 frames takes some 140
    // calls and restarts are counted too.
    VoiceSim voice(file, 1.37f);
    voice.start();
    uint64_t allocations = 0;
    {
        // Only this thread counts: the streamer allocates blocks by design.
        test::AllocationCounter counter(true);
        for (int i = 0; i < 10000; ++i)
            if (!voice.render(128)) {
                voice.stop();
                voice.start();
            }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    voice.stop();
}

TEST_F(StreamingTest, ManyVoicesLoadersAndClosesRace)
{
    const int64_t block = int64_t(monoBlockFrames(16));
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(writeWav16("race" + std::to_string(i) + ".wav", 1 + i % 2, block * 6 + 77 * i));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<StreamedAudioFileRead*> set;
        // 57 is 49 plus the bit 8, with which returned blocks are given back unless still held, so
        // round 1 frees blocks while others read.
        for (const std::string& path : paths)
            set.push_back(open(path, 16, 512, round == 1 ? 57 : 49));
        for (StreamedAudioFileRead* f : set)
            ASSERT_NE(f, nullptr);
        if (round == 2)
            setLowMemory(); // every read now recycles another file's block
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int v = 0; v < 32; ++v)
            threads.emplace_back([&, v] {
                // Eight voices share each file. Steps run from 1.0 to 2.0 (v = 7 gives 1.5), and
                // every seventh voice reads synchronously.
                VoiceSim voice(set[size_t(v) % set.size()], v % 3 ? 1.0f + 0.25f * float(v % 5) : 1.0f, v % 7 == 0);
                voice.start();
                for (int call = 0; call < 400 && !stop.load(); ++call)
                    if (!voice.render(256)) {
                        voice.stop();
                        voice.start();
                    }
                voice.stop();
            });
        for (int l = 0; l < 2; ++l)
            threads.emplace_back([&, l] {
                // Fixed seeds (round 2, loader 1 gives 21) repeat the choices from run to run,
                // though not the interleaving.
                std::mt19937 random(uint32_t(round * 10 + l));
                for (int i = 0; i < 60; ++i) {
                    StreamedAudioFileRead* f = set[random() % set.size()];
                    const uint64_t frame = random() % f->getFrameCount();
                    // Every third turn only prefetches. The others load synchronously and must
                    // return what they get; null, possible when memory is low, holds nothing.
                    if (i % 3 == 0)
                        f->prefetchRange(frame, frame + uint64_t(block));
                    else if (SampleBuffer* b = f->readBuffer(frame, true, false))
                        f->returnBuffer(b, i % 2 == 0);
                }
            });
        // Voices and loaders use bare file pointers, so they must all have ended before the
        // closes.
        for (std::thread& t : threads)
            t.join();
        // Read-aheads are still queued: the closes race them.
        for (StreamedAudioFileRead* f : set)
            close(f);
        setPlentyOfMemory();
        ASSERT_TRUE(idle());
    }
    // The streamer frees a closed file's blocks after taking the close off its queue.
    EXPECT_TRUE(waitFor([] { return streamAllocBytes.load() == 0; })) << streamAllocBytes.load();
}

} // namespace streaming_test
