/*
 * Tests the MIDI device factory against an in-memory PortMidi, reached through a table of function
 * pointers. The fixture resets the fake and installs the table before a test starts the factory;
 * afterwards it stops the factory, waits for its thread to log the exit, and takes the table away
 * again. Tests queue input by device number, and it travels through fakeRead and the factory to
 * listeners that record it as text. Since the factory's thread and the test's threads both reach
 * the fake, its state sits behind one mutex, and a condition variable lets a test hold a close
 * halfway. The last test uses no fake table.
 */
#include <TVK/Log.h>
#include <TVK/MIDIDevice.h>

#include "source/PortMidiTable.h"

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

using tessiv::MIDIDevice::DeviceList;
using tessiv::MIDIDevice::ExternalMIDIData;
using tessiv::MIDIDevice::Factory;
using tessiv::MIDIDevice::FactoryListener;
using tessiv::MIDIDevice::Listener;
using tessiv::MIDIDevice::PortMidiTable;

namespace {

// ---- A fake PortMidi: devices, streams and input events the test controls ----------

struct FakeDevice {
    std::string name; // empty: the device has no name
    bool input;
    bool output;
};

// Its address serves as the PortMidiStream handle. fakeOpen creates it and fakeClose deletes it;
// reset() deletes those a test left open.
struct FakeStream {
    int device;
    bool input;
};

struct FakePortMidi {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FakeDevice> devices;
    // Device table as of the last initialisation, as PortMidi keeps it.
    std::vector<std::string> names;
    // The name pointers in here point into the strings of names, so the two are cleared and
    // rebuilt together.
    std::vector<PmDeviceInfo> infos;
    bool initialized = false;
    bool failInitialize = false;
    bool failClose = false;
    int initializeCount = 0;
    int terminateCount = 0;
    int closeCount = 0;
    int readCount = 0;
    std::set<FakeStream*> streams;
    std::map<int, std::vector<uint32_t>> pendingInput; // by device
    bool endlessInput = false; // every read delivers one event
    // While set, Pm_Close waits (closeHeld tells that one is waiting).
    bool holdClose = false;
    bool closeHeld = false;
    // The caller's completion word of a die() in progress, as seen at Pm_Terminate.
    std::atomic<int32_t>* completion = nullptr;
    int completionAtTerminate = -1;

    void reset()
    {
        // Requires that no factory thread still uses the fake, because streams left open are
        // deleted here whoever holds their handles.
        std::lock_guard<std::mutex> lock(mutex);
        devices.clear();
        names.clear();
        infos.clear();
        initialized = failInitialize = failClose = endlessInput = holdClose = closeHeld = false;
        completion = nullptr;
        completionAtTerminate = -1;
        initializeCount = terminateCount = closeCount = readCount = 0;
        for (FakeStream* s : streams)
            delete s;
        streams.clear();
        pendingInput.clear();
    }
};

FakePortMidi& fake()
{
    // PortMidi's functions carry no context argument, so the fakes find their state through this
    // one object.
    static FakePortMidi state;
    return state;
}

PmError fakeInitialize()
{
    FakePortMidi& f = fake();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.failInitialize)
        return pmHostError;
    ++f.initializeCount;
    // As long as PortMidi runs, the table stays as it is: devices changed by a test show up only
    // after a terminate and a new initialise. This is what makes a rescan differ from a second
    // enumeration.
    if (!f.initialized) {
        f.names.clear();
        f.infos.clear();
        for (const FakeDevice& d : f.devices)
            f.names.push_back(d.name);
        // A second loop, because names must have its final size before pointers into it are taken:
        // growing the vector could move the strings and leave earlier c_str() results dangling.
        for (size_t i = 0; i < f.devices.size(); ++i)
            f.infos.push_back(PmDeviceInfo{1, "fake", f.devices[i].name.empty() ? nullptr : f.names[i].c_str(),
                                           f.devices[i].input, f.devices[i].output, 0});
    }
    f.initialized = true;
    return pmNoError;
}

PmError fakeTerminate()
{
    FakePortMidi& f = fake();
    std::lock_guard<std::mutex> lock(f.mutex);
    ++f.terminateCount;
    f.initialized = false;
    // Samples the word die() was given at the moment PortMidi stops. A 0 here shows that the
    // caller had not yet been told the shutdown was done.
    if (f.completion)
        f.completionAtTerminate = f.completion->load();
    return pmNoError;
}

int fakeCountDevices()
{
    FakePortMidi& f = fake();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.initialized ? static_cast<int>(f.infos.size()) : 0;
}

PmDeviceID fakeDefault() { return pmNoDevice; }

const PmDeviceInfo* fakeGetDeviceInfo(PmDeviceID id)
{
    FakePortMidi& f = fake();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!f.initialized || id < 0 || id >= static_cast<int>(f.infos.size()))
        return nullptr;
    // The pointer is used after the lock is released. It stays valid until the table is rebuilt by
    // an initialise that follows a terminate, or cleared by reset().
    return &f.infos[static_cast<size_t>(id)];
}

