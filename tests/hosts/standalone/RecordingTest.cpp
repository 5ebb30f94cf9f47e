// The recording writer and the file output module: a block thread records while
// the writer thread writes, files end valid however they are closed, and the block
// thread neither allocates nor loses frames.
#include "MessageKeepingHost.h"
#include "WavRead.h"

#include <Module.h>
#include <StereoFileOutputModule.h>
#include <audiofile/Streamer.h>

#include <AllocationCounter.h>
#include <LogCapture.h>
#include <TestEnv.h>

#include <TVK/Dialogs.h>

#include <SmallFileSystem.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tessiv;

namespace {

// Stops the writer at the end of each case, finishing what is queued, and before it:
// a child forked with another case's writer would find the writer without its thread.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override { recording::Streamer::shutdown(); }
    void TearDown() override { recording::Streamer::shutdown(); }

    std::string path(const std::string& name) const { return test::testDir() + "/" + name; }
};

// Deterministic stereo material with excursions past full scale.
float sampleAt(uint64_t frame, int channel)
{
    // The value depends only on frame and channel, so the block thread and the later check compute
    // the same sample without sharing a buffer.
    const float v = std::sin(float(frame) * (channel ? 0.031f : 0.017f)) * 1.3f;
    // Fixed spikes at frames 7, 1007 and so on: 2.0 on the left and -3.0 on the right, which must
    // be stored as 1.0 and -1.0.
    return frame % 1000 == 7 ? (channel ? -3.0f : 2.0f) : v;
}

} // namespace

TEST_F(RecordingTest, BlockThreadRecordsFiveSecondsWithoutAllocating)
{
    Instance instance;
    instance.init();
    instance.resetStaticDSP(48000, 512);
    StereoFileOutputModule module;
    ASSERT_TRUE(module.init(&instance, instance.getDSPInfo()));
    const std::string wav = path("five.wav");
    ASSERT_TRUE(module.setRecordingFile(wav, 0, 0, 32));
    ASSERT_TRUE(module.startRecording());

    // Five seconds at 48000 Hz.
    constexpr uint64_t kFrames = 240000;
    // Starts at 1 so that the check for 0 fails if the thread never stores its count.
    uint64_t allocations = 1;
    std::thread block([&] {
        std::vector<float> l(512), r(512);
        float* planes[2] = {l.data(), r.data()};
        // The counter starts after the two vectors have allocated their memory, so only the sample
        // loop and process are measured.
        test::AllocationCounter counter(true);
        for (uint64_t start = 0; start < kFrames; start += 512) {
            // 240000 is not a multiple of 512: after 468 full blocks the last one has 384 frames.
            const uint32_t n = uint32_t(std::min<uint64_t>(512, kFrames - start));
            for (uint32_t i = 0; i < n; ++i) {
                l[i] = sampleAt(start + i, 0);
                r[i] = sampleAt(start + i, 1);
            }
            module.process(planes, nullptr, n, false);
        }
        allocations = counter.count();
    });
    // All frames must have been handed over before the status is read and the recording is
    // stopped.
    block.join();
    EXPECT_EQ(allocations, 0u);
    uint64_t kib = 0, seconds = 0;
    module.getRecordingStatus(kib, seconds);
    EXPECT_EQ(seconds, 5u);
    EXPECT_TRUE(module.stopRecording());
    EXPECT_FALSE(module.isRecording());
    // A second stop finds no recording and says so.
    EXPECT_FALSE(module.stopRecording());
    // Shutting the writer down finishes what is queued; before that the file may still be
    // incomplete.
    recording::Streamer::shutdown();

    const test::Wav w = test::readFloatWav(wav);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.rate, 48000);
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.samples.size(), 2 * kFrames);
    // Mismatches are counted and checked once, so a shifted file gives one failure and not
    // hundreds of thousands. The comparison can be exact because the file stores the same 32-bit
    // floats.
    uint64_t mismatches = 0;
    for (uint64_t f = 0; f < kFrames; ++f)
        for (int c = 0; c < 2; ++c)
            mismatches += w.samples[2 * f + c] != std::clamp(sampleAt(f, c), -1.0f, 1.0f);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(w.samples[2 * 7], 1.0f);
    EXPECT_EQ(w.samples[2 * 7 + 1], -1.0f);
}

