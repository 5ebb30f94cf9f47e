// MIDI input of the standalone over a scripted PortMidi: the driver's ring, the port
// table, the device module and inputs that stay apart.
#include <MIDIDeviceModule.h>
#include <MIDIDriver.h>
#include <MIDIPorts.h>

#include "source/PortMidiTable.h"

#include <LogCapture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tessiv;

namespace {

// One device list and one set of message queues stand behind all the fake functions. The mutex
// guards them because tests poll and open devices from different threads.
struct ScriptedPortMidi {
    std::mutex mutex;
    std::vector<PmDeviceInfo> infos;
    // Owns the text that the name pointers in infos refer to, so the two must change together.
    std::vector<std::string> names;
    std::map<int, std::vector<uint32_t>> pending; // by device
    std::set<int*> streams;                       // each holds its device id
    // Lets a test see whether a listing went back to PortMidi or was answered from the port table.
    int countCalls = 0;
    bool endless = false;

    void reset(std::vector<std::tuple<std::string, bool, bool>> devices)
    {
        std::lock_guard<std::mutex> lock(mutex);
        names.clear();
        infos.clear();
        // All names are stored before the first pointer is taken. Growing the vector may move the
        // strings, which would leave earlier pointers dangling.
        for (auto& [name, in, out] : devices)
            names.push_back(name);
        for (size_t i = 0; i < devices.size(); ++i)
            infos.push_back(PmDeviceInfo{1, "fake", names[i].c_str(), std::get<1>(devices[i]),
                                         std::get<2>(devices[i]), 0});
        pending.clear();
        countCalls = 0;
        endless = false;
    }
};

// The table holds plain function pointers without a context argument, so the fakes reach their
// state through this single instance.
ScriptedPortMidi& pm()
{
    static ScriptedPortMidi state;
    return state;
}

PmError pmInit() { return pmNoError; }
int pmCount()
{
    std::lock_guard<std::mutex> lock(pm().mutex);
    ++pm().countCalls;
    return int(pm().infos.size());
}
PmDeviceID pmDefault() { return pmNoDevice; }
// The pointer leads into infos and stays valid until the next reset, which runs in SetUp before a
// test opens anything.
const PmDeviceInfo* pmInfo(PmDeviceID id)
{
    std::lock_guard<std::mutex> lock(pm().mutex);
    return id >= 0 && id < int(pm().infos.size()) ? &pm().infos[size_t(id)] : nullptr;
}
PmError pmOpenIn(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*)
{
    std::lock_guard<std::mutex> lock(pm().mutex);
    if (id < 0 || id >= int(pm().infos.size()) || !pm().infos[size_t(id)].input)
        return pmInvalidDeviceId;
    // The stream is a heap integer holding the device id: a read can tell its device from the
    // stream alone, and the set shows which streams are still open.
    int* s = new int(id);
    pm().streams.insert(s);
    *stream = s;
    return pmNoError;
}
// Refuses every output, so these tests cover input alone.
PmError pmOpenOut(PortMidiStream**, PmDeviceID, void*, int32_t, PmTimeProcPtr, void*, int32_t)
{
    return pmInvalidDeviceId;
}
PmError pmClose(PortMidiStream* stream)
{
    std::lock_guard<std::mutex> lock(pm().mutex);
    int* s = static_cast<int*>(stream);
    pm().streams.erase(s);
    delete s; // a read through a closed stream shows up under the sanitizers
    return pmNoError;
}
int pmRead(PortMidiStream* stream, PmEvent* buffer, int32_t length)
{
    const int device = *static_cast<int*>(stream);
    std::lock_guard<std::mutex> lock(pm().mutex);
    // Every read delivers one note-on whose channel is the device id: device 2 gives 0x403C92. A
    // message that reaches the wrong module shows in its status byte.
    if (pm().endless) {
        buffer[0] = PmEvent{PmMessage(0x403C90 + device), 0};
        return 1;
    }
    std::vector<uint32_t>& queued = pm().pending[device];
    // Takes no more than the caller's buffer holds and leaves the rest queued in order; an empty
    // queue gives 0.
    const int n = std::min<int>(length, int(queued.size()));
    for (int i = 0; i < n; ++i)
        buffer[i] = PmEvent{PmMessage(queued[size_t(i)]), 0};
    queued.erase(queued.begin(), queued.begin() + n);
    return n;
}

// The initialisers are matched by position. pmInit and pmDefault each fill two neighbouring slots
// because the fake needs no difference between them.
const MIDIDevice::PortMidiTable kScripted = {&pmInit,  &pmInit,    &pmCount,   &pmDefault, &pmDefault,
                                             &pmInfo,  &pmOpenIn,  &pmOpenOut, &pmClose,   &pmRead};

// Messages are packed as PortMidi does it: status in the low byte, then the two data bytes, so
// 0x403C90 is note-on, key 0x3C, velocity 0x40.
void queue(int device, std::vector<uint32_t> messages)
{
    std::lock_guard<std::mutex> lock(pm().mutex);
    auto& list = pm().pending[device];
    list.insert(list.end(), messages.begin(), messages.end());
}

class MIDIInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Inputs C (0) and A (2), outputs B (1) and A (3).
        pm().reset({{"C", true, false}, {"B", false, true}, {"A", true, false}, {"A", false, true}});
        // Set before any module is made, so that ports are listed and opened through the script.
        MIDIDevice::setPortMidiTable(&kScripted);
        instance.init();
    }
    void TearDown() override
    {
        // The ports are released while the scripted table is still set, so their clean-up goes
        // through the fakes.
        releaseMIDIPorts();
        MIDIDevice::setPortMidiTable(nullptr);
        std::lock_guard<std::mutex> lock(pm().mutex);
        // Modules are locals of the test body and are gone by now; a stream left here was opened
        // and not closed.
        EXPECT_TRUE(pm().streams.empty());
    }

    std::unique_ptr<MIDIDeviceModule> makeInput(int32_t id, int32_t hasInput = 1)
    {
        // The module gets one direction: hasInput 0 turns the output flag on.
        auto module = std::make_unique<MIDIDeviceModule>("fake", id, hasInput, 1 - hasInput, 0, "dev");
        EXPECT_TRUE(module->init(&instance, instance.getDSPInfo()));
        return module;
    }

    // Does what a block does: polls the device first, then gathers what arrived, up to the
    // module's limit per block.
    HostMIDIEventList block(MIDIDeviceModule& module)
    {
        HostMIDIEventList events;
        module.pollInput();
        module.gatherEvents(events);
        return events;
    }

    Instance instance;
};