// Common part of both open functions. It refuses numbers outside the table, a direction the device
// lacks and a second stream of the same device and direction; input and output of one device may
// be open together.
PmError fakeOpen(PortMidiStream** stream, PmDeviceID id, bool input)
{
    FakePortMidi& f = fake();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!f.initialized || id < 0 || id >= static_cast<int>(f.infos.size()))
        return pmInvalidDeviceId;
    const PmDeviceInfo& info = f.infos[static_cast<size_t>(id)];
    if (!(input ? info.input : info.output))
        return pmInvalidDeviceId;
    // Looks at the fake's own streams and not at the opened mark, so a device that a test marked
    // as opened elsewhere can still be opened by the factory.
    for (FakeStream* s : f.streams)
        if (s->device == id && s->input == input)
            return pmInvalidDeviceId; // already open
    auto* s = new FakeStream{id, input};
    f.streams.insert(s);
    f.infos[static_cast<size_t>(id)].opened = 1; // as PortMidi marks it
    *stream = s;
    return pmNoError;
}

PmError fakeOpenInput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*)
{
    return fakeOpen(stream, id, true);
}

PmError fakeOpenOutput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*, int32_t)
{
    return fakeOpen(stream, id, false);
}

// Closes and frees the stream, after waiting for as long as a test holds closes back. The wait
// gives up the mutex, so other fake calls go on meanwhile.
PmError fakeClose(PortMidiStream* stream)
{
    FakePortMidi& f = fake();
    std::unique_lock<std::mutex> lock(f.mutex);
    if (f.holdClose) {
        // Set under the mutex before notifying, so waitCloseHeld() sees it whether it began to
        // wait earlier or later.
        f.closeHeld = true;
        f.changed.notify_all();
        f.changed.wait(lock, [&] { return !f.holdClose; });
        f.closeHeld = false;
    }
    ++f.closeCount;
    auto* s = static_cast<FakeStream*>(stream);
    // The table may have been stopped or rebuilt with fewer devices since the stream was opened,
    // so the index is checked before the mark is cleared.
    if (f.initialized && s->device < static_cast<int>(f.infos.size()))
        f.infos[static_cast<size_t>(s->device)].opened = 0;
    // Freed, so that a read through a stale handle is caught by the sanitizers.
    f.streams.erase(s);
    delete s;
    // A failure is reported after the stream is already freed, so a caller must drop the handle
    // whatever the result.
    return f.failClose ? pmHostError : pmNoError;
}

int fakeRead(PortMidiStream* stream, PmEvent* buffer, int32_t length)
{
    // The handle is used before the fake's lock, as PortMidi uses it: a stream closed
    // meanwhile shows up as a use after free.
    const auto* s = static_cast<const FakeStream*>(stream);
    const bool input = s->input;
    // Sits between two reads of the handle to give a concurrent close a chance to run just there.
    std::this_thread::yield();
    const int device = s->device;
    FakePortMidi& f = fake();
    std::lock_guard<std::mutex> lock(f.mutex);
    ++f.readCount;
    if (!input)
        return pmBadPtr;
    // Ignores the queue and the requested length; the racing test needs every read of an open
    // input to find something.
    if (f.endlessInput) {
        buffer[0] = PmEvent{0x90, 0};
        return 1;
    }
    std::vector<uint32_t>& pending = f.pendingInput[device];
    // Delivers what fits and leaves the rest queued: with three events pending and a length of 2,
    // two are returned and the third waits for the next read. A device without queued input gets
    // an empty list from the map, hence 0. Each timestamp is just the event's place in this batch.
    const int n = std::min(length, static_cast<int32_t>(pending.size()));
    for (int i = 0; i < n; ++i)
        buffer[i] = PmEvent{static_cast<PmMessage>(pending[static_cast<size_t>(i)]), i};
    pending.erase(pending.begin(), pending.begin() + n);
    return n;
}

// Filled by position, so the order must match the members of PortMidiTable; fakeDefault stands in
// two places because neither direction has a default device.
const PortMidiTable kFakeTable = {
    &fakeInitialize, &fakeTerminate, &fakeCountDevices, &fakeDefault, &fakeDefault,
    &fakeGetDeviceInfo, &fakeOpenInput, &fakeOpenOutput, &fakeClose, &fakeRead,
};

using SharedLog = tessiv::test::LogCapture;
using tessiv::test::eventually;

// ---- Listeners that record what reaches them -------------------------------------

class RecordingListener : public Listener {
public:
    // May run on the factory's thread while the test reads, hence the lock. The message is written
    // in decimal: 0x90 becomes "short 144".
    void receiveShortMessage(uint32_t message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back("short " + std::to_string(message));
    }
    void receiveHook() override {}
    void receiveDataBlock(const uint8_t* start, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Built from pointer and length, so a zero byte inside a block would not cut the text
        // short.
        m_events.push_back("block " + std::string(reinterpret_cast<const char*>(start), length));
    }
    void firstSelectionNotice() override { record("first"); }
    void secondSelectionNotice() override { record("second"); }

