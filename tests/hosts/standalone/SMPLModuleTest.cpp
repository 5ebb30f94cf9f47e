// The instrument module against the fake engine: block events and start-up failures.
#include "FakeCastine.h"
#include "MessageKeepingHost.h"

#include <SMPLModule.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <TVK/Dialogs.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

using namespace tessiv;

namespace {

// Runs the instrument module in-process against a fake engine that logs the calls reaching it,
// then compares those log lines, the module's counters and the captured output with expected
// values. A case stages the configuration first, startModule then builds the fake and the module,
// and render feeds it blocks of events. The module is started with a pointer to the fixture's
// instance, so the fixture owns instance, fake and module together.
class SMPLModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY"); // message boxes must never wait for anyone
        product = test::testDir() + "/product";
        instance.init();
        // The block size of 512 matches the frame count and the buffers that render uses.
        instance.resetStaticDSP(48000, 512);
    }
    // The module goes first: destroying it still makes an engine call, the "10 engine=" line seen
    // in OperationsMapToOpcodes, and the fake has to be there to log it.
    void TearDown() override
    {
        module.reset();
        fake.reset();
    }

    // Needs FakeCastine::stage to have run, since init looks up the engine's path in the staged
    // configuration. The result is init's own, so callers wrap it in ASSERT_TRUE.
    bool startModule()
    {
        fake = std::make_unique<FakeCastine>();
        fake->clearLog();
        module = std::make_unique<SMPLModule>();
        return module->init(&instance, instance.getDSPInfo());
    }

    // Plays one block. The planes point at the fixture's two arrays of 512 floats, so the frame
    // count must not exceed that.
    void render(const HostMIDIEventList& events)
    {
        float* planes[2] = {left, right};
        module->processEvents(events, nullptr, planes, 512, false);
    }

    std::string product;
    Instance instance;
    std::unique_ptr<FakeCastine> fake;
    std::unique_ptr<SMPLModule> module;
    float left[512] = {};
    float right[512] = {};
};

// Builds events that can be told apart by index: even ones have status 0x90, odd ones 0x80, data1
// wraps at 128 and the frame at 512. Event 1023 is therefore 80 7F 40 at frame 511, and event 1024
// is 90 00 40 at frame 0.
HostMIDIEventList noteEvents(size_t count)
{
    HostMIDIEventList events(count);
    for (size_t i = 0; i < count; ++i) {
        events[i].status = i % 2 ? 0x80 : 0x90;
        events[i].data1 = uint8_t(i % 128);
        events[i].data2 = 64;
        events[i].frame = uint32_t(i % 512);
    }
    return events;
}

} // namespace

TEST_F(SMPLModuleTest, EventsBeyondOneBlockAreCarriedToTheNextAtOffsetZero)
{
    FakeCastine::stage("quorvella Daskell", product);
    ASSERT_TRUE(startModule());
    fake->clearLog();

    // One block takes 1024 events, so 1500 - 1024 = 476 wait for the next. The two empty renders
    // show that they arrive once and are not repeated.
    render(noteEvents(1500));
    render({});
    render({});
    EXPECT_EQ(fake->lines("15 "), (std::vector<std::string>{"15 frames=512 events=1024 time=0",
                                                             "15 frames=512 events=476 time=0",
                                                             "15 frames=512 events=0 time=0"}));
    const std::vector<std::string> events = fake->lines("ev ");
    ASSERT_EQ(events.size(), 1500u);
    // The carried ones keep their order, all at the block's start.
    EXPECT_NE(events[1023].find("raw=80 7F 40"), std::string::npos) << events[1023];
    EXPECT_NE(events[1024].find("raw=90 00 40"), std::string::npos) << events[1024];
    // Events 1024 to 1499 were built with frames 0 to 475, so the zero offset comes from the
    // carrying and not from the input.
    for (size_t i = 1024; i < events.size(); ++i)
        ASSERT_NE(events[i].find("offset=0"), std::string::npos) << events[i];
    // Sent events include the carried ones once they are delivered: 1024 + 476 = 1500.
    EXPECT_EQ(module->eventsSent(), 1500u);
    EXPECT_EQ(module->eventsCarried(), 476u);
    EXPECT_EQ(module->eventsDropped(), 0u);
}

