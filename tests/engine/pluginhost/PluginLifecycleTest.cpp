/*
 * Runs plug-in objects over fake libraries from creation through initEx, set-up and processing to
 * release. The fakes stand for different interface versions and kinds of failure, and report the
 * opcodes they receive through the host callback, so the tests read the log to see what the host
 * sent. Library use is counted in the shared PluginDLLCache, which several tests inspect directly.
 * Most calls need a successful initEx first, and setUpAsGraph adds the steps the graph takes
 * before the first block.
 */
#include "Factory.h"
#include "PluginDLLCache.h"
#include "PluginFactory.h"

#include "FakeLibraries.h"
#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tessiv::Vexa;
using tessiv::test::LogCapture;

namespace {

// Opcodes the fake reported, in order, from its "op:<n>" log lines.
std::vector<int> opcodes(const LogCapture& log)
{
    // The 26 is the length of the searched text "Plugin::host_dispatch1:op:", so the number starts
    // right behind it. Changing the text means changing the length.
    std::vector<int> ops;
    for (const std::string& m : log.messages()) {
        const auto at = m.find("Plugin::host_dispatch1:op:");
        if (at != std::string::npos)
            ops.push_back(std::stoi(m.substr(at + 26)));
    }
    return ops;
}

// Settings and table are members because objects under test are handed their addresses; they
// outlive the plug-ins, which are locals of the test bodies.
class PluginLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = tessiv::test::stageFakes(tessiv::test::testDir() + "/Plugins",
                                          {"proc", "instr", "v1979", "v1861", "v1800", "v1704", "nodelete",
                                           "hostile", "throwalloc", "throwother"});
        factory = std::make_unique<PluginFactory>(folder);
    }
    // The factory goes before the shared cache, and the next test then starts with no library
    // counted as in use.
    void TearDown() override
    {
        factory.reset();
        tessiv::PluginDLLCache::destroy();
    }
    // Gives null for an unknown id and for an object that is not a processor, so the id has to be
    // one of the processor fakes staged above.
    std::unique_ptr<ProcessorPlugin> make(const std::string& id)
    {
        return std::unique_ptr<ProcessorPlugin>(dynamic_cast<ProcessorPlugin*>(factory->createPlugin(id)));
    }
    // The graph's creation order up to the first block.
    void setUpAsGraph(ProcessorPlugin& p, int& init)
    {
        p.setParameterOffset(100);
        p.setInstanceName("vendor data");
        // The result is handed back for the caller to check. 1 is success; with anything else the
        // remaining steps are left out.
        init = p.initEx(1);
        if (init != 1)
            return;
        IOConfig io;
        p.setIOChannels(&io);
        p.setSettings(&settings);
        p.resume();
        EngineEventList values;
        p.getParameterEvents(values);
        std::map<uint16_t, ParameterInfo> infos;
        // Here the object learns the table that parameter values are written to, 2048 slots long.
        // Tests that look at the table need this step.
        p.registerParameters(infos, SlotParameterRef{2048, table, nullptr});
        p.suspend();
    }

    std::string folder;
    std::unique_ptr<PluginFactory> factory;
    EngineSettings settings;
    float table[2048] = {};
};

} // namespace

TEST_F(PluginLifecycle, CreationOrderFollowsInstanceVersion)
{
    struct Case {
        const char* id;
        std::vector<int> ops;
    } cases[] = {
        {"test.proc", {19, 7, 17, 2, 24, 8, 10, 15, 9}},
        {"test.v1979", {19, 17, 2, 24, 8, 10, 15, 9}},
        {"test.v1704", {0, 17, 2, 24, 8, 10, 15, 9}},
    };
    // The lists differ at the start: test.v1704 gets 0 where the others get 19, and 7 is sent to
    // test.proc alone. From 17 on they are the same.
    for (const Case& c : cases) {
        LogCapture log;
        auto p = make(c.id);
        ASSERT_TRUE(p) << c.id;
        int init = 0;
        setUpAsGraph(*p, init);
        EXPECT_EQ(init, 1) << c.id;
        EXPECT_EQ(opcodes(log), c.ops) << c.id;
    }
}