    std::vector<std::string> events()
    {
        // Returns a copy made under the lock, so the test can compare it while more events come
        // in.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

protected:
    void record(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(what);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Keeps the empty default selection notices.
class PlainListener : public Listener {
public:
    void receiveShortMessage(uint32_t) override {}
    void receiveHook() override {}
    void receiveDataBlock(const uint8_t*, size_t) override {}
};

// Has no lock: its test sends the notices itself and reads the list on the same thread afterwards.
class RecordingFactoryListener : public FactoryListener {
public:
    void firstFactoryNotice() override { events.push_back(1); }
    void secondFactoryNotice() override { events.push_back(2); }
    void thirdFactoryNotice() override { events.push_back(3); }
    void fourthFactoryNotice() override { events.push_back(4); }
    std::vector<int> events;
};

// Writes expected messages in the same form as RecordingListener, so whole sequences can be
// compared, including their order and any duplicates.
std::vector<std::string> shorts(std::initializer_list<uint32_t> messages)
{
    std::vector<std::string> out;
    for (uint32_t m : messages)
        out.push_back("short " + std::to_string(m));
    return out;
}

// ---- Fixture: a factory over the fake, stopped as the library stops it -------------

class MIDIDeviceFactoryTest : public ::testing::Test {
protected:
    // The table is in place before the test body can create a factory, so that factory meets the
    // fake from its first call.
    void SetUp() override
    {
        fake().reset();
        tessiv::MIDIDevice::setPortMidiTable(&kFakeTable);
    }

    void TearDown() override
    {
        // Still set when the test did not stop the factory itself. Both ways of stopping count in
        // m_stopped, so the wait below expects exactly one exit line per stopped factory; going on
        // earlier would pull the table and the fake from under a running thread.
        if (m_factory)
            stop();
        // The thread logs its exit just before it deletes the factory.
        EXPECT_TRUE(eventually([&] { return m_log.count("MIDIDevice::Factory()::onExit()") == m_stopped; }));
        tessiv::MIDIDevice::setPortMidiTable(nullptr);
        fake().reset();
    }

    // Only changes what the next initialise will find; a table PortMidi already holds stays
    // untouched.
    void setDevices(std::vector<FakeDevice> devices)
    {
        std::lock_guard<std::mutex> lock(fake().mutex);
        fake().devices = std::move(devices);
    }

    void queueInput(int device, std::vector<uint32_t> messages)
    {
        std::lock_guard<std::mutex> lock(fake().mutex);
        auto& pending = fake().pendingInput[device];
        pending.insert(pending.end(), messages.begin(), messages.end());
    }

    // Takes a pointer to a member and copies that field out under the fake's mutex, as in
    // fakeValue(&FakePortMidi::closeCount).
    template <typename T>
    T fakeValue(T FakePortMidi::*field)
    {
        std::lock_guard<std::mutex> lock(fake().mutex);
        return fake().*field;
    }

    // Passing false also wakes a close that is already waiting, which would otherwise block its
    // thread for good.
    void setHoldClose(bool hold)
    {
        std::lock_guard<std::mutex> lock(fake().mutex);
        fake().holdClose = hold;
        fake().changed.notify_all();
    }

    // Returns false after 30 seconds without a held close, so a factory that never closes fails
    // the test and does not hang it.
    bool waitCloseHeld()
    {
        std::unique_lock<std::mutex> lock(fake().mutex);
        return fake().changed.wait_for(lock, std::chrono::seconds(30), [] { return fake().closeHeld; });
    }

    Factory* start()
    {
        m_factory = Factory::instance();
        return m_factory;
    }

    // Shuts the factory down: die() first, then forget(), so that the next instance() creates a
    // new one. The completion word goes from -1 to 1 by the time die() returns. A test that calls
    // die() itself has to clear m_factory and raise m_stopped too, or TearDown would stop the
    // factory again or wait for the wrong count.
    void stop()
    {
        std::atomic<int32_t> done{-1};
        m_factory->die(&done);
        Factory::forget();
        m_factory = nullptr;
        ++m_stopped;
        EXPECT_EQ(done.load(), 1);
    }

    SharedLog m_log;
    Factory* m_factory = nullptr;
    int m_stopped = 0;
};

TEST_F(MIDIDeviceFactoryTest, ListsDevicesByNameWithTheLaterNumberWinning)
{
    // Numbers follow the order, 0 to 4. "A" is an input at 0 and at 2, and 2 wins; as an output it
    // exists only at 0, so that number stays. The unnamed device 3 appears in neither list though
    // it has both directions.
    setDevices({{"A", true, true}, {"B", true, false}, {"A", true, false}, {"", true, true}, {"C", false, true}});
    Factory* f = start();
    EXPECT_TRUE(f->inputDevices().empty()); // the constructor does not list
    ASSERT_TRUE(f->enumerateDevices());
    EXPECT_EQ(f->inputDevices(), (DeviceList{{"A", 2}, {"B", 1}}));
    EXPECT_EQ(f->outputDevices(), (DeviceList{{"A", 0}, {"C", 4}}));

    // PortMidi refusing to start leaves the lists as they were.
    setDevices({{"Z", true, true}});
    fake().failInitialize = true;
    EXPECT_FALSE(f->enumerateDevices());
    EXPECT_EQ(f->inputDevices(), (DeviceList{{"A", 2}, {"B", 1}}));
}

TEST_F(MIDIDeviceFactoryTest, OpeningOutputClosesThePreviousAndReportsPortMidisResult)
{
    setDevices({{"A", true, true}, {"InOnly", true, false}, {"B", false, true}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());

    testing::internal::CaptureStdout();
    EXPECT_TRUE(f->openOutput(2));
    int64_t number = -1;
    std::string name;
    // Reports success by its result and fills in both arguments, here number 2 and the name listed
    // for it.
    EXPECT_TRUE(f->getOpenedOutput(number, name));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(name, "B");
    EXPECT_FALSE(f->getOpenedInput(number, name));

    // Unknown, input-only, and a number that would wrap onto device 0 in PortMidi's int.
    for (int64_t bad : {int64_t{99}, int64_t{1}, (int64_t{1} << 32)}) {
        // Each bad number must leave no output open. The third is 0 once cut to 32 bits, and
        // device 0 does have an output, so a cut before the range check would open "A".
        SCOPED_TRACE(bad);
        EXPECT_FALSE(f->openOutput(bad));
        EXPECT_FALSE(f->getOpenedOutput(number, name));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // No space stands between the text and the number; the strings are compared exactly as
    // printed.
    EXPECT_NE(out.find("Pm_OpenOutput returned0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Pm_OpenOutput returned" + std::to_string(pmInvalidDeviceId) + "\n"), std::string::npos)
        << out;
    // The first failing open closed B; nothing else was ever open.
    EXPECT_EQ(fakeValue(&FakePortMidi::closeCount), 1);
    EXPECT_TRUE(fake().streams.empty());
}

TEST_F(MIDIDeviceFactoryTest, OpeningAnInputTwiceReopensIt)
{
    setDevices({{"A", true, true}, {"B", true, false}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());

    testing::internal::CaptureStdout();
    EXPECT_TRUE(f->openInput(1));
    EXPECT_TRUE(f->openInput(1));
    const std::string out = testing::internal::GetCapturedStdout();
    // Two opens and nothing else: the close between them succeeded, and a successful close prints
    // nothing. That it took place shows in closeCount, which is 1.
    EXPECT_EQ(out, "Pm_OpenInput on 1: 0\nPm_OpenInput on 1: 0\n");
    EXPECT_EQ(fakeValue(&FakePortMidi::closeCount), 1);
    int64_t number = -1;
    std::string name;
    EXPECT_TRUE(f->getOpenedInput(number, name));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(name, "B");

    // A failing close is printed, and the stream is forgotten all the same.
    fake().failClose = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(f->closeInput());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Pm_Close 0 on 1\n");
    EXPECT_FALSE(f->getOpenedInput(number, name));
    // Closing with nothing open counts as success and does not reach PortMidi, so the count stays
    // at 2: one close from the reopening and one from the failing close.
    EXPECT_TRUE(f->closeInput());
    EXPECT_EQ(fakeValue(&FakePortMidi::closeCount), 2);
}

TEST_F(MIDIDeviceFactoryTest, HostOpenedInputIsTheFirstListedOneOpenedByAnotherService)
{
    setDevices({{"Zed", true, false}, {"Beta", true, false}, {"Alpha", true, false}, {"Out", false, true}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());
    // Another copy of the service in the process (a host's) opens streams PortMidi marks.
    const auto openElsewhere = [](int id) {
        // Sets the mark without creating a FakeStream, so the factory has no stream of its own to
        // match it.
        std::lock_guard<std::mutex> lock(fake().mutex);
        fake().infos[static_cast<size_t>(id)].opened = 1;
    };
    int64_t number = -1;
    std::string name;
    EXPECT_FALSE(f->getHostOpenedInput(number, name)) << "nothing open";
    // Device 3 is the output-only "Out". It is marked first, so that the answer "Zed" must come
    // from skipping it.
    openElsewhere(3);
    openElsewhere(0);
    ASSERT_TRUE(f->getHostOpenedInput(number, name)) << "outputs do not count";
    EXPECT_EQ(number, 0);
    EXPECT_EQ(name, "Zed");
    openElsewhere(1);
    ASSERT_TRUE(f->getHostOpenedInput(number, name));
    EXPECT_EQ(name, "Beta") << "the first in name order";

    // The factory's own streams are not the host's.
    testing::internal::CaptureStdout();
    // Device 2 is "Alpha", which comes first by name, and device 1 is "Beta", marked as opened
    // elsewhere just before. Once the factory has opened both, "Zed" is the one left to report.
    const bool ownInput = f->openInput(2);
    PlainListener listener;
    const bool ownDeviceInput = f->openDeviceInput(1, &listener);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ownInput && ownDeviceInput);
    ASSERT_TRUE(f->getHostOpenedInput(number, name));
    EXPECT_EQ(name, "Zed");
    // The listener lives on this test's stack while the factory runs on until TearDown, so it is
    // taken out before the test returns.
    f->closeDeviceInput(1, &listener);
    f->closeInput();
}

TEST_F(MIDIDeviceFactoryTest, PolledEventsReachEveryListenerOnceInOrder)
{
    setDevices({{"A", true, true}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());
    // The first listener is added twice and a stranger is removed: neither may double an event nor
    // disturb those registered.
    RecordingListener first, second;
    f->addListener(&first);
    f->addListener(&second);
    f->addListener(&first);
    PlainListener stranger;
    f->removeListener(&stranger);

    f->pollInput(); // no input open: PortMidi is not even asked
    EXPECT_EQ(fakeValue(&FakePortMidi::readCount), 0);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(f->openInput(0));
    testing::internal::GetCapturedStdout();
    // Queued after the open and fetched by a single poll, which has to deliver all three in order
    // to both listeners before it returns.
    queueInput(0, {0x407F90, 0x403C90, 0x7F3C80});
    f->pollInput();
    EXPECT_EQ(first.events(), shorts({0x407F90, 0x403C90, 0x7F3C80}));
    EXPECT_EQ(second.events(), shorts({0x407F90, 0x403C90, 0x7F3C80}));

    // Removed listeners hear nothing more; blocks go to the rest.
    f->removeListener(&first);
    const uint8_t sysex[] = {'x', 'y'};
    f->dispatchDataBlock(sysex, sizeof sysex);
    // Still the three short messages, so the block did not reach the removed listener.
    EXPECT_EQ(first.events().size(), 3u);
    EXPECT_EQ(second.events().back(), "block xy");
}

TEST_F(MIDIDeviceFactoryTest, ItsThreadReadsTheInputWhenAskedAndOnlyThen)
{
    setDevices({{"A", true, true}, {"B", true, false}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());
    class EndingListener : public RecordingListener {
    public:
        void inputEnded() override { record("ended"); }
    } listener;
    f->addListener(&listener);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f->openInput(0));
    queueInput(0, {0x407F90});
    // Not asked: nothing reads it until a poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(listener.events().empty());

    // Lasts beyond the current stream: the input opened further down is read by the thread without
    // asking again.
    f->readInputOnThread();
    // Waits up to 30 seconds (3000 times 10 ms) for n events, as the thread delivers in its own
    // time.
    auto heard = [&](size_t n) {
        for (int i = 0; i < 3000 && listener.events().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return listener.events().size() >= n;
    };
    EXPECT_TRUE(heard(1)) << "the thread reads the open input";
    // A poll leaves that input to the thread; one opened later is read as well.
    queueInput(0, {0x403C90});
    f->pollInput();
    EXPECT_TRUE(heard(2));
    ASSERT_TRUE(f->openInput(1));
    testing::internal::GetCapturedStdout();
    queueInput(1, {0x7F3C80});
    // Four entries: two messages from A, "ended" when opening B replaced A, then the message from
    // B. Closing B adds the fifth.
    EXPECT_TRUE(heard(4));
    // Each input read that is replaced or closed ends after its last message.
    f->closeInput();
    EXPECT_TRUE(heard(5));
    std::vector<std::string> want = shorts({0x407F90, 0x403C90});
    want.push_back("ended");
    want.push_back(shorts({0x7F3C80}).front());
    want.push_back("ended");
    EXPECT_EQ(listener.events(), want);
    f->removeListener(&listener);
}

// Two instruments, each with the input its own editor chose: the thread reads both, and
// each hears its own device alone; one that moves to the other device hears the end of
// its old one first, and one forgotten hears nothing more.
TEST_F(MIDIDeviceFactoryTest, ItsThreadReadsEachSeparateInputForItsOwnListenersAlone)
{
    setDevices({{"A", true, false}, {"B", true, false}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());
    class EndingListener : public RecordingListener {
    public:
        void inputEnded() override { record("ended"); }
    } first, second, everyone;
    // Registered for the service's single input, which stays closed in this test, so messages of
    // the separate inputs must pass it by.
    f->addListener(&everyone);
    f->readInputOnThread();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f->openDeviceInput(0, &first));
    ASSERT_TRUE(f->openDeviceInput(1, &second));
    queueInput(0, {0x407F90});
    queueInput(1, {0x403C90});
    const auto heard = [](RecordingListener& l, size_t n) {
        return eventually([&] { return l.events().size() >= n; });
    };
    ASSERT_TRUE(heard(first, 1));
    ASSERT_TRUE(heard(second, 1));
    // A poll from an audio thread leaves them to the service's thread.
    queueInput(0, {0x7F3C80});
    f->pollInput();
    ASSERT_TRUE(heard(first, 2));

    // The first moves to B, which the second keeps.
    f->closeDeviceInput(0, &first);
    ASSERT_TRUE(f->openDeviceInput(1, &first));
    testing::internal::GetCapturedStdout();
    // Both listeners now share device 1 and each must get this message. For the first it is entry
    // 4, after two messages and the "ended" of device 0; for the second it is entry 2, with no
    // "ended", since its input stayed open throughout.
    queueInput(1, {0x404190});
    ASSERT_TRUE(heard(first, 4));
    ASSERT_TRUE(heard(second, 2));
    std::vector<std::string> want = shorts({0x407F90, 0x7F3C80});
    want.push_back("ended");
    want.push_back(shorts({0x404190}).front());
    EXPECT_EQ(first.events(), want);
    EXPECT_EQ(second.events(), shorts({0x403C90, 0x404190}));

    // Called without a device number, unlike closeDeviceInput; afterwards neither listener may
    // hear device 1, though input is queued there.
    f->forgetListener(&first);
    f->forgetListener(&second);
    queueInput(1, {0x7F4180});
    ASSERT_TRUE(f->openDeviceInput(0, &everyone));
    queueInput(0, {0x401090});
    // Hearing device 0 shows the thread is still reading, which gives meaning to the unchanged
    // counts checked next.
    ASSERT_TRUE(heard(everyone, 1));
    EXPECT_EQ(first.events().size(), 4u);
    EXPECT_EQ(second.events().size(), 2u);
    // The service's single input reached none of them.
    EXPECT_EQ(everyone.events(), shorts({0x401090}));
    f->closeDeviceInput(0, &everyone);
    f->removeListener(&everyone);
}

// A listener that blocks inside the fan-out, holding the listener lock, until opened.
class BlockingListener : public RecordingListener {
public:
    void receiveShortMessage(uint32_t message) override
    {
        // Recorded before blocking, and the recording lock is released again, so events() can be
        // read while this call is stuck.
        RecordingListener::receiveShortMessage(message);
        if (message != kBlock)
            return;
        // Uses a mutex of its own: waiting with the recording lock held would block every reader
        // of the events.
        std::unique_lock<std::mutex> lock(m_gateMutex);
        m_blocked = true;
        m_gate.notify_all();
        m_gate.wait(lock, [&] { return m_open; });
    }
    bool waitBlocked()
    {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        return m_gate.wait_for(lock, std::chrono::seconds(30), [&] { return m_blocked; });
    }
    // The gate stays open from here on, so a later kBlock passes without waiting and a second call
    // does no harm.
    void open()
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_open = true;
        m_gate.notify_all();
    }
    // Differs from the messages queued in the test, so only the dispatched one blocks; it is
    // recorded as "short 57005".
    static constexpr uint32_t kBlock = 0xDEAD;

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_blocked = false;
    bool m_open = false;
};

// Runs fn on a thread and tells whether it returned within a few seconds. When it did
// not, release is called so that the thread can finish and be joined.
bool returnsPromptly(const std::function<void()>& fn, const std::function<void()>& release)
{
    std::atomic<bool> returned{false};
    std::thread t([&] {
        fn();
        returned = true;
    });
    // The limit is generous, so a slow machine does not fail the test; a call that truly waits
    // would not return until release.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken before release is called: afterwards fn returns as well, and reading the flag then
    // would report a blocked call as prompt.
    const bool prompt = returned;
    if (!prompt)
        release();
    t.join();
    return prompt;
}

TEST_F(MIDIDeviceFactoryTest, PollNeverWaitsAndKeepsUndeliveredEvents)
{
    setDevices({{"A", true, true}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f->openInput(0));
    testing::internal::GetCapturedStdout();
    BlockingListener listener;
    f->addListener(&listener);
    queueInput(0, {1, 2, 3});

    // Another thread's fan-out holds the listener lock.
    std::thread dispatcher([&] { f->dispatchShortMessage(BlockingListener::kBlock); });
    ASSERT_TRUE(listener.waitBlocked());
    // Events 1, 2 and 3 are queued, but the dispatcher sits inside a listener with the lock held.
    // The poll has to come back without delivering them and without losing them.
    EXPECT_TRUE(returnsPromptly([&] { f->pollInput(); }, [&] { listener.open(); }));
    listener.open();
    dispatcher.join();
    EXPECT_EQ(listener.events(), shorts({BlockingListener::kBlock}));

    // The kept events come first, before anything PortMidi has read since.
    queueInput(0, {4});
    // Two polls, because it is left open whether one of them delivers both the kept events and the
    // new 4; the order over both is what counts.
    f->pollInput();
    f->pollInput();
    EXPECT_EQ(listener.events(), shorts({BlockingListener::kBlock, 1, 2, 3, 4}));

    // A stream being replaced on another thread makes the poll skip, not wait.
    setHoldClose(true);
    std::thread closer([&] { f->closeInput(); });
    ASSERT_TRUE(waitCloseHeld());
    // Taken while the close is held, so an equal count afterwards shows that the poll did not
    // touch the stream being closed.
    const int readsBefore = fakeValue(&FakePortMidi::readCount);
    EXPECT_TRUE(returnsPromptly([&] { f->pollInput(); }, [&] { setHoldClose(false); }));
    // Has to come before the join, since the closing thread waits for it inside fakeClose.
    setHoldClose(false);
    closer.join();
    EXPECT_EQ(fakeValue(&FakePortMidi::readCount), readsBefore);
    f->removeListener(&listener);
}

TEST_F(MIDIDeviceFactoryTest, RescanClosesStreamsAndForgetsVanishedDevices)
{
    setDevices({{"A", true, true}, {"B", true, true}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f->openInput(0));
    ASSERT_TRUE(f->openOutput(1));
    testing::internal::GetCapturedStdout();

    // "A" is unplugged; "B" moves to number 0.
    setDevices({{"B", true, true}});
    // Has to stop PortMidi and start it again, as the fake renews its table only then. The open
    // streams go with it: number 0 meant "A" before and means "B" now.
    ASSERT_TRUE(f->rescanDevices());
    EXPECT_EQ(f->inputDevices(), (DeviceList{{"B", 0}}));
    EXPECT_EQ(f->outputDevices(), (DeviceList{{"B", 0}}));
    int64_t number = -1;
    std::string name;
    EXPECT_FALSE(f->getOpenedInput(number, name));
    EXPECT_FALSE(f->getOpenedOutput(number, name));
    // Both streams were closed before PortMidi stopped.
    EXPECT_EQ(fakeValue(&FakePortMidi::closeCount), 2);
    EXPECT_EQ(fakeValue(&FakePortMidi::terminateCount), 1);
    EXPECT_TRUE(fake().streams.empty());

    // When PortMidi cannot start again, no stale entry survives.
    fake().failInitialize = true;
    // Unlike a failed enumeration, which keeps the old lists, a failed rescan empties them,
    // because the numbers belong to a table that is gone.
    EXPECT_FALSE(f->rescanDevices());
    EXPECT_TRUE(f->inputDevices().empty());
}

TEST_F(MIDIDeviceFactoryTest, PollingRacesOpeningAndClosingCleanly)
{
    setDevices({{"A", true, true}, {"B", true, false}});
    fake().endlessInput = true;
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());
    // Stays registered throughout, so polls have someone to deliver to while the other listener
    // comes and goes.
    RecordingListener steady;
    f->addListener(&steady);

    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    // Opening an input prints a line, and the loop below opens thousands of times.
    testing::internal::CaptureStdout();
    std::thread churn([&] {
        // Added and removed within each round, so a poll must not call it once removeListener has
        // returned: it is destroyed when this thread ends.
        PlainListener passing;
        for (int i = 0; !stop; ++i) {
            f->openInput(i % 2);
            f->addListener(&passing);
            f->closeInput();
            f->removeListener(&passing);
            ++cycles;
        }
    });
    // The polls overlap the churn for as long as it takes both to do their share.
    for (int i = 0; i < 10000 || cycles < 2000; ++i)
        f->pollInput();
    // Read between rounds, so the thread finishes its round with the input closed and the listener
    // removed. That is why no stream may be left at the end.
    stop = true;
    churn.join();
    testing::internal::GetCapturedStdout();
    f->removeListener(&steady);
    EXPECT_TRUE(fake().streams.empty());
}

TEST_F(MIDIDeviceFactoryTest, NoticesReachEachRegisteredListenerOnce)
{
    // No devices are set up or listed: the notices work without them.
    Factory* f = start();
    RecordingListener selection;
    PlainListener plain;
    f->addDeviceSelectionListener(&selection);
    f->addDeviceSelectionListener(&selection);
    f->addDeviceSelectionListener(&plain);
    f->notifyFirstSelectionNotice();
    f->notifySecondSelectionNotice();
    // One removal undoes two additions, since a repeated addition does not count; the notice after
    // it must not be recorded.
    f->removeDeviceSelectionListener(&selection);
    f->notifyFirstSelectionNotice();
    EXPECT_EQ(selection.events(), (std::vector<std::string>{"first", "second"}));

    RecordingFactoryListener menus, other;
    f->addFactoryListener(&menus);
    f->addFactoryListener(&menus);
    f->addFactoryListener(&other);
    // Removed before any notice is sent, so its list has to stay empty while the one added twice
    // hears each notice once.
    f->removeFactoryListener(&other);
    f->notifyFirstFactoryNotice();
    f->notifySecondFactoryNotice();
    f->notifyThirdFactoryNotice();
    f->notifyFourthFactoryNotice();
    EXPECT_EQ(menus.events, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(other.events.empty());
}

TEST_F(MIDIDeviceFactoryTest, QueuedOutputIsCopiedAndDropped)
{
    setDevices({{"A", true, true}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f->openOutput(0));
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 50; ++i) {
        // The caller's block is gone right after the call: the factory keeps a copy.
        auto* bytes = new uint8_t[3]{0xF0, static_cast<uint8_t>(i), 0xF7};
        // The middle byte differs from round to round, and the block is deleted as soon as the
        // push returns, so a kept pointer would refer to freed memory.
        ExternalMIDIData block{ExternalMIDIData::kLayoutTag, 0, ExternalMIDIData::kDataBlock, 0, 3, 0, bytes, 0};
        f->pushToFirstOpened(block);
        delete[] bytes;
        const ExternalMIDIData note{ExternalMIDIData::kLayoutTag, 0, ExternalMIDIData::kShortMessage, 0, 4, 0,
                                    nullptr, 0x407F90};
        f->pushToFirstOpened(note);
    }
    // All 100 requests, two in each of the 50 rounds, were accepted.
    EXPECT_EQ(f->refusedRequestCount(), 0u);
    // Nothing reaches PortMidi's output: only the open and, at die, the close.
    stop();
    EXPECT_EQ(fakeValue(&FakePortMidi::closeCount), 1);
}

TEST_F(MIDIDeviceFactoryTest, DieStopsPortMidiBeforeReturningAndANewFactoryStartsAtOnce)
{
    setDevices({{"A", true, true}});
    Factory* f = start();
    ASSERT_TRUE(f->enumerateDevices());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f->openOutput(0));
    testing::internal::GetCapturedStdout();

    // The dying thread waits inside closing the output; data queued now is refused.
    setHoldClose(true);
    std::atomic<int32_t> done{-1};
    {
        std::lock_guard<std::mutex> lock(fake().mutex);
        fake().completion = &done;
    }
    // On a thread of its own, because die() does not return while the close is held and this test
    // has to act in the meantime.
    std::thread stopper([&] { f->die(&done); });
    ASSERT_TRUE(waitCloseHeld());
    const ExternalMIDIData note{ExternalMIDIData::kLayoutTag, 0, ExternalMIDIData::kShortMessage, 0, 4, 0,
                                nullptr, 0x90};
    f->pushToFirstOpened(note);
    // The refused request leaves one error line in the log and does not block the caller or end
    // the program.
    EXPECT_EQ(m_log.count("E:"), 1);
    EXPECT_EQ(m_log.count("WorkerThread::addToRequestQueue when dying???"), 1);
    // die() has changed the word from -1 to 0, and it stays there while the close is held.
    EXPECT_EQ(done.load(), 0);
    setHoldClose(false);
    stopper.join();
    {
        std::lock_guard<std::mutex> lock(fake().mutex);
        // The word is a local of this test, and the second factory stops PortMidi in TearDown,
        // after it is gone; a pointer left here would then be read.
        fake().completion = nullptr;
    }
    // Does by hand what stop() does after die(), since die() was called directly.
    Factory::forget();
    m_factory = nullptr;
    ++m_stopped;

    EXPECT_EQ(done.load(), 1);
    // PortMidi stopped once, before die() was let go.
    EXPECT_EQ(fakeValue(&FakePortMidi::terminateCount), 1);
    // Still 0 when PortMidi stopped, so the 1 that lets the caller go on came later.
    EXPECT_EQ(fakeValue(&FakePortMidi::completionAtTerminate), 0);
    const int doneLine = m_log.indexOf("WorkerThread::Entry die set done!");
    ASSERT_GE(doneLine, 0);
    // The three lines must appear in this order: die() entered, the thread reports done, die()
    // leaves.
    EXPECT_LT(m_log.indexOf("MIDIDevice::Factory()::die() in"), doneLine);
    EXPECT_LT(doneLine, m_log.indexOf("MIDIDevice::Factory()::die() out"));

    // The next library start gets a fresh factory whose PortMidi starts at once.
    Factory* again = start();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->enumerateDevices());
    EXPECT_EQ(again->outputDevices(), (DeviceList{{"A", 0}}));
    // One initialise for each of the two factories: the second starts PortMidi afresh and does not
    // lean on the first.
    EXPECT_EQ(fakeValue(&FakePortMidi::initializeCount), 2);
}

// Runs outside the fixture with no fake table set, so it creates and stops its factory itself.
// What it finds depends on the machine: the listing may fail or may name real devices, and both
// are accepted.
TEST(MIDIDeviceRealPortMidiTest, ListsAndStopsWithoutASequencer)
{
    tessiv::MIDIDevice::setPortMidiTable(nullptr);
    SharedLog log;
    Factory* f = Factory::instance();
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    // Opening is tried only when the listing worked and found no input, where it has to fail; with
    // real devices present the test leaves them alone.
    if (f->enumerateDevices() && f->inputDevices().empty()) {
        EXPECT_FALSE(f->openInput(0));
    }
    f->pollInput();
    testing::internal::GetCapturedStdout();
    std::atomic<int32_t> done{-1};
    f->die(&done);
    Factory::forget();
    EXPECT_EQ(done.load(), 1);
    // die() has returned by now, but the thread may still be on its way out, so the exit line is
    // waited for.
    EXPECT_TRUE(eventually([&] { return log.count("MIDIDevice::Factory()::onExit()") == 1; }));
}

} // namespace