TEST_F(RecordingTest, RequestsHoldTwoSecondsAndQueueWhenFull)
{
    StreamedAudioFileWrite* file = recording::Streamer::instance()->openWriteFile(path("cap.wav"), 0, 0, 48000, 32, 2);
    // Two seconds of 48000 frames with two channels each are 192000 samples.
    EXPECT_EQ(file->getRequestCapacity(), 192000u);
    // The 44-byte WAV header is already in place before any sample is written.
    EXPECT_EQ(file->getFileSize(), 44);
    std::vector<float> block(1024, 0.25f);
    for (int i = 0; i < 187; ++i) // 191488 samples: nothing handed over yet
        file->write(block.data(), block.size(), false);
    EXPECT_FALSE(file->hasFilled());
    file->write(block.data(), 512, false); // exactly 192000
    // A request that is exactly full is not handed over yet; that takes a further write that no
    // longer fits.
    EXPECT_FALSE(file->hasFilled());
    file->write(block.data(), 2, false);
    // The full request went to the writer thread, which writes it soon.
    EXPECT_TRUE(test::eventually([&] { return file->getFileSize() == 44 + 192000 * 4; }));
    // This close does not wait; the shutdown in TearDown finishes the file.
    recording::Streamer::instance()->closeFile(file, false);
}

namespace {
// The messages checked here are printed only when no dialog program is found.
struct NoDialogProgram {
    // Neither path exists, so the messages go to standard output even on a machine that has these
    // programs. The destructor sets the paths again when the test ends, however it ends.
    NoDialogProgram() { setDialogProgramPaths("/nonexistent/zenity", "/nonexistent/kdialog"); }
    ~NoDialogProgram() { setDialogProgramPaths("", ""); }
};
} // namespace

