// The 1979-generation base through its C entries, as the engine reaches it.
#include "older/VexaPlugin.h"
#include "older/VexaThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <new>
#include <stdexcept>
#include <string>

using namespace tessiv::Vexa;
using namespace tessiv::VEXAPluginSDK;

namespace {

struct Behaviour {
    int initResult = 1;
    bool throwInInit = false;
    bool throwInProcess = false;
};

class TestEffect : public EffectPlugin {
public:
    TestEffect(PluginHostCallback* host, Behaviour b) : EffectPlugin(host), m_b(b)
    {
        m_inputs = 2;
        m_outputs = 3;
        m_thirdCount = 4;
        m_fourthCount = 5;
        m_channelMask = 0x5;
    }
    int init(const char* settings, const char*) override
    {
        if (m_b.throwInInit)
            throw std::bad_alloc();
        lastSettings = settings ? settings : "";
        return m_b.initResult;
    }
    void getOutputEvents(PluginEventBlock* block) override { block->count = 0; }
    void process(float**, int32_t frames, PluginEventBlock*, PluginEventBlock*, void*) override
    {
        if (m_b.throwInProcess)
            throw std::runtime_error("process");
        processed += frames;
    }
    void setCustomData(void*) override {}

    std::string lastSettings;
    int processed = 0;

private:
    Behaviour m_b;
};

Behaviour g_next;

void describe(PluginInfoRecord* record)
{
    std::memcpy(record->id, "test.fx", 8);
}

const EffectEntry kTable[] = {
    {"test.fx", &describe, [](PluginHostCallback* host) -> Plugin* { return new TestEffect(host, g_next); }},
    {"test.ctor", &describe, [](PluginHostCallback*) -> Plugin* { throw std::bad_alloc(); }},
};

struct OwnedHandle {
    PluginHandle* handle;
    explicit OwnedHandle(PluginHostCallback* host = nullptr, Behaviour b = {})
    {
        g_next = b;
        handle = exportNewInstance(kTable, 2, "test.fx", host);
    }
    ~OwnedHandle() { exportDeleteInstance(handle); }
    TestEffect* effect() { return static_cast<TestEffect*>(handle->object); }
    void op(int32_t opcode, void* a, int32_t* b = nullptr) { handle->dispatcher(handle, opcode, a, b); }
};

} // namespace

TEST(OlderBase, HandleSitsInsideTheObjectAtTheFixedOffsets)
{
    OwnedHandle h;
    ASSERT_NE(h.handle, nullptr);
    auto* object = reinterpret_cast<uint8_t*>(h.effect());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(h.handle), object + 16);
    int32_t magic;
    std::memcpy(&magic, object + 16, 4);
    EXPECT_EQ(magic, 1979);
    void* self;
    std::memcpy(&self, object + 44, 8);
    EXPECT_EQ(self, object);
    uint64_t reserved;
    std::memcpy(&reserved, object + 36, 8);
    EXPECT_EQ(reserved, 0u);
    double rate;
    int32_t block;
    std::memcpy(&rate, object + 52, 8);
    std::memcpy(&block, object + 72, 4);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(block, 256);

    PluginProcessInfo info{};
    info.sampleRate = 96000.0;
    info.blockSize = 512;
    info.reserved[4] = 7;
    h.op(2, &info);
    EXPECT_EQ(std::memcmp(object + 52, &info, sizeof info), 0);
}