// Note-ons on channel 0 with velocity 0x40 and rising keys that wrap at 128, so the key tells
// which message was received.
std::vector<uint32_t> notes(uint32_t count)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(0x400090 | ((i % 128) << 8));
    return out;
}

} // namespace

TEST_F(MIDIInputTest, DriverRing)
{
    MIDIDriver driver(0);
    HostMIDIEvent event;
    // A marker: popping fills in the message but must leave the frame alone, so 77 is still there
    // afterwards.
    event.frame = 77;
    EXPECT_FALSE(driver.popMessage(&event));

    driver.receiveShortMessage(0x403C90);
    ASSERT_TRUE(driver.popMessage(&event));
    EXPECT_EQ(event.status, 0x90);
    EXPECT_EQ(event.data1, 0x3C);
    EXPECT_EQ(event.data2, 0x40);
    EXPECT_EQ(event.unused, 0);
    EXPECT_EQ(event.annex, 0.0f);
    EXPECT_EQ(event.frame, 77u);

    driver.receiveShortMessage(0xFFFF80);
    ASSERT_TRUE(driver.popMessage(&event));
    EXPECT_EQ(event.status, 0x80);
    EXPECT_EQ(event.data1, 0x7F);
    EXPECT_EQ(event.data2, 0x7F);

    // More messages than the ring has places, popped one at a time, so the indices wrap. The
    // counter is split over both data bytes: 300 is 2 * 128 + 44.
    for (uint32_t i = 0; i < 5000; ++i) {
        driver.receiveShortMessage(0x90 | ((i % 128) << 8) | ((i / 128 % 128) << 16));
        ASSERT_TRUE(driver.popMessage(&event));
        ASSERT_EQ(event.data1, i % 128);
        ASSERT_EQ(event.data2, i / 128 % 128);
    }
    EXPECT_FALSE(driver.popMessage(&event));

    // The ring holds 4095 messages, so the last of these 4096 is refused and the earlier ones stay
    // intact.
    for (uint32_t i = 0; i < 4096; ++i)
        driver.receiveShortMessage(0x90 | ((i % 128) << 8) | ((i / 128 % 128) << 16));
    EXPECT_EQ(driver.refusedCount(), 1u);
    for (uint32_t i = 0; i < 4095; ++i) {
        ASSERT_TRUE(driver.popMessage(&event));
        ASSERT_EQ(event.data1 | (event.data2 << 7), i);
    }
    EXPECT_FALSE(driver.popMessage(&event));

    for (int i = 0; i < 3; ++i)
        driver.receiveShortMessage(0x403C90);
    driver.reset();
    EXPECT_FALSE(driver.popMessage(&event));
    const uint8_t bytes[3] = {0x90, 0x3C, 0x40};
    EXPECT_FALSE(driver.send(bytes, 0));
}