TEST_F(RecordingTest, OpenFailuresExplainThemselves)
{
    NoDialogProgram noDialogProgram;
    struct Case {
        std::string path;
        int32_t type;
        int32_t bits;
        std::string message;
    };
    const std::string unwritable = test::testDir() + "/missing/folder/x.wav";
    // Nobody reads the FIFO: an open that waited for a reader would never return.
    const std::string fifo = path("fifo.wav");
    // The FIFO and the folder exist, so these two are refused for their kind and not because the
    // path is missing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = path("folder.wav");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The first two rows are refused for their format, since only type 0 with 32 bits is accepted;
    // the other three have a good format and fail on the path.
    const Case cases[] = {
        {path("a.wav"), 0, 16, "Only supporting 32bit FLOAT WAVES thanks!"},
        {path("b.wav"), 1, 32, "Only supporting 32bit FLOAT WAVES thanks!"},
        {unwritable, 0, 32, "Can not open file for writing : " + unwritable + " (No such file or directory)"},
        {fifo, 0, 32, "Can not open file for writing : " + fifo + " (it is a FIFO, not a regular file)"},
        {folder, 0, 32, "Can not open file for writing : " + folder + " (it is a folder, not a regular file)"},
    };
    Instance instance;
    instance.init();
    for (const Case& c : cases) {
        test::LogCapture log;
        try {
            // The open is expected to throw, so the delete runs only when it wrongly succeeds; it
            // then frees the file before the failure is reported.
            delete recording::Streamer::instance()->openWriteFile(c.path, c.type, 0, 44100, c.bits, 2);
            ADD_FAILURE() << c.path << " opened";
        } catch (const AudioFileException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        StereoFileOutputModule module;
        module.init(&instance, instance.getDSPInfo());
        // The capture spans just this one call, so the text found in it belongs to this refusal.
        testing::internal::CaptureStdout();
        // Through the module the same refusal is a false return and a printed message, not an
        // exception.
        EXPECT_FALSE(module.setRecordingFile(c.path, c.type, 0, c.bits));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Tessiv Info:File Recording:" + c.message), std::string::npos) << out;
        // The refused file was not set, so there is nothing to start.
        EXPECT_FALSE(module.startRecording());
        // A refused path is logged twice, once by the direct open and once through the module. A
        // refused format does not log this text at all.
        EXPECT_EQ(log.count("Can not open file for writing"), c.bits == 32 && c.type == 0 ? 2 : 0);
    }
    // With a shell the refusal is one of the shell's messages, not a box of its own.
    test::MessageKeepingHost host;
    StereoFileOutputModule module;
    module.init(&instance, instance.getDSPInfo());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(module.setRecordingFile(unwritable, 0, 0, 32));
    // With a host registered nothing may be printed as well. The host is created only after the
    // loop, because the cases there look for their messages on standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Row 2 is the path with the missing folder. The host joins title and text with ": ", which
    // gives the prefix expected here.
    EXPECT_EQ(host.messages, std::vector<std::string>{"File Recording: " + cases[2].message});
}

TEST_F(RecordingTest, ClosedFilesEndCompleteHoweverTheyClose)
{
    // Half a second at 44100 Hz in 441-frame blocks, then one of three ends.
    enum End { QueuedThenDie, Immediate, ModuleDeleted };
    // The first end closes without waiting and leaves the rest to the shutdown, the second must be
    // finished when closeFile returns, and the third deletes a module that is still recording.
    for (End end : {QueuedThenDie, Immediate, ModuleDeleted}) {
        const std::string wav = path("end" + std::to_string(int(end)) + ".wav");
        std::vector<float> block(882);
        // The values run from 0 to 0.881, within full scale, so clamping cannot change them.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = float(i) / 1000.0f;
        if (end == ModuleDeleted) {
            Instance instance;
            instance.init();
            auto module = std::make_unique<StereoFileOutputModule>();
            module->init(&instance, instance.getDSPInfo());
            ASSERT_TRUE(module->setRecordingFile(wav, 0, 0, 32));
            ASSERT_TRUE(module->startRecording());
            std::vector<float> l(441, 0.5f), r(441, -0.5f);
            float* planes[2] = {l.data(), r.data()};
            // 50 blocks of 441 frames are 22050 frames; at 8 bytes per stereo frame that is 176400
            // bytes or 44100 samples, the same as in the other branch.
            for (int i = 0; i < 50; ++i)
                module->process(planes, nullptr, 441, false);
            // No stop was called, so the destructor has to end the recording. The Instance is
            // declared first and so outlives the module.
            module.reset();
        } else {
            StreamedAudioFileWrite* file = recording::Streamer::instance()->openWriteFile(wav, 0, 0, 44100, 32, 2);
            for (int i = 0; i < 50; ++i)
                file->write(block.data(), block.size(), false);
            // True asks for the file to be finished before the call returns, false lets the writer
            // thread finish it later.
            recording::Streamer::instance()->closeFile(file, end == Immediate);
        }
        if (end == Immediate) {
            // Finished before closeFile returned.
            const test::Wav w = test::readFloatWav(wav);
            // Read before the shutdown, which would otherwise hide a close that returned too
            // early.
            EXPECT_EQ(w.dataBytes, 176400u);
        }
        recording::Streamer::shutdown();
        const test::Wav w = test::readFloatWav(wav);
        ASSERT_TRUE(w.ok) << w.error;
        EXPECT_EQ(w.dataBytes, 176400u) << int(end);
        EXPECT_EQ(w.samples.size(), 44100u);
        // The module case recorded a constant 0.5 and -0.5, not this block, so there is no
        // counterpart to compare.
        if (end != ModuleDeleted) {
            EXPECT_EQ(w.samples[881], block[881]);
        }
    }
}

TEST_F(RecordingTest, ImmediateCloseWritesEveryWaitingRequest)
{
    // Ten seconds handed over faster than real time, then closed at once: the
    // requests still waiting for the writer thread are written first.
    StreamedAudioFileWrite* file = recording::Streamer::instance()->openWriteFile(path("now.wav"), 0, 0, 22050, 32, 2);
    // 2048 samples are 1024 stereo frames; 215 such blocks are 220160 frames, just under ten
    // seconds at 22050 Hz.
    std::vector<float> block(2048);
    uint64_t written = 0;
    for (int i = 0; i < 215; ++i) {
        // The pattern repeats after 4096 samples, that is two blocks, and multiples of 1/4096 are
        // exact in a float, so the samples can be compared for equality.
        for (size_t k = 0; k < block.size(); ++k)
            block[k] = float((written + k) % 4096) / 4096.0f;
        file->write(block.data(), block.size(), false);
        written += block.size();
    }
    // Taken while the file is still open; the pointer is not used again after closeFile.
    const uint64_t dropped = file->droppedBlocks();
    recording::Streamer::instance()->closeFile(file, true);
    const test::Wav w = test::readFloatWav(path("now.wav"));
    ASSERT_TRUE(w.ok) << w.error;
    // A writer that falls behind costs whole blocks, and each must be counted: the samples in the
    // file plus 2048 for each dropped block give what was handed in.
    EXPECT_EQ(w.samples.size() + dropped * block.size(), written);
    // After a dropped block the later samples sit at earlier positions, so the expected value can
    // be worked out from the position only when nothing was dropped.
    if (dropped == 0) {
        for (uint64_t k = 0; k < written; k += 997)
            ASSERT_EQ(w.samples[k], float(k % 4096) / 4096.0f) << k;
    }
}

TEST_F(RecordingTest, PoolsKeepTwentyOneSpareRequests)
{
    // The pools are shared by the whole program, so what earlier tests left in them would spoil
    // the counts.
    IORequest::drainPools();
    // Created directly and not through the Streamer, so this test deletes it itself.
    auto* file = new StreamedAudioFileWrite(path("pool.wav"), 0, 0, 8000, 32, 1, 0.01);
    std::vector<IORequest*> taken;
    // All 30 are held at the same time, so none can be a reused one. When they come back, the pool
    // keeps kMaxPooled of them and no more.
    for (int i = 0; i < 30; ++i)
        taken.push_back(IORequest::getWriteRequest(file, 80));
    for (IORequest* r : taken)
        IORequest::recycle(r);
    EXPECT_EQ(IORequest::pooledWriteRequests(), IORequest::kMaxPooled);
    // Requests come back with their buffers and the asked size.
    IORequest* again = IORequest::getWriteRequest(file, 40);
    EXPECT_EQ(IORequest::pooledWriteRequests(), IORequest::kMaxPooled - 1);
    // A pooled request that last served 80 samples must report the 40 asked for now.
    EXPECT_EQ(again->getSampleCount(), 40u);
    IORequest::recycle(again);
    // Close requests have a pool of their own with the same limit.
    std::vector<IORequest*> closes;
    for (int i = 0; i < 25; ++i)
        closes.push_back(IORequest::createCloseRequest(file));
    for (IORequest* r : closes)
        IORequest::recycle(r);
    EXPECT_EQ(IORequest::pooledCloseRequests(), IORequest::kMaxPooled);
    EXPECT_TRUE(file->isClosing());
    // Creating a close request has marked the file as closing, and from then on it gets null in
    // place of a write request. The write requests above therefore had to come first.
    EXPECT_EQ(IORequest::getWriteRequest(file, 80), nullptr);
    // The file is deleted only after each request made for it has been recycled.
    delete file;
    IORequest::drainPools();
    EXPECT_EQ(IORequest::pooledWriteRequests(), 0u);
}

TEST_F(RecordingTest, SizeLimitStopsTheRecordingWithAValidFile)
{
    for (bool offline : {true, false}) {
        test::LogCapture log;
        Instance instance;
        instance.init();
        instance.resetStaticDSP(48000, 512);
        // Set after resetStaticDSP, which clears the offline flag.
        instance.setOffline(offline);
        StereoFileOutputModule module;
        module.init(&instance, instance.getDSPInfo());
        module.setMaxFileBytes(1 << 20);
        const std::string wav = path(offline ? "limit-offline.wav" : "limit-live.wav");
        ASSERT_TRUE(module.setRecordingFile(wav, 0, 0, 32));
        ASSERT_TRUE(module.startRecording());
        std::vector<float> l(512, 0.5f), r(512, -0.5f);
        float* planes[2] = {l.data(), r.data()};
        // 1 MiB holds about 256 blocks; the writer thread may run behind the loop, far
        // behind on a loaded machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The first 2000 blocks are fed whatever the clock says; after that the loop goes on only
        // until the deadline, so a limit that never takes effect ends as a failure and not a hang.
        for (int i = 0; module.isRecording() && (i < 2000 || std::chrono::steady_clock::now() < deadline); ++i) {
            module.process(planes, nullptr, 512, false);
            // Unpaced at first, then slowed so that the writer thread can catch up and reach the
            // limit.
            if (!offline && i > 600)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(module.isRecording()) << offline;
        recording::Streamer::shutdown();
        const test::Wav w = test::readFloatWav(wav);
        ASSERT_TRUE(w.ok) << w.error;
        // A block is 4096 bytes. 255 blocks are 1044480 bytes, just above this bound of 1044436;
        // 256 blocks would be 1048576 bytes and pass the limit once the header is added. The file
        // must therefore end less than one block short.
        EXPECT_GT(w.dataBytes, (1u << 20) - 44 - 4096);
        EXPECT_LE(w.dataBytes + 44, 1u << 20);
        // The limit is reported once for the recording, not again with later blocks.
        EXPECT_EQ(log.count("size limit"), 1);
    }
}

namespace {
std::string shellOutput(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    // When the command cannot be started the result is empty, and the caller's search for the
    // expected text then fails.
    if (!p)
        return out;
    char buf[512];
    size_t n;
    // Appending by length keeps the output whole, since fread adds no terminator.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}
} // namespace

// A disk that fills up while recording ends the recording with a valid file of what
// reached the disk: whole frames, a header that describes them, readable by sox.
TEST_F(RecordingTest, ADiskThatFillsUpLeavesAValidFileOfWhatReachedIt)
{
    const std::string folder = path("small");
    for (bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "live");
        // The body answers with a string, "valid" or a list of what was wrong, and the check
        // outside judges it. No answer means that the small file system could not be set up, and
        // the test is skipped.
        const std::optional<std::string> answer = test::inSmallFileSystem(folder, 256 << 10, [&] {
            // The file system is filled until 4096 bytes are left: enough for the header and some
            // frames, but not for a header and a whole 4096-byte block. If exactly 4096 bytes fit,
            // 4052 remain for data and the last whole frame ends at 4048.
            if (!test::fillFileSystem(folder, 4096))
                return std::string("cannot leave 4 kB");
            test::LogCapture log;
            Instance instance;
            instance.init();
            instance.resetStaticDSP(48000, 512);
            instance.setOffline(offline);
            StereoFileOutputModule module;
            module.init(&instance, instance.getDSPInfo());
            const std::string wav = folder + "/cut.wav";
            if (!module.setRecordingFile(wav, 0, 0, 32) || !module.startRecording())
                return std::string("cannot start: ") + log.text();
            std::vector<float> l(512, 0.5f), r(512, -0.5f);
            float* planes[2] = {l.data(), r.data()};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (module.isRecording() && std::chrono::steady_clock::now() < deadline) {
                module.process(planes, nullptr, 512, false);
                // The pause gives the writer thread time to run into the full disk.
                if (!offline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (module.isRecording())
                return std::string("still recording after a minute");
            recording::Streamer::shutdown();
            std::string report;
            const test::Wav w = test::readFloatWav(wav);
            const std::string bytes = test::readWholeFile(wav);
            if (!w.ok)
                report += w.error + "\n";
            // Some data must be there, in whole frames of 8 bytes, and the header's count plus its
            // own 44 bytes must match the real file size.
            if (w.dataBytes == 0 || w.dataBytes % 8 != 0 || w.dataBytes + 44 != bytes.size())
                report += "data " + std::to_string(w.dataBytes) + " in a file of " + std::to_string(bytes.size()) + "\n";
            // Only 0.5 and -0.5 were recorded, so any other value, such as a 0 from a gap, did not
            // come from the recording. The first one found is enough.
            for (float v : w.samples)
                if (v != 0.5f && v != -0.5f) {
                    report += "a sample that was not recorded\n";
                    break;
                }
            // An independent reader checks the header too. Its error output is merged in, so that
            // a refusal by sox appears in the report.
            const std::string sox = shellOutput("sox --i '" + wav + "' 2>&1");
            if (sox.find("Channels       : 2") == std::string::npos)
                report += "sox: " + sox;
            // Both the cause of the stop and the note on the bytes kept must be logged, each
            // exactly once.
            if (log.count("Recording stopped: the file takes no more (No space left on device)") != 1 ||
                log.count("data bytes that reached it") != 1)
                report += "log: " + log.text();
            return report.empty() ? std::string("valid") : report;
        });
        if (!answer)
            GTEST_SKIP() << "no mount namespace for a small file system here";
        EXPECT_EQ(*answer, "valid");
    }
}

// A write refused at the edge (a file-size limit, a disk with no room at all) is a
// failed write like a full disk's: the program lives on (SIGXFSZ is not its end), the
// recording stops with the cause named, and the file is a valid WAV of what reached
// it, or is gone when nothing did, never a file without its header.
TEST_F(RecordingTest, AWriteRefusedAtTheEdgeLeavesAValidFileOrNone)
{
    struct Case {
        const char* name;
        rlim_t fileSizeLimit; // 0: none
        bool noRoom;          // a small file system filled to its last byte
        bool framesKept;      // some frames fit
        const char* cause;
    };
    // With a limit of 100000 bytes, 99956 are left after the header, so at most 12494 whole frames
    // fit. A limit of 20 ends inside the 44-byte header.
    const Case cases[] = {
        {"a file-size limit past the header", 100000, false, true, "File too large"},
        {"a file-size limit inside the header", 20, false, false, "File too large"},
        {"no room at all", 0, true, false, "No space left on device"},
    };
    for (const Case& c : cases) {
        for (bool offline : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (offline ? ", offline" : ", live"));
            const std::string folder = path(c.noRoom ? "full" : "limited");
            ::mkdir(folder.c_str(), 0755);
            const std::string wav = folder + "/edge.wav";
            // The same body serves both ways of running it below and returns "valid", "none" or a
            // description of what went wrong.
            auto body = [&] {
                if (c.noRoom && !test::fillFileSystem(folder, 0))
                    return std::string("cannot fill the file system");
                if (c.fileSizeLimit) {
                    // The current limits are read first so that only the soft limit changes. The
                    // limit holds for the whole process, which is why the body runs in a child.
                    rlimit limit{};
                    ::getrlimit(RLIMIT_FSIZE, &limit);
                    limit.rlim_cur = c.fileSizeLimit;
                    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                        return std::string("cannot set the file-size limit");
                }
                test::LogCapture log;
                Instance instance;
                instance.init();
                instance.resetStaticDSP(48000, 512);
                instance.setOffline(offline);
                StereoFileOutputModule module;
                module.init(&instance, instance.getDSPInfo());
                if (!module.setRecordingFile(wav, 0, 0, 32) || !module.startRecording())
                    return std::string("cannot start: ") + log.text();
                std::vector<float> l(512, 0.5f), r(512, -0.5f);
                float* planes[2] = {l.data(), r.data()};
                // Bounded by a block count, so a recording that never stops comes back as an
                // answer and not as a hang.
                for (int block = 0; module.isRecording() && block < 100000; ++block) {
                    module.process(planes, nullptr, 512, false);
                    if (!offline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (module.isRecording())
                    return std::string("still recording after 100,000 blocks");
                recording::Streamer::shutdown();
                std::string report;
                if (log.count(std::string("Recording stopped: the file takes no more (") + c.cause + ")") != 1)
                    report += "log: " + log.text();
                struct stat st {};
                // A missing file is acceptable only with the log line that says it was removed. If
                // frames should have been kept, the answer given here matches neither expected
                // word, so the check fails.
                if (::stat(wav.c_str(), &st) != 0) {
                    if (log.count("; nothing reached it, so it is removed") != 1)
                        report += "close: " + log.text();
                    return report.empty() ? std::string(c.framesKept ? "removed, frames lost" : "none") : report;
                }
                const test::Wav w = test::readFloatWav(wav);
                if (!w.ok)
                    return report + w.error + " (" + std::to_string(st.st_size) + " bytes)";
                // Zero data bytes pass here, unlike in the full-disk test, because in two of the
                // cases no frame fits.
                if (w.dataBytes % 8 != 0 || w.dataBytes + 44 != uint64_t(st.st_size))
                    report += "data " + std::to_string(w.dataBytes) + " in a file of " + std::to_string(st.st_size);
                if (c.fileSizeLimit && uint64_t(st.st_size) > c.fileSizeLimit)
                    report += "past the limit: " + std::to_string(st.st_size);
                if (!report.empty())
                    return report;
                // A valid file with a header and no frames counts as "none", the same as a removed
                // one.
                return std::string(w.dataBytes > 0 ? "valid" : "none");
            };
            if (c.noRoom) {
                // The file system has 64 KiB, and the body fills it to the last byte before the
                // recording starts.
                const std::optional<std::string> answer = test::inSmallFileSystem(folder, 64 << 10, body);
                if (!answer)
                    GTEST_SKIP() << "no mount namespace for a small file system here";
                EXPECT_EQ(*answer, c.framesKept ? "valid" : "none");
            } else {
                EXPECT_EQ(test::inChildProcess(body), c.framesKept ? "valid" : "none");
            }
            ::unlink(wav.c_str());
        }
    }
}