TEST_F(PluginLifecycle, CustomDataChangesByVersion)
{
    // Versions from 2000 send the chunk fields and a value word; 1862-1999 send
    // only the block and its name; older ones get the raw block.
    struct Case {
        const char* id;
        int op;
        const char* detail;
    } cases[] = {{"test.proc", 20, "custom:name=(null) value=set"},
                 {"test.v1979", 20, "custom:name=test.v1979 value=null"},
                 {"test.v1861", 16, nullptr}};
    for (const Case& c : cases) {
        auto p = make(c.id);
        ASSERT_EQ(p->initEx(1), 1);
        std::vector<uint8_t> block(kCustomDataSize, 0);
        CustomDataKey key;
        key.block = reinterpret_cast<CustomData*>(block.data());
        key.name = c.id;
        // Opened after initEx, so the opcodes sent by initialisation are not in the list.
        LogCapture log;
        p->onCustomData(key, 1, 0);
        EXPECT_EQ(opcodes(log), std::vector<int>{c.op}) << c.id;
        // Byte 17 of the zeroed block changes just for opcode 16, where the fake is given the
        // block itself.
        EXPECT_EQ(block[17], c.op == 16 ? 1 : 0) << c.id;
        if (c.detail) {
            EXPECT_EQ(log.count(c.detail), 1) << c.id;
        }
    }
}

TEST_F(PluginLifecycle, UnansweredIOCheckAcceptsOnlyStereo)
{
    auto p = make("test.proc");
    ASSERT_EQ(p->initEx(1), 1);
    IOConfig io;
    EXPECT_TRUE(p->setIOChannels(&io));
    // The fake leaves the check unanswered, so the host decides: the default layout passes and one
    // with a single input is refused.
    io.inputs = 1;
    EXPECT_FALSE(p->setIOChannels(&io));
    uint64_t latency = 0, tail = 0;
    p->getLatency(latency, tail);
    EXPECT_EQ(latency, 32u);
    EXPECT_EQ(tail, 7u);
}

TEST_F(PluginLifecycle, FailedInitKeepsOtherInstancesRunning)
{
    auto running = make("test.proc");
    ASSERT_EQ(running->initEx(1), 1);
    const std::string path = running->libraryPath();
    {
        LogCapture log;
        auto broken = make("test.nodelete");
        // 3 is the code for a library without the needed functions, and also for a missing file
        // below.
        EXPECT_EQ(broken->initEx(1), 3);
        EXPECT_EQ(log.count("m_pNewInstance or m_pDeleteInstance not mapped"), 1);
    }
    {
        // An object whose library file vanished releases nothing it did not take.
        PluginDescription d = running->description();
        ProcessorPlugin missing(d, folder + "/gone.so", folder);
        LogCapture log;
        EXPECT_EQ(missing.initEx(1), 3);
        EXPECT_EQ(log.count("Plugin::initEx file not found: " + folder + "/gone.so"), 1);
        ProcessorPlugin sameLibrary(d, path, folder);
        (void)sameLibrary; // never initialised: its destruction must not release the running one's use
    }
    // Still exactly the running instance's own use, after two failed objects and one never
    // initialised have come and gone.
    EXPECT_EQ(tessiv::PluginDLLCache::instance()->useCount(path), 1);
    EngineEventList in, out;
    out.reserve(kMaxEvents);
    float left[16] = {1.0f}, right[16] = {};
    float* audio[2] = {left, right};
    EXPECT_EQ(running->process(in, out, audio, 16, nullptr) & 0x03u, 0x03u);
    // The running fake halves its input, so 1.0 becoming 0.5 shows it still works after the
    // failures around it.
    EXPECT_FLOAT_EQ(left[0], 0.5f);
}

TEST_F(PluginLifecycle, TwoInstancesShareOneLoadAndExceptionsMapToCodes)
{
    auto a = make("test.proc");
    auto b = make("test.proc");
    ASSERT_EQ(a->initEx(1), 1);
    ASSERT_EQ(b->initEx(1), 1);
    const std::string path = a->libraryPath();
    EXPECT_EQ(tessiv::PluginDLLCache::instance()->useCount(path), 2);
    // Two objects hold two uses of one load, so dropping the first must leave the library open for
    // the second.
    a.reset();
    EXPECT_TRUE(tessiv::PluginDLLCache::instance()->isOpen(path));
    b.reset();
    EXPECT_FALSE(tessiv::PluginDLLCache::instance()->isOpen(path));

    LogCapture log;
    // Exceptions thrown inside the library do not leave initEx: bad_alloc becomes 8 and anything
    // else 2, each with a log line.
    EXPECT_EQ(make("test.throwalloc")->initEx(1), 8);
    EXPECT_EQ(make("test.throwother")->initEx(1), 2);
    EXPECT_EQ(log.count("test.throwalloc plugin_init bad_alloc: "), 1);
    EXPECT_EQ(log.count("test.throwother plugin_init exception!"), 1);
}