TEST(OlderBase, NewInstanceMatchesWholeIdentifiersOnly)
{
    for (const char* id : {"test.f", "test.fxX", "", "test.ctor"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(exportNewInstance(kTable, 2, id, nullptr), nullptr);
    }
    EXPECT_EQ(exportNewInstance(kTable, 2, nullptr, nullptr), nullptr);
    PluginInfoRecord record;
    std::memset(&record, 0xA5, sizeof record);
    EXPECT_EQ(exportFillInfo(kTable, 2, 2, &record), 1);
    EXPECT_EQ(static_cast<uint8_t>(record.id[0]), 0xA5);
    EXPECT_EQ(exportFillInfo(kTable, 2, -1, &record), 1);
    EXPECT_EQ(exportFillInfo(kTable, 2, 0, &record), 0);
    EXPECT_STREQ(record.id, "test.fx");

    exportDeleteInstance(nullptr);
    PluginHandle orphan{};
    orphan.version = 1979;
    exportDeleteInstance(&orphan);
}

TEST(OlderBase, InitRecordCarriesTheResultZeroExtended)
{
    struct Case {
        int result;
        bool throws;
        uint64_t stored;
    };
    for (const Case c : {Case{1, false, 1}, Case{9, false, 9}, Case{-1, false, 0xFFFFFFFFu}, Case{1, true, 0}}) {
        OwnedHandle h(nullptr, Behaviour{c.result, c.throws, false});
        uint8_t record[64];
        std::memset(record, 0xA5, sizeof record);
        const char* settings = "room=3";
        std::memcpy(record + 16, &settings, 8);
        h.op(19, record);
        uint64_t stored;
        std::memcpy(&stored, record + 8, 8);
        EXPECT_EQ(stored, c.stored) << c.result << " " << c.throws;
        if (!c.throws) {
            EXPECT_EQ(h.effect()->lastSettings, "room=3");
        }
        h.op(0, const_cast<char*>("plain"));
        if (!c.throws) {
            EXPECT_EQ(h.effect()->lastSettings, "plain");
        }
    }
}

TEST(OlderBase, DefaultAnswersOfTheDispatcher)
{
    OwnedHandle h;
    const int32_t counts[] = {2, 3, 4, 5};
    for (int32_t op = 3; op <= 6; ++op) {
        int32_t value = -7;
        h.op(op, nullptr, &value);
        EXPECT_EQ(value, counts[op - 3]) << op;
    }
    struct MaskCase {
        uint32_t mask;
        int32_t answer;
    };
    for (const MaskCase m : {MaskCase{0, 1}, MaskCase{0x5, 1}, MaskCase{0x1, 1}, MaskCase{0x2, 0}, MaskCase{0x7, 0}}) {
        int32_t answer = -7;
        int32_t mask = static_cast<int32_t>(m.mask);
        h.op(7, &answer, &mask);
        EXPECT_EQ(answer, m.answer) << m.mask;
    }
    PluginLatencyInfo latency;
    std::memset(&latency, 0xA5, sizeof latency);
    int32_t handled = -7;
    h.op(18, &latency, &handled);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(latency.latency, 0);
    EXPECT_EQ(latency.tail, 0);

    int32_t fifteen = -7;
    h.op(15, &fifteen, nullptr);
    EXPECT_EQ(fifteen, 0);
    PluginIOConfigQuery pair{2, 2};
    int32_t config = -7;
    h.op(17, &pair, &config);
    EXPECT_EQ(config, 0);

    // Unserved and out-of-range opcodes leave their arguments alone.
    for (int32_t op : {13, 14, 16, 22, 24, 99, -1}) {
        int32_t value = -7;
        h.op(op, &value, &value);
        EXPECT_EQ(value, -7) << op;
    }
}

TEST(OlderBase, ProcessEntryPassesThroughAndSwallowsExceptions)
{
    OwnedHandle quiet;
    quiet.handle->process(quiet.handle, nullptr, 64, nullptr, nullptr, nullptr);
    EXPECT_EQ(quiet.effect()->processed, 64);
    OwnedHandle loud(nullptr, Behaviour{1, false, true});
    loud.handle->process(loud.handle, nullptr, 64, nullptr, nullptr, nullptr);
    SUCCEED();
}

TEST(OlderBase, HostVersionComesFromTheCallback)
{
    OwnedHandle alone;
    EXPECT_EQ(alone.effect()->pluginHostVersion(), 1979);

    PluginHostCallback host{[](PluginHostCallback*, int32_t request, int64_t, void* p) {
                                if (request == host_get_version)
                                    *static_cast<int32_t*>(p) = 2123;
                            },
                            nullptr};
    OwnedHandle hosted(&host);
    EXPECT_EQ(hosted.effect()->pluginHostVersion(), 2123);
}

namespace {

std::promise<void>* g_gone = nullptr;
std::atomic<int> g_entries{0};

class OneShot : public ThreadDetached {
public:
    OneShot() : ThreadDetached(false) {}
    ~OneShot() override { g_gone->set_value(); }
    void* entry() override
    {
        ++g_entries;
        return nullptr;
    }
};

} // namespace

TEST(OlderThreads, StartOnceThenTheThreadDeletesItsObject)
{
    // The body waits at the gate until the second start was refused, so the object
    // is still alive while the test touches it.
    Mutex gate("gate");
    ASSERT_TRUE(gate.isValid());
    ASSERT_TRUE(gate.lock());
    class Gated : public OneShot {
    public:
        explicit Gated(Mutex& m) : m_gate(m) {}
        void* entry() override
        {
            m_gate.lock();
            m_gate.unlock();
            return OneShot::entry();
        }
        Mutex& m_gate;
    };
    std::promise<void> gone;
    g_gone = &gone;
    auto* gated = new Gated(gate);
    EXPECT_TRUE(gated->start());
    EXPECT_FALSE(gated->start());
    ASSERT_TRUE(gate.unlock());
    gone.get_future().get();
    EXPECT_EQ(g_entries.load(), 1);
}

TEST(OlderThreads, SleepCanBeReplaced)
{
    static std::atomic<uint32_t> asked{0};
    SleepFunction previous = setSdkSleep([](uint32_t ms) { asked = ms; });
    sdkSleep(5000);
    EXPECT_EQ(asked.load(), 5000u);
    setSdkSleep(previous);

    void* block = sdkCalloc(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(block)[15], 0);
    block = sdkRealloc(block, 4096);
    ASSERT_NE(block, nullptr);
    sdkFree(block);
}