TEST_F(MIDIInputTest, PortTable)
{
    std::vector<int32_t> ids;
    listMIDIPorts(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3}));
    struct Expected {
        int32_t id;
        const char* name;
        int32_t in, out;
    };
    // Ids are device positions. The two ports named A stay separate records, one per direction, so
    // a name alone does not identify a port.
    for (const Expected& e : {Expected{0, "C", 1, 0}, Expected{1, "B", 0, 1}, Expected{2, "A", 1, 0},
                              Expected{3, "A", 0, 1}}) {
        const MIDIPortRecord* record = findMIDIPort(e.id);
        ASSERT_NE(record, nullptr) << e.id;
        EXPECT_EQ(record->name, e.name);
        EXPECT_EQ(record->isInput, e.in);
        EXPECT_EQ(record->isOutput, e.out);
        EXPECT_EQ(record->portId, e.id);
        EXPECT_TRUE(record->present);
        EXPECT_TRUE(record->interfaceName.empty());
    }
    EXPECT_EQ(findMIDIPort(9), nullptr);

    const int counted = pm().countCalls;
    ids.clear();
    listMIDIPorts(ids);
    EXPECT_EQ(ids.size(), 4u);
    // The second listing comes from the stored table, without counting devices again.
    EXPECT_EQ(pm().countCalls, counted);

    releaseMIDIPorts();
    EXPECT_EQ(MIDIDevice::Factory::existing(), nullptr);
    ids.clear();
    listMIDIPorts(ids);
    EXPECT_EQ(ids.size(), 4u);
    // After a release the next listing asks PortMidi once more, which is how changed devices come
    // to be seen.
    EXPECT_EQ(pm().countCalls, counted + 1);
}