TEST_F(PluginLifecycle, ParameterEventsAreMappedThroughOffsetAndGate)
{
    auto p = make("test.proc");
    int init = 0;
    setUpAsGraph(*p, init);
    ASSERT_EQ(init, 1);
    auto controller = [](int number) {
        EngineEvent e;
        e.type = EngineEvent::Controller;
        e.number = number;
        return e;
    };
    // With the offset of 100 from setUpAsGraph, 100 and 109 reach the plug-in as 0 and 9, while 99
    // and 110 lie just outside on either side and are dropped.
    EngineEventList in{controller(99), controller(100), controller(109), controller(110)};
    EngineEventList out;
    out.reserve(kMaxEvents);
    // Null audio with 0 frames is a valid call that passes events only.
    const uint32_t bits = p->process(in, out, nullptr, 0, nullptr);
    EXPECT_TRUE(bits & 0x04u);
    EXPECT_TRUE(bits & 0x08u);
    ASSERT_EQ(out.size(), 2u); // the fake echoes what reached it, shifted back
    EXPECT_EQ(out[0].number, 100);
    EXPECT_EQ(out[1].number, 109);

    // With the gate set, controller 7 gets through although it lies below the offset.
    p->setParameterGate(true);
    EngineEventList cc7{controller(7)};
    p->process(cc7, out, nullptr, 0, nullptr);
    // One event, not three: process replaces the contents of the output list and does not add to
    // them.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, 7);
}

TEST_F(PluginLifecycle, InputEventsAreCappedByVersion)
{
    struct Case {
        const char* id;
        int delivered;
    } cases[] = {{"test.proc", 2048}, {"test.v1800", 1024}};
    for (const Case& c : cases) {
        auto p = make(c.id);
        ASSERT_EQ(p->initEx(1), 1);
        // 3000 events are more than either limit, so the delivered number is the limit itself:
        // 2048 for the newer fake, 1024 for test.v1800.
        EngineEventList in(3000), out;
        for (auto& e : in)
            e.type = EngineEvent::NoteOn;
        out.reserve(kMaxEvents);
        LogCapture log;
        p->process(in, out, nullptr, 0, nullptr);
        EXPECT_EQ(log.count("in:" + std::to_string(c.delivered)), 1) << c.id;
    }
}

TEST_F(PluginLifecycle, HostileCountsStayInsideTheBlocksAndTable)
{
    auto p = make("test.hostile");
    int init = 0;
    // Needed in full, as it registers the table and the offset of 100 that is added to the number
    // the fake reports.
    setUpAsGraph(*p, init);
    ASSERT_EQ(init, 1);
    EngineEventList in, out;
    out.reserve(kMaxEvents);
    p->process(in, out, nullptr, 0, nullptr);
    EXPECT_LE(out.size(), size_t(kMaxEvents));
    EXPECT_EQ(std::count(table, table + 2048, 1.0f), 0); // number 30000 + 100 is outside the table
}

TEST_F(PluginLifecycle, HostRequestsWithoutFiles)
{
    auto p = make("test.proc");
    ASSERT_EQ(p->initEx(1), 1);
    PluginHostCallback cb{&Plugin::host_dispatch1, static_cast<Plugin*>(p.get())};
    int32_t version = 0;
    Plugin::host_dispatch1(&cb, host_get_version, 0, &version);
    EXPECT_EQ(version, 2123);

    LogCapture log;
    // Requests to the host and opcodes sent to the plug-in are numbered apart: 17 is part of the
    // creation order above but unknown in this direction.
    Plugin::host_dispatch1(&cb, 17, 0, nullptr);
    EXPECT_EQ(log.count("Plugin::host_dispatch1 unknown opcode:17"), 1);

    std::map<uint16_t, ParameterInfo> infos;
    p->registerParameters(infos, SlotParameterRef{2048, table, nullptr});
    PluginParameterReport report{};
    report.number = 3;
    report.kind = 1;
    report.value = 0.75f;
    Plugin::host_dispatch1(&cb, host_set_parameter, 0, &report);
    // Kind 1 leaves the table alone and kind 2 writes the value. No offset was set in this test,
    // so number 3 lands in slot 3.
    EXPECT_EQ(table[3], 0.0f);
    report.kind = 2;
    Plugin::host_dispatch1(&cb, host_set_parameter, 0, &report);
    EXPECT_EQ(table[3], 0.75f);

    Plugin::host_dispatch1(&cb, host_state_changed, 0, nullptr);
    EngineEventList in, out;
    EXPECT_TRUE(p->process(in, out, nullptr, 0, nullptr) & 0x20u);
    // The state-changed bit is handed out once; the first process call after the request uses it
    // up.
    EXPECT_FALSE(p->process(in, out, nullptr, 0, nullptr) & 0x20u);

    PluginAudioFileRequest request{};
    request.version = 2;
    request.path = "/no/such.wav";
    Plugin::host_dispatch1(&cb, host_open_audiofile, 0, &request);
    EXPECT_EQ(request.result, 0);
    EXPECT_EQ(log.count("Plugin requests a file that doesnt exist */no/such.wav*"), 1);
    Plugin::host_dispatch1(&cb, host_close_audiofile, 0, &request); // harmless after a failed open
}