TEST_F(SMPLModuleTest, WhatWaitsIsPlayedBlockByBlockAndOnlyPastTheReserveIsAnythingLost)
{
    FakeCastine::stage("quorvella Daskell", product);
    ASSERT_TRUE(startModule());
    // Capturing begins after the start, so start-up messages cannot disturb the warning count
    // below.
    test::LogCapture log;
    // 2,100 notes: a block's worth now, the rest in the next two blocks.
    render(noteEvents(2100));
    render({});
    render({});
    EXPECT_EQ(module->eventsSent(), 2100u);
    // 2100 - 1024 = 1076 events wait after the first block. The last 52 of them wait through two
    // blocks, yet an event is counted as carried once, not once per block.
    EXPECT_EQ(module->eventsCarried(), 1076u);
    EXPECT_EQ(module->eventsDropped(), 0u);
    // Past the reserve of waiting events what does not fit is counted, and told at
    // the stop, never from the block thread.
    render(noteEvents(1024 + EventCarry::kReserve + 52));
    // The earlier blocks emptied the reserve, so this render fills it from zero: 1024 events are
    // sent, 65536 wait and the remaining 52 are dropped.
    EXPECT_EQ(module->eventsDropped(), 52u);
    EXPECT_EQ(log.count("lost past the reserve"), 0);
    module->stop();
    // One warning covers all 52 lost events.
    EXPECT_EQ(log.count("W:"), 1);
    EXPECT_EQ(log.count("52 MIDI events lost past the reserve of 65536 waiting events"), 1);
}

// Drives the module's operations in a fixed order and compares the fake's whole log with the
// expected sequence, so an extra, missing or reordered engine call fails the case.
TEST_F(SMPLModuleTest, OperationsMapToOpcodes)
{
    FakeCastine::stage("quorvella Daskell", product);
    ASSERT_TRUE(startModule());
    fake->clearLog();
    // Set before start, because the first expected line reports offline=1.
    instance.setOffline(true);
    module->start();
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(module->saveChunk(&data, &size));
    // Copies the chunk so that loadChunk reads memory the test owns rather than the buffer
    // saveChunk pointed to.
    std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
    EXPECT_TRUE(module->loadChunk(chunk.data(), uint32_t(chunk.size())));
    // The three bytes do reach the engine: the log has "19 length=3 refused", and the module
    // passes that refusal on as false.
    EXPECT_FALSE(module->loadChunk("abc", 3));
    instance.resetStaticDSP(96000, 256);
    module->setDSPInfo(instance.getDSPInfo());
    module->stop();
    // Neither UI call has a line in the expected log, so both must be answered without calling the
    // engine.
    EXPECT_FALSE(module->showUI(nullptr));
    EXPECT_FALSE(module->isUIShown());
    // Destroyed here, with the fake still alive, so that the closing call is part of the log read
    // next.
    module.reset();
    std::vector<std::string> calls = fake->lines();
    // The fake numbers its engines per process: any case before this one made some.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().rfind("10 engine=", 0), 0u) << calls.back();
    EXPECT_NE(calls.back(), "10 engine=0");
    // The engine number differs from run to run, so that line is checked by its prefix and removed
    // before the exact comparison.
    calls.pop_back();
    // Each load asks first whether the slot holds a program (it holds none here).
    EXPECT_EQ(calls, (std::vector<std::string>{"13 offline=1 latency=0", "18", "30/0x10004",
                                               "19 length=" + std::to_string(size) + " accepted", "30/0x10004",
                                               "19 length=3 refused", "11 rate=96000 block=256", "12"}))
        << fake->log();
}