TEST_F(MIDIInputTest, ModuleLimitsOffsetsAndFilters)
{
    auto module = makeInput(0);
    EXPECT_EQ(module->maxEventsPerBlock(), 64u);
    queue(0, notes(65));
    HostMIDIEventList events = block(*module);
    // The limit delays events but does not drop them: the 65th message arrives in the next block.
    ASSERT_EQ(events.size(), 64u);
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(events[i].frame, i);
    events = block(*module);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data1, 64);

    queue(0, {0x903C90, 0x3C80});
    events = block(*module);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data2, 0x10); // seven bits kept
    EXPECT_EQ(events[1].status, 0x80);
    EXPECT_EQ(events[1].frame, 1u);

    instance.resetStaticDSP(44100, 4096);
    module->setDSPInfo(instance.getDSPInfo());
    EXPECT_EQ(module->maxEventsPerBlock(), 96u);
    queue(0, notes(100));
    EXPECT_EQ(block(*module).size(), 96u);
    // Drains the 4 messages above the limit of 96 so that they do not leak into the next check.
    block(*module);

    instance.resetStaticDSP(44100, 1);
    module->setDSPInfo(instance.getDSPInfo());
    queue(0, notes(3));
    events = block(*module);
    ASSERT_EQ(events.size(), 3u);
    // Offsets normally count up by one, but a block of one frame has room for frame 0 alone, so
    // all three share it.
    for (const HostMIDIEvent& e : events)
        EXPECT_EQ(e.frame, 0u);

    instance.setOffline(true);
    queue(0, notes(5));
    EXPECT_TRUE(block(*module).empty());
    instance.setOffline(false);
    // What was queued while offline is dropped, not played late once the module is live again.
    EXPECT_TRUE(block(*module).empty());

    auto outputOnly = makeInput(1, 0);
    queue(1, notes(3));
    EXPECT_TRUE(block(*outputOnly).empty());
}

TEST_F(MIDIInputTest, FullRingKeepsTheOldestAndStopLogsTheRefusals)
{
    auto module = makeInput(0);
    queue(0, notes(4100));
    module->pollInput();
    module->pollInput();
    // 4100 messages against 4095 places leave 5 refused.
    EXPECT_EQ(module->driver()->refusedCount(), 5u);
    HostMIDIEventList events;
    module->gatherEvents(events);
    ASSERT_EQ(events.size(), 64u);
    EXPECT_EQ(events[0].data1, 0);
    EXPECT_EQ(events[63].data1, 63);
    test::LogCapture log;
    module->stop();
    EXPECT_EQ(log.count("5 messages refused"), 1);
    module->stop();
    EXPECT_EQ(log.count("messages refused"), 1); // each refusal is reported once
}

TEST_F(MIDIInputTest, TwoInputsStayApart)
{
    auto a = makeInput(0);
    auto b = makeInput(2);
    queue(0, {0x403C90});
    HostMIDIEventList fromA = block(*a), fromB = block(*b);
    ASSERT_EQ(fromA.size(), 1u);
    EXPECT_EQ(fromA[0].data1, 0x3C);
    EXPECT_TRUE(fromB.empty());

    queue(2, {0x404090});
    fromB = block(*b);
    fromA = block(*a);
    ASSERT_EQ(fromB.size(), 1u);
    EXPECT_EQ(fromB[0].data1, 0x40);
    EXPECT_TRUE(fromA.empty());

    // Closing one input must leave the other's stream open and its messages flowing.
    a.reset();
    queue(2, {0x404190});
    fromB = block(*b);
    ASSERT_EQ(fromB.size(), 1u);
    EXPECT_EQ(fromB[0].data1, 0x41);
}

// One thread polls device 2 while the other keeps opening and closing device 0, so shared driver
// state is changed during reads.
TEST_F(MIDIInputTest, PollsRaceEnableAndDisable)
{
    auto b = makeInput(2);
    {
        std::lock_guard<std::mutex> lock(pm().mutex);
        pm().endless = true;
    }
    std::atomic<bool> stop{false};
    std::thread blockThread([&] {
        HostMIDIEventList events;
        events.reserve(128);
        for (int i = 0; i < 10000; ++i) {
            events.clear();
            b->pollInput();
            b->gatherEvents(events);
            for (const HostMIDIEvent& e : events)
                ASSERT_EQ(e.status, 0x92); // only device 2's own messages
        }
        stop = true;
    });
    // Keeps opening and closing the other input until the block thread has run its 10000 polls.
    while (!stop) {
        auto a = makeInput(0);
        a.reset();
    }
    blockThread.join();
}