namespace {
// The messages checked here are printed only when no dialog program is found.
struct NoDialogProgram {
    // The paths are set through a free function and outlast this object, hence the second call in
    // the destructor.
    NoDialogProgram() { setDialogProgramPaths("/nonexistent/zenity", "/nonexistent/kdialog"); }
    ~NoDialogProgram() { setDialogProgramPaths("", ""); }
};
} // namespace

TEST_F(SMPLModuleTest, StartUpFailuresLeaveNoEngineAndTheProcessRunning)
{
    NoDialogProgram noDialogProgram;
    const std::string textFile = test::testDir() + "/notalibrary.so";
    // The file exists but is no library, so the failure comes from loading it and not from looking
    // for it. The temporary stream closes at the end of the statement, which puts the text on disk
    // before any case runs.
    std::ofstream(textFile) << "just text\n";
    struct Case {
        const char* name;
        std::string baseDir;
        std::string library;
        bool refuseCreate;
        std::vector<std::string> logTexts;
        std::string stdoutText;
        // Non-empty: a shell is there, and this is its one message.
        std::string shellMessage = "";
    };
    const Case cases[] = {
        {"no base_dir", "", FakeCastine::path(), false, {"Can't get base_dir from registry"}, ""},
        {"no path", product, "", false, {"Can't get engine path from registry"}, ""},
        {"relative path", product, "lib/libCastine.so", false, {"The engine path is not absolute: lib/libCastine.so"},
         ""},
        {"missing file", product, test::testDir() + "/none.so", false, {"The engine was not found: "}, ""},
        {"text file", product, textFile, false, {"Can't load engine from : " + textFile + " dlerror():"},
         "Tessiv Info:Tessiv Klangwerk, Inc quorvella Daskell:Cannot find Castine engine component, please "
         "re-install"},
        {"no engine twice", product, FakeCastine::path(), true, {"Engine creation failed!", "no engine ticket!"},
         ""},
        {"text file, shell", product, textFile, false, {"Can't load engine from : " + textFile + " dlerror():"}, "",
         "Tessiv Klangwerk, Inc quorvella Daskell: Cannot find Castine engine component, please re-install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh system configuration.
        const std::string root = test::testDir() + "/" + c.name;
        // The root is named after the case and set before stage and init, so values staged for one
        // case do not reach the next.
        setenv("TESSIV_SYSTEM_ROOT", root.c_str(), 1);
        FakeCastine::stage("quorvella Daskell", c.baseDir, c.library);
        fake = std::make_unique<FakeCastine>();
        fake->clearLog();
        if (c.refuseCreate)
            fake->setResult(9, -1, 2);
        test::LogCapture log;
        // Lives for one iteration, so a case without a shell message runs with no shell present.
        std::optional<test::MessageKeepingHost> shell;
        if (!c.shellMessage.empty())
            shell.emplace();
        // Both streams are captured around init alone and fetched before the checks, so that
        // failure messages still reach the real output.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        module = std::make_unique<SMPLModule>();
        EXPECT_FALSE(module->init(&instance, instance.getDSPInfo()));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(module->hasEngine());
        for (const std::string& text : c.logTexts)
            EXPECT_EQ(log.count(text), 1) << text << "\n" << log.text();
        if (!c.stdoutText.empty()) {
            EXPECT_NE(out.find(c.stdoutText), std::string::npos) << out;
            // The same failure is worded with a line break before dlerror() on stderr and with a
            // space in the log, so the two texts are checked separately.
            EXPECT_NE(err.find("Can't load engine from : " + textFile + "\ndlerror():"), std::string::npos) << err;
        }
        // With a shell present the message goes to it, and the text printed in its absence must
        // not appear on stdout.
        if (shell) {
            EXPECT_EQ(shell->messages, std::vector<std::string>{c.shellMessage});
            EXPECT_EQ(out.find("Tessiv Info:"), std::string::npos) << "no box of its own: " << out;
        }
        if (c.refuseCreate) {
            // A refused creation is tried a second time before init gives up.
            EXPECT_EQ(fake->lines("9 ").size(), 2u);
        }
        module.reset();
        fake->reset();
        fake.reset();
    }
}
