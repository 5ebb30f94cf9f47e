// The device manager, its enumeration, the device factories and hot-plug, over a
// scripted PortAudio and a scripted PortMidi.
#include <AudioDevice.h>
#include <DeviceFactory.h>
#include <DeviceManager.h>
#include <EngineManager.h>
#include <MIDIDeviceModule.h>
#include <MIDIPorts.h>
#include <PortAudioTable.h>

#include "ScriptedPortMidi.h"

#include <AllocationCounter.h>
#include <HeldStream.h>
#include <LogCapture.h>
#include <TestEnv.h>
#include <TVK/Log.h>

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

using namespace tessiv;

namespace {

// --- scripted PortAudio -----------------------------------------------------------------

struct FakePaDevice {
    std::string name;
    int ins = 2;
    int outs = 2;
    int apiType = paALSA;
    bool missing = false; // Pa_GetDeviceInfo answers null
};

// State behind the fake PortAudio functions below, which are plain function pointers and can carry
// none of their own. It outlives a test, so the fixture resets it.
struct ScriptedPortAudio {
    std::vector<FakePaDevice> devices;
    std::vector<PaDeviceInfo> infos;
    PaError initResult = paNoError;
    PaError terminateResult = paNoError;
    // Used by paCount when below zero; zero or a positive value leaves the length of infos as the
    // answer.
    int countOverride = 0; // a negative count when set
    bool initialised = false;
    int terminateCalls = 0;

    void reset(std::vector<FakePaDevice> list)
    {
        *this = ScriptedPortAudio();
        // The list must be in its final place first: each PaDeviceInfo keeps a bare pointer to a
        // name held in devices. Changing devices afterwards without rebuilding infos would leave
        // those pointers dangling.
        devices = std::move(list);
        for (const FakePaDevice& d : devices)
            infos.push_back(PaDeviceInfo{2, d.name.c_str(), d.apiType, d.ins, d.outs, 0.01, 0.02, 0.1, 0.2, 44100.0});
    }
};

ScriptedPortAudio& pa()
{
    static ScriptedPortAudio state;
    return state;
}

PaError paInit()
{
    pa().initialised = pa().initResult == paNoError;
    return pa().initResult;
}
PaError paTerminate()
{
    ++pa().terminateCalls;
    // Logged so that a test can compare the moment of termination with the manager's own lines.
    logInfo("fake Pa_Terminate");
    pa().initialised = false;
    return pa().terminateResult;
}
const char* paVersion() { return "PortAudio V19.6.0-fake"; }
const char* paErrorText(PaError code) { return code == paNotInitialized ? "PortAudio not initialized" : "fake error"; }
PaDeviceIndex paCount()
{
    if (!pa().initialised)
        return paNotInitialized; // as PortAudio answers after a failed start
    return pa().countOverride < 0 ? pa().countOverride : PaDeviceIndex(pa().infos.size());
}
const PaDeviceInfo* paInfo(PaDeviceIndex i)
{
    // A device marked missing still counts in paCount, so the enumeration meets an index within
    // the count that has no info behind it.
    if (i < 0 || size_t(i) >= pa().infos.size() || pa().devices[size_t(i)].missing)
        return nullptr;
    return &pa().infos[size_t(i)];
}
// Host API index i is the API of type id i.
const PaHostApiInfo* paApi(PaHostApiIndex i)
{
    // Built once and not changed again, so the returned pointers stay good. Because index and type
    // id agree, a FakePaDevice's apiType can go straight into PaDeviceInfo as its host API index:
    // paOSS, 7, finds the entry of type 7.
    static std::vector<PaHostApiInfo> apis = [] {
        std::vector<PaHostApiInfo> all;
        for (int type = 0; type < 20; ++type)
            all.push_back(PaHostApiInfo{1, PaHostApiTypeId(type), type == paALSA ? "ALSA" : "other", 0, 0, 0});
        return all;
    }();
    return i >= 0 && size_t(i) < apis.size() ? &apis[size_t(i)] : nullptr;
}

// Streams call back once, at their start, on the caller's thread: enough for a
// device to count as playing.
PaError paSupported(const PaStreamParameters*, const PaStreamParameters*, double) { return paFormatIsSupported; }
// Keeps what paStart needs to call back. paOpen allocates it and paClose deletes it, so a thread
// started for it has to end before the stream is closed.
struct FakeStream {
    PaStreamCallback* callback;
    void* user;
};
PaError paOpen(PaStream** stream, const PaStreamParameters*, const PaStreamParameters* output, double,
               unsigned long frames, PaStreamFlags, PaStreamCallback* callback, void* user)
{
    *stream = new FakeStream{callback, user};
    (void)output, (void)frames;
    return paNoError;
}
// A stream that calls back on a thread of its own, as a device does, and looks at
// each call: its allocations, whether it is inside the audio-thread scope (seen from
// the load query each call makes) and whether it got past a held log. The calls
// wait until `held` says a stuck writer holds the log's lock.
struct StreamThread {
    // Selects the mode of paStart and paLoad. The test sets it before the start and clears it at
    // its end, since the one object is shared by all tests in the process.
    bool on = false;
    std::thread thread;
    std::thread::id id;
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, held = false, done = false;
    int calls = 0, outsideScope = 0;
    uint64_t allocations = 0;

    void run(FakeStream* s)
    {
        // Made before the counter exists, so that this memory is not charged to the callbacks.
        static std::vector<float> plane(8192 * 2);
        static float* planes[2] = {plane.data(), plane.data() + 8192};
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set ahead of the first callback, because paLoad compares against it to tell this
            // thread's queries from others.
            id = std::this_thread::get_id();
            running = true;
        }
        changed.notify_all();
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return held; });
        }
        uint64_t counted = 0;
        {
            // The first call lets the start go on.
            test::AllocationCounter counter(true);
            for (int i = 0; i < 17; ++i)
                s->callback(nullptr, planes, 256, nullptr, 0, s->user);
            // Read while the counter is still in scope and stored afterwards, so the locking and
            // the notification below stay out of the count.
            counted = counter.count();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            allocations = counted;
            done = true;
        }
        changed.notify_all();
    }
};
StreamThread& streamThread()
{
    static StreamThread t;
    return t;
}

PaError paStart(PaStream* stream)
{
    auto* s = static_cast<FakeStream*>(stream);
    if (streamThread().on) {
        // The start returns at once, before a callback has come, so the caller has to wait for the
        // thread's first one.
        streamThread().thread = std::thread([s] { streamThread().run(s); });
        return paNoError;
    }
    static std::vector<float> plane(8192 * 2);
    static float* planes[2] = {plane.data(), plane.data() + 8192};
    // Zero frames: this counts as the first callback without asking for any audio. It runs before
    // paStart returns, so a caller that waits for it afterwards finds it done.
    s->callback(nullptr, planes, 0, nullptr, 0, s->user);
    return paNoError;
}
PaError paClose(PaStream* stream)
{
    delete static_cast<FakeStream*>(stream);
    return paNoError;
}
double paLoad(PaStream*)
{
    StreamThread& t = streamThread();
    // Queries from other threads are left out, so calls counts those made from inside the
    // callbacks.
    if (t.on && std::this_thread::get_id() == t.id) {
        ++t.calls;
        t.outsideScope += tvklog::onAudioThread() ? 0 : 1;
    }
    return 0.0;
}

// Filled by position, so the order has to follow PortAudioTable's fields.
const PortAudioTable kFakePa = {&paInit,  &paTerminate, &paVersion, &paErrorText, &paCount,
                                &paInfo,  &paApi,       &paSupported, &paOpen,    &paStart,
                                &paClose, nullptr,      &paLoad};


// --- scripted port table, for what the MIDI service never reports ----------------------

std::map<int32_t, MIDIPortRecord>& scriptedPorts()
{
    // An ordered map, so scriptedList gives ids in ascending order whatever the order of adding.
    // Its nodes stay put when other ports are added, which keeps pointers from scriptedFind good
    // until the port is erased or the map cleared.
    static std::map<int32_t, MIDIPortRecord> ports;
    return ports;
}

void scriptedList(std::vector<int32_t>& ids)
{
    for (const auto& [id, record] : scriptedPorts())
        ids.push_back(id);
}

const MIDIPortRecord* scriptedFind(int32_t id)
{
    const auto it = scriptedPorts().find(id);
    return it == scriptedPorts().end() ? nullptr : &it->second;
}

const MIDIPortSource kScriptedPorts = {&scriptedList, &scriptedFind};

void addScriptedPort(int32_t id, const std::string& name, bool input, const std::string& interfaceName = "")
{
    MIDIPortRecord record;
    record.name = name;
    record.interfaceName = interfaceName;
    record.isInput = input ? 1 : 0;
    record.isOutput = input ? 0 : 1;
    record.portId = id;
    record.present = true;
    scriptedPorts()[id] = record;
}

// --- engine requests, recorded in place of the manager ---------------------------------

struct RecordedEngineRequest {
    int32_t opcode;
    int32_t value;
    int32_t index;
    int32_t extra;
};

std::vector<RecordedEngineRequest>& recordedRequests()
{
    static std::vector<RecordedEngineRequest> requests;
    return requests;
}

int32_t recordRequest(int32_t opcode, void*, void*, int32_t value, int32_t index, int32_t extra, float)
{
    // The pointers and the float are dropped; the four integers are what the hot-plug tests
    // compare.
    recordedRequests().push_back({opcode, value, index, extra});
    return 0;
}

std::vector<RecordedEngineRequest> takeRecordedEngineRequests()
{
    std::vector<RecordedEngineRequest> taken;
    // The swap empties the shared list, so a call returns what came since the last one, and a call
    // whose result is discarded works as a clear.
    taken.swap(recordedRequests());
    return taken;
}

// --- helpers ----------------------------------------------------------------------------

std::vector<std::string> factoryNamesOf(BaseFactory& factory)
{
    std::vector<std::string> names;
    for (const DeviceName& name : factory.getDeviceNames())
        names.push_back(name.factoryName);
    return names;
}

std::vector<int32_t> audioList(AudioDeviceFactory& factory)
{
    std::vector<int32_t> ids;
    factory.listDevices(ids);
    return ids;
}

std::vector<int32_t> midiList(MIDIDeviceFactory& factory, int32_t direction)
{
    std::vector<int32_t> ids;
    factory.listDevices(ids, direction);
    return ids;
}

// Two channels are given for a direction the device has; the members left out keep their defaults,
// ALSA and not missing.
FakePaDevice duplex(const std::string& name) { return {name, 2, 2}; }
FakePaDevice output(const std::string& name) { return {name, 0, 2}; }
FakePaDevice input(const std::string& name) { return {name, 2, 0}; }

// Runs each test against the scripted libraries with fresh singletons. A test usually calls start,
// opens a device through the factories or the manager, and then checks the manager's records and
// the captured log.
class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pa().reset({});
        pm().reset({});
        scriptedPorts().clear();
        takeRecordedEngineRequests();
        setEngineRequestHook(&recordRequest);
        setPortAudioTable(&kFakePa);
        MIDIDevice::setPortMidiTable(&kFakePm);
        instance.init();
    }

    void TearDown() override
    {
        // The factories and the manager go while the fake tables are still installed, because
        // closing the manager ends PortAudio through the table. Some tests have destroyed the
        // manager themselves by now, so these calls must also cope with singletons that are
        // already gone.
        Factory::destroy();
        MIDIDeviceFactory::destroy();
        DeviceManager::destroy();
        releaseMIDIPorts();
        setMIDIPortSource(nullptr);
        MIDIDevice::setPortMidiTable(nullptr);
        setPortAudioTable(nullptr);
        setEngineRequestHook(nullptr);
    }

    // The start-up of the standalone: enumerate, register the instance, build the registry.
    DeviceManager& start(std::vector<FakePaDevice> audio, std::vector<FakePmPort> midi = {})
    {
        // Replaces anything scripted for PortAudio earlier, so failing results have to be set
        // after this call.
        pa().reset(std::move(audio));
        // Without MIDI ports no MIDI service starts, so no thread of its own logs.
        if (midi.empty())
            setMIDIPortSource(&kScriptedPorts);
        // Ports in scriptedPorts are not cleared here. A test may add them first and call start
        // with an empty MIDI list to have them enumerated.
        pm().reset(std::move(midi));
        DeviceManager* manager = DeviceManager::instance();
        manager->initialiseDevices();
        manager->registerInstance(&instance);
        return *manager;
    }

    AudioDevice* createAudio(int32_t index)
    {
        AudioDeviceFactory* audio = Factory::instance()->getAudioDeviceFactory();
        // A null from the factory passes through the cast as null. A device that the test does not
        // delete is left to the manager, which deletes the one it still holds when it closes.
        return dynamic_cast<AudioDevice*>(audio->createDeviceAt(&instance, index));
    }

    // A device allocated, created and acquired as the audio device request does.
    AudioDevice* openAudio(int32_t index)
    {
        AudioDevice* device = createAudio(index);
        if (device != nullptr) {
            device->init(&instance, instance.getDSPInfo());
            device->acquire();
        }
        return device;
    }

    // Lines at that level ('I', 'W', 'E') whose text is exactly the given one.
    int logged(char level, const std::string& text) const
    {
        const std::vector<std::string> lines = log.lines();
        const std::vector<std::string> messages = log.messages();
        int n = 0;
        // The two lists are taken one after the other, so one may be longer if another thread
        // logged in between; the shorter one sets the end. A line's first character is its level,
        // and the message is compared whole.
        for (size_t i = 0; i < lines.size() && i < messages.size(); ++i)
            n += !lines[i].empty() && lines[i][0] == level && messages[i] == text ? 1 : 0;
        return n;
    }

    std::vector<std::string> messagesFrom(int first) const
    {
        const std::vector<std::string> all = log.messages();
        // Clamped so that a start past the end gives an empty list instead of an iterator out of
        // range. Callers take first from the number of lines before an action: with 40 lines so
        // far, the result begins at index 40, the first new message.
        return std::vector<std::string>(all.begin() + std::min<size_t>(size_t(first), all.size()), all.end());
    }

    // Declared before instance and so destroyed after it, which keeps the capture in place while
    // the instance is torn down.
    test::LogCapture log;
    Instance instance;
};

} // namespace

// --- enumeration ------------------------------------------------------------------------

TEST_F(DevicesTest, AudioEnumerationAcceptsNamesAndRejects)
{
    // Seven devices, each with a different outcome. Refused ones keep their place in the table, so
    // a record's index stays the same as PortAudio's device index.
    FakePaDevice oss = duplex("S");
    oss.apiType = paOSS;
    FakePaDevice missing = duplex("X");
    missing.missing = true;
    DeviceManager& manager = start({duplex("D"), input("I"), output("O"), {"N", 0, 0}, {"M", 2, 1}, oss, missing});

    ASSERT_EQ(manager.getAudioDeviceCount(), 7);
    struct Expect {
        const char* name;
        int kind, paIn, paOut;
        bool available, valid, usable;
    };
    // D has both directions and is kind 2 with index 0 on both sides; O, output only, is kind 1
    // with -1 for its input. M has two inputs but a single output, so it keeps its indexes yet is
    // not valid. The last two end up without a name: the OSS device still counts as available, the
    // missing one does not.
    const Expect table[] = {
        {"D", 2, 0, 0, true, true, true},         {"I", 0, 1, -1, true, true, false},
        {"O", 1, -1, 2, true, true, true},        {"N(BAD)", 0, -1, -1, true, true, false},
        {"M", 2, 4, 4, true, false, false},       {"", 0, -1, -1, true, false, false},
        {"", 0, -1, -1, false, false, false},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const AudioDeviceRecord* r = manager.getAudioDeviceRecord(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->name, table[i].name);
        EXPECT_EQ(r->kind, table[i].kind);
        EXPECT_EQ(r->paInputDevice, table[i].paIn);
        EXPECT_EQ(r->paOutputDevice, table[i].paOut);
        EXPECT_EQ(r->available, table[i].available);
        EXPECT_EQ(r->valid, table[i].valid);
        EXPECT_EQ(r->usableForOutput, table[i].usable);
    }
    const AudioDeviceRecord* d = manager.getAudioDeviceRecord(0);
    EXPECT_EQ(d->hostApiName, "ALSA");
    EXPECT_EQ(d->hostApiType, kHostApiALSA);
    EXPECT_EQ(d->paName, "D");
    // reset fills in 0.01 and 0.02 as the low latencies and 0.1 and 0.2 as the high ones, so 0.2
    // shows that the high output value was taken and not a neighbour.
    EXPECT_EQ(d->defaultHighOutputLatency, 0.2);
    EXPECT_EQ(d->defaultSampleRate, 44100.0);
    // The record's own name gains the suffix, while paName keeps the text PortAudio gave.
    EXPECT_EQ(manager.getAudioDeviceRecord(3)->paName, "N");

    EXPECT_EQ(logged('E', "This device is way screwed up!"), 1);
    EXPECT_EQ(logged('I', "mono output device, do not use!"), 1);
    EXPECT_EQ(logged('E', "Dev:5 unsupported host API(7) skipping"), 1);
    EXPECT_EQ(logged('E', "Dev:6 pointer is null! skipping device"), 1);
    EXPECT_EQ(logged('I', "Using PortAudio V19.6.0-fake"), 1);
    EXPECT_EQ(logged('I', "Found 7 :"), 1);
    EXPECT_EQ(log.count("Name = D Max Inputs   = 2, Max Outputs = 2"), 1);
    // D, I, O, N and M are on ALSA; the OSS device and the one without info add no such line.
    EXPECT_EQ(logged('I', "API  = ALSA"), 5);
    EXPECT_EQ(logged('I', std::string(79, '-')), 7 + 5 + 3);

    // Only the usable ones get a factory name.
    Factory* registry = Factory::instance();
    // The number counts within a kind, so O is AudioOutput_0 although its device index is 2.
    EXPECT_EQ(factoryNamesOf(*registry->getAudioDeviceFactory()),
              (std::vector<std::string>{"AudioDuplex_0", "AudioOutput_0"}));
}

TEST(DeviceHostApi, Kinds)
{
    // Pairs of PortAudio type id and expected kind, with -1 for a type that is not supported.
    // ALSA, type 8, gives kind 5; OSS, type 7, gives -1, in step with the enumeration, which skips
    // such a device.
    const std::pair<int, int> table[] = {{2, 0}, {1, 1}, {3, 2}, {5, 3}, {13, 4}, {8, 5}, {16, 6}, {12, 7},
                                         {0, -1}, {4, -1}, {7, -1}, {14, -1}, {17, -1}, {-1, -1}};
    for (const auto& [type, kind] : table)
        EXPECT_EQ(hostApiKindOf(type), kind) << type;
}

// PortAudio fails in two ways: first at initialisation, then by answering a negative device count.
// Either leaves an empty audio table, and in the first case the MIDI ports are enumerated all the
// same. The steps of start are written out because its reset would wipe the scripted failure.
TEST_F(DevicesTest, PortAudioFailuresLeaveNoAudioButMidiStill)
{
    pa().reset({duplex("D")});
    pa().initResult = paInternalError;
    pm().reset({{"Keys", true}});
    DeviceManager* manager = DeviceManager::instance();
    manager->initialiseDevices();
    EXPECT_EQ(manager->getAudioDeviceCount(), 0);
    EXPECT_TRUE(manager->getAudioDeviceRecords().empty());
    EXPECT_EQ(logged('E', "Pa_Initialize Error number: -9986 Error message: fake error"), 1);
    // The Passed line is logged even after an error, behind the error line.
    EXPECT_LT(log.indexOf("Pa_Initialize Error"), log.indexOf("Passed Pa_Initialize()"));
    ASSERT_NE(manager->findMidiDevice(0), nullptr);
    EXPECT_EQ(manager->findMidiDevice(0)->name, "Keys(in)");
    DeviceManager::destroy();
    EXPECT_EQ(pa().terminateCalls, 0); // never started, so never ended

    pa().reset({duplex("D")});
    // Set by hand because enumerateAudioDevices is called without the initialisation step.
    // Otherwise paCount would answer paNotInitialized, and the scripted -9999 would not be
    // reached.
    pa().initialised = true;
    pa().countOverride = -9999;
    manager = DeviceManager::instance();
    EXPECT_EQ(manager->enumerateAudioDevices(), 0);
    EXPECT_EQ(logged('E', "ERROR: Pa_CountDevices returned -9999"), 1);
    EXPECT_EQ(logged('E', "An error occured while using the portaudio stream"), 2); // after each failure
    EXPECT_EQ(logged('E', "Error number: -9999 Error message: fake error"), 1);
    EXPECT_TRUE(manager->getAudioDeviceRecords().empty());
}

// A repeated name gets a number, counted separately for inputs and outputs. The three inputs N
// become N, N_1 and N_2, while the output with id 2 keeps the plain N. The direction suffix goes
// on last, so baseName for id 3 is N_2 without it.
TEST_F(DevicesTest, MidiEnumerationNamesPerDirection)
{
    setMIDIPortSource(&kScriptedPorts);
    addScriptedPort(0, "N", true);
    addScriptedPort(1, "N", true);
    addScriptedPort(2, "N", false);
    addScriptedPort(3, "N", true);
    DeviceManager& manager = start({});
    const std::pair<int, const char*> table[] = {{0, "N(in)"}, {1, "N_1(in)"}, {2, "N(out)"}, {3, "N_2(in)"}};
    for (const auto& [id, name] : table) {
        ASSERT_NE(manager.findMidiDevice(id), nullptr) << id;
        EXPECT_EQ(manager.findMidiDevice(id)->name, name);
    }
    EXPECT_EQ(manager.findMidiDevice(2)->kind, 1);
    EXPECT_EQ(manager.findMidiDevice(3)->baseName, "N_2");
    EXPECT_EQ(logged('I', "MIDI_1 interf:** N_1(in)"), 1);

    // No ports: the heading and a dash line, nothing else.
    DeviceManager::destroy();
    scriptedPorts().clear();
    // The new manager does nothing but this one enumeration, so the lines from here on are all its
    // own.
    const int before = int(log.lines().size());
    DeviceManager::instance()->enumerateMidiDevices();
    EXPECT_EQ(messagesFrom(before),
              (std::vector<std::string>{"Now enumerating MIDI Devices...", std::string(79, '-')}));
}

// --- factories ----------------------------------------------------------------------------

TEST_F(DevicesTest, AudioNamesAndListOrder)
{
    start({duplex("a"), output("b"), duplex("c"), output("d"), duplex("e")});
    AudioDeviceFactory& audio = *Factory::instance()->getAudioDeviceFactory();
    EXPECT_EQ(factoryNamesOf(audio), (std::vector<std::string>{"AudioDuplex_0", "AudioDuplex_1", "AudioDuplex_2",
                                                                "AudioOutput_0", "AudioOutput_1"}));
    // Indexes follow the sorted factory names, not the device order: duplex a, c and e are 0, 2
    // and 4, then outputs b and d are 1 and 3.
    EXPECT_EQ(audioList(audio), (std::vector<int32_t>{0, 2, 4, 1, 3}));
    DeviceName found;
    ASSERT_TRUE(Factory::instance()->findDevice("AudioOutput_1", found));
    EXPECT_EQ(found.deviceName, "d");
    EXPECT_FALSE(Factory::instance()->findDevice("AudioOutput_2", found));

    // Both singletons are rebuilt over the new list, so numbering starts from zero again.
    Factory::destroy();
    DeviceManager::destroy();
    start(std::vector<FakePaDevice>(12, duplex("x")));
    const std::vector<std::string> names = factoryNamesOf(*Factory::instance()->getAudioDeviceFactory());
    ASSERT_EQ(names.size(), 12u);
    // Names sort as text, so with twelve devices AudioDuplex_10 and AudioDuplex_11 come between
    // AudioDuplex_1 and AudioDuplex_2. The index list further down keeps that same order.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"AudioDuplex_0", "AudioDuplex_1", "AudioDuplex_10", "AudioDuplex_11",
                                        "AudioDuplex_2"}));
    EXPECT_EQ(names.back(), "AudioDuplex_9");
    EXPECT_EQ(audioList(*Factory::instance()->getAudioDeviceFactory()),
              (std::vector<int32_t>{0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Direction 0 asks for inputs, 1 for outputs and 2 for both; 3 gives an empty list. With both, the
// output comes first because its factory name starts with MIDI in capitals, which sort before the
// lower-case letters of MidiInput, hence 1, 0, 2.
TEST_F(DevicesTest, MidiNamesAndLists)
{
    start({}, {{"A", true}, {"B", false}, {"C", true}});
    MIDIDeviceFactory& midi = *MIDIDeviceFactory::instance();
    EXPECT_EQ(factoryNamesOf(midi), (std::vector<std::string>{"MIDIOuput_0", "MidiInput_0", "MidiInput_1"}));
    EXPECT_EQ(midiList(midi, 0), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(midiList(midi, 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(midiList(midi, 2), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_TRUE(midiList(midi, 3).empty());
    DeviceName found;
    ASSERT_TRUE(Factory::instance()->findDevice("MidiInput_1", found));
    EXPECT_EQ(found.deviceName, "C(in)");
}

// An interface name of "virtual" puts a port in a series of its own, whatever its direction: V is
// an input and W an output, yet they are MidiVirtual_0 and MidiVirtual_1. The outputs O1 and O2
// are numbered apart from them.
TEST_F(DevicesTest, VirtualMidiPortsAndLaterOutputs)
{
    setMIDIPortSource(&kScriptedPorts);
    addScriptedPort(0, "V", true, "virtual");
    addScriptedPort(1, "W", false, "virtual");
    addScriptedPort(2, "O1", false);
    addScriptedPort(3, "O2", false);
    DeviceManager& manager = start({});
    MIDIDeviceFactory& midi = *MIDIDeviceFactory::instance();
    EXPECT_EQ(factoryNamesOf(midi), (std::vector<std::string>{"MIDIOuput_0", "MIDIOuput_1", "MidiVirtual_0",
                                                               "MidiVirtual_1"}));

    addScriptedPort(4, "O3", false);
    manager.handleMidiDeviceAdded(4);
    ASSERT_EQ(midi.getDeviceNames().size(), 5u);
    // O3 is the third plain output, so its number is 2. Its name sorts behind the two earlier
    // outputs and ahead of the virtual ports, which makes its position 2 as well.
    EXPECT_EQ(midi.getDeviceNames()[2].factoryName, "MIDIOutput_2");
    EXPECT_EQ(midi.getDeviceNames()[2].deviceName, "O3(out)");
}

namespace {

// Lists one name that the audio factory lists too.
class TakeOverFactory : public BaseFactory {
public:
    std::vector<DeviceName> getDeviceNames() override { return {{"AudioDuplex_0", "elsewhere"}}; }
    Module* createDevice(Instance*, const std::string& name) override
    {
        // Keeps the names asked for and makes nothing, so the test can see that a request came
        // here and not to the audio factory.
        asked.push_back(name);
        return nullptr;
    }
    void clear() override {}
    std::vector<std::string> asked;
};

} // namespace

// The factory registered last wins a name that two of them list. Its null is the final answer:
// createDevice does not go back to the audio factory. Removing the later factory does not hand the
// name back either, so AudioDuplex_0 is then unknown although D is still enumerated.
TEST_F(DevicesTest, LaterFactoryTakesOverAName)
{
    start({duplex("D")});
    Factory* registry = Factory::instance();
    auto* other = new TakeOverFactory();
    registry->registerFactory(other);
    DeviceName found;
    ASSERT_TRUE(registry->findDevice("AudioDuplex_0", found));
    EXPECT_EQ(found.deviceName, "elsewhere");
    EXPECT_EQ(registry->createDevice(&instance, "AudioDuplex_0"), nullptr);
    EXPECT_EQ(other->asked, (std::vector<std::string>{"AudioDuplex_0"}));
    // The base answers null by device name; the name is no longer the audio factory's.
    EXPECT_EQ(registry->createDeviceByDeviceName(&instance, "elsewhere"), nullptr);
    EXPECT_EQ(registry->createDeviceByDeviceName(&instance, "D"), nullptr);
    EXPECT_EQ(registry->createDevice(&instance, "nosuch"), nullptr);
    registry->removeFactory(other);
    EXPECT_FALSE(registry->findDevice("AudioDuplex_0", found));
}

// --- creation -----------------------------------------------------------------------------

TEST_F(DevicesTest, AudioCreationRules)
{
    DeviceManager& manager = start({duplex("D"), input("I"), output("O")});
    AudioDeviceFactory& audio = *Factory::instance()->getAudioDeviceFactory();

    // No name for the input-only record: null, and nothing allocated on the way.
    EXPECT_EQ(audio.createDeviceAt(&instance, 1), nullptr);
    EXPECT_FALSE(manager.allocateAudioDevice(&instance, 1)); // no outputs

    auto* device = dynamic_cast<AudioDevice*>(audio.createDeviceByDeviceName(&instance, "O"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getId(), 2);
    EXPECT_EQ(device->getPaOutputDevice(), 2);
    // The record points to the device as soon as it is created; acquire is a separate step, after
    // which the record reads as unavailable.
    EXPECT_EQ(manager.getAudioDeviceRecord(2)->device, device);
    device->acquire();
    EXPECT_FALSE(manager.getAudioDeviceRecord(2)->available);
    EXPECT_EQ(audio.createDeviceAt(&instance, 2), nullptr); // taken

    // The instance already holds device 2. Record 0 is free, so this request is refused by an
    // exception and not by the null that a taken record gives. The checks below show that the
    // attempt left record 0 untouched.
    try {
        audio.createDevice(&instance, "AudioDuplex_0");
        ADD_FAILURE() << "a second device was made";
    } catch (const InstantiationException& e) {
        EXPECT_STREQ(e.what(), "Only one audio device at the same time");
    }
    const AudioDeviceRecord* d = manager.getAudioDeviceRecord(0);
    EXPECT_TRUE(d->available);
    EXPECT_EQ(d->device, nullptr);

    // Releasing another index frees that record only.
    manager.acquireAudioDevice(0);
    manager.releaseAudioDevice(&instance, 0);
    EXPECT_TRUE(manager.getAudioDeviceRecord(0)->available);
    EXPECT_FALSE(manager.getAudioDeviceRecord(2)->available);
    // The instance's single place still belongs to device 2; releasing index 0 made that record
    // available but did not free the place.
    EXPECT_THROW(audio.createDeviceAt(&instance, 0), InstantiationException);

    delete device; // gives its record and the allocation back
    EXPECT_TRUE(manager.getAudioDeviceRecord(2)->available);
    // The unique_ptr deletes this device when the test body ends, before TearDown destroys the
    // manager.
    std::unique_ptr<Module> again(audio.createDeviceAt(&instance, 0));
    EXPECT_NE(again, nullptr);
}

// A MIDI record yields one module at a time: a further request answers null, before acquire as
// well as after it. Unlike audio devices, two modules may exist side by side, as those for A and B
// do here.
TEST_F(DevicesTest, MidiCreationOncePerRecord)
{
    DeviceManager& manager = start({}, {{"A", true}, {"B", false}});
    MIDIDeviceFactory& midi = *MIDIDeviceFactory::instance();
    std::unique_ptr<Module> first(midi.createDeviceAt(&instance, 0));
    auto* module = dynamic_cast<MIDIDeviceModule*>(first.get());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getId(), 0);
    EXPECT_EQ(manager.findMidiDevice(0)->module, module);
    EXPECT_EQ(midi.createDeviceAt(&instance, 0), nullptr); // the record has its module
    module->acquire();
    EXPECT_EQ(midi.createDevice(&instance, "MidiInput_0"), nullptr);
    EXPECT_EQ(midi.createDevice(&instance, "MidiInput_9"), nullptr);

    std::unique_ptr<Module> byName(midi.createDeviceByDeviceName(&instance, "B(out)"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(dynamic_cast<MIDIDeviceModule*>(byName.get())->getDeviceType(), 1);

    first.reset(); // the destructor gives the record back
    EXPECT_TRUE(manager.findMidiDevice(0)->available);
    EXPECT_EQ(manager.findMidiDevice(0)->module, nullptr);
    EXPECT_EQ(logged('I', "DeviceManager : A(in) was deallocated"), 1);
}

// Calls with an index outside the tables, or with an instance that was not registered, are refused
// with an error line. The total is checked: two record lookups, five acquire, set and release
// calls and four calls for the stranger make eleven.
TEST_F(DevicesTest, OutOfTableAndUnregisteredAreRefused)
{
    DeviceManager& manager = start({duplex("D")}, {{"A", true}});
    Instance stranger;
    const int before = log.count("E:");
    EXPECT_EQ(manager.getAudioDeviceRecord(1), nullptr);
    EXPECT_EQ(manager.getAudioDeviceRecord(-1), nullptr);
    manager.acquireAudioDevice(5);
    manager.setAudioDevice(5, nullptr);
    EXPECT_EQ(manager.releaseAudioDevice(&instance, 5), nullptr);
    manager.acquireMidiDevice(9);
    manager.setMidiDevice(9, nullptr);
    EXPECT_FALSE(manager.allocateAudioDevice(&stranger, 0));
    EXPECT_FALSE(manager.playStopRequest(&stranger, true));
    EXPECT_FALSE(manager.isPlaying(&stranger, true));
    manager.setOffline(&stranger, true);
    EXPECT_EQ(log.count("E:"), before + 11);

    // Quiet for these, and nothing added.
    manager.releaseMidiDevice(9);
    EXPECT_EQ(manager.findMidiDevice(9), nullptr);
    EXPECT_EQ(log.count("E:"), before + 11);
    std::vector<MIDIDeviceRecord*> records;
    manager.listMidiDevices(records);
    // Asking for id 9 or index 5 must not create a record, so both tables still hold the one entry
    // from the start.
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(manager.getAudioDeviceRecords().size(), 1u);
    EXPECT_FALSE(manager.allocateAudioDevice(&stranger, 0)); // still not registered
}

// --- play state ---------------------------------------------------------------------------

TEST_F(DevicesTest, PlayAndStopUnderTheLock)
{
    DeviceManager& manager = start({duplex("D")});

    int from = int(log.lines().size());
    EXPECT_FALSE(manager.playStopRequest(&instance, true)); // no device
    // With no device the request goes through all its steps and still ends with sc:0, no change of
    // state. The lock lines are compared too, so an early return that skipped the release line
    // would show here.
    EXPECT_EQ(messagesFrom(from),
              (std::vector<std::string>{"###### PSR LOCK ACQUIRED ######", "playReq 1", "playReq 2",
                                        "DeviceManager::privPlay()", "playReq 3",
                                        "###### PSR LOCK RELEASED ###### sc:0"}));
    EXPECT_FALSE(manager.isPlaying(&instance, true));
    EXPECT_EQ(manager.lastStartFailure(), AudioStartFailure::NoDevice);

    ASSERT_NE(openAudio(0), nullptr);
    EXPECT_TRUE(manager.playStopRequest(&instance, true));
    EXPECT_EQ(manager.lastStartFailure(), AudioStartFailure::None);
    from = int(log.lines().size());
    EXPECT_FALSE(manager.playStopRequest(&instance, true));
    // Playing again while playing is turned away under the lock, before the playReq steps, and the
    // state stays as it was.
    EXPECT_EQ(messagesFrom(from), (std::vector<std::string>{"###### PSR LOCK ACQUIRED ######", "no play when playing",
                                                            "###### PSR LOCK RELEASED ###### sc:0"}));
    EXPECT_TRUE(manager.isPlaying(&instance, true));

    manager.setCpuLoad(&instance, 0.5f);
    const uint64_t before = manager.getProcessedFrames(&instance); // the fake's first callback
    manager.addProcessedFrames(&instance);
    // One call adds a block of 512 frames to whatever the start left.
    EXPECT_EQ(manager.getProcessedFrames(&instance), before + 512u);
    EXPECT_TRUE(manager.playStopRequest(&instance, false));
    EXPECT_EQ(logged('I', "DeviceManager::privStop(), exiting, stateChanged:1"), 1);
    // The stop clears the load of 0.5 that was set above.
    EXPECT_EQ(manager.getCpuLoad(&instance), 0.0f);
    EXPECT_FALSE(manager.isPlaying(&instance, false));

    EXPECT_FALSE(manager.playStopRequest(&instance, false));
    EXPECT_EQ(logged('E', "no stop when not playing"), 1);

    // Every path gives the lock back, or this would hang.
    for (int i = 0; i < 1000; ++i)
        manager.playStopRequest(&instance, i % 2 == 0);
    // Even rounds play and odd ones stop, so round 999, the last, leaves the instance stopped.
    EXPECT_FALSE(manager.isPlaying(&instance, true));
    EXPECT_EQ(log.count("PSR LOCK ACQUIRED"), log.count("PSR LOCK RELEASED"));
}


// The stream's thread keeps the audio-thread rule in every callback, the first that
// lets the start go on included: while a stuck writer holds the log's lock, its calls
// run through inside the audio-thread scope, allocate nothing and write no line; the
// start says the first callback came, on its own thread.
TEST_F(DevicesTest, TheStreamsCallbacksKeepTheAudioThreadRule)
{
    DeviceManager& manager = start({duplex("D")});
    AudioDevice* device = openAudio(0);
    ASSERT_NE(device, nullptr);
    device->setStartTimeoutMs(600000); // a callback stuck on the log must not end the stream under it
    tessiv::test::HeldStream sink;
    std::ostream stream(&sink);
    tvklog::setStream(&stream);
    StreamThread& t = streamThread();
    t.on = true;
    bool through = false;
    std::thread stuck;
    // Brings the log into the stuck state in a fixed order. It waits until the stream's thread
    // runs, makes the sink block, starts a writer and waits until that writer is inside the sink
    // with the log's lock. Setting held after that lets the callbacks begin; set earlier, they
    // could run before there was a lock to get stuck on.
    std::thread holder([&] {
        {
            std::unique_lock<std::mutex> lock(t.mutex);
            t.changed.wait(lock, [&] { return t.running; });
        }
        sink.hold();
        stuck = std::thread([] { logInfo("a line of another thread"); });
        EXPECT_TRUE(tessiv::test::eventually([&] { return sink.waiting(); }));
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            t.held = true;
        }
        t.changed.notify_all();
        through = tessiv::test::eventually([&] {
            std::lock_guard<std::mutex> lock(t.mutex);
            return t.done;
        }, 10);
        // Released whether or not the callbacks got through, so that the stuck writer and a
        // blocked callback can finish and the joins below return.
        sink.release();
    });
    // Runs on the test's own thread while holder works beside it. The first callback it waits for
    // comes after held is set, so holder has to be running before this call.
    EXPECT_TRUE(manager.playStopRequest(&instance, true));
    // holder is joined first because it is the thread that assigns stuck. Once the stream's thread
    // is joined too, its counters can be read without the mutex, and the stop below can close the
    // stream with no callback still using it.
    holder.join();
    stuck.join();
    t.thread.join();
    EXPECT_TRUE(through) << "a callback waited for the log's lock";
    EXPECT_EQ(t.calls, 17);
    EXPECT_EQ(t.outsideScope, 0);
    EXPECT_EQ(t.allocations, 0u);
    // Asked by thread id, because other threads do write to the same sink.
    EXPECT_FALSE(sink.writtenBy(t.id)) << sink.text();
    EXPECT_TRUE(manager.playStopRequest(&instance, false));
    // Queued lines go out to the sink before its text is checked. The log then lets go of the
    // stream, which is a local object of this test.
    tvklog::drainQueuedLines();
    tvklog::setStream(nullptr);
    t.on = false;
    EXPECT_NE(sink.text().find(" in its first callback\n"), std::string::npos) << sink.text();
}

// An underrun makes ALSA print from the stream's thread at any time while it runs.
TEST_F(DevicesTest, ALSALinesGoToTheLogWhileAStreamRuns)
{
    DeviceManager& manager = start({duplex("D")});
    ASSERT_NE(openAudio(0), nullptr);
    const snd_lib_error_handler_t before = snd_lib_error;
    ASSERT_TRUE(manager.playStopRequest(&instance, true));
    // snd_lib_error is ALSA's global handler pointer. Calling through it does what the library
    // does on an error: file, line, function, error code and message go to whichever handler is
    // installed, here the one in place while the stream runs.
    snd_lib_error("pcm.c", 8772, "snd_pcm_recover", 0, "underrun occurred");
    EXPECT_EQ(logged('I', "ALSA lib pcm.c:8772:(snd_pcm_recover) underrun occurred"), 1);
    ASSERT_TRUE(manager.playStopRequest(&instance, false));
    EXPECT_EQ(snd_lib_error, before);
}

// Offline playing needs no audio device: none is opened, yet the play request succeeds by starting
// the offline thread. The four kill lines counted at the end come from the second switch to
// offline, the switch while playing, the switch back to online and the close.
TEST_F(DevicesTest, OfflineThreadFollowsRequests)
{
    DeviceManager& manager = start({duplex("D")});
    instance.setOffline(true);
    manager.setOffline(&instance, true);
    EXPECT_TRUE(manager.playStopRequest(&instance, true));
    EXPECT_EQ(logged('I', "OfflineThread::start"), 1);
    EXPECT_TRUE(manager.playStopRequest(&instance, false));

    // A second switch stops and kills the first thread before the next is made.
    int from = int(log.lines().size());
    manager.setOffline(&instance, true);
    EXPECT_EQ(messagesFrom(from),
              (std::vector<std::string>{"###### PSR LOCK ACQUIRED for setOffline ######",
                                        "DeviceManager::setOffline(1)", "OfflineThread::stop", "OfflineThread::kill",
                                        "OfflineThread created",
                                        "###### PSR LOCK RELEASED for setOffline ######"}));

    // Playing with an idle thread: the stop changes nothing.
    EXPECT_TRUE(manager.playStopRequest(&instance, true));
    manager.setOffline(&instance, true);
    // The switch replaced the running thread by one that was not started, so the stop has nothing
    // to end, answers false and leaves the playing state set.
    EXPECT_FALSE(manager.playStopRequest(&instance, false));
    EXPECT_TRUE(manager.isPlaying(&instance, true));

    manager.setOffline(&instance, false);
    from = int(log.lines().size());
    // Already online with no thread left, so neither a stop nor a kill line appears.
    manager.setOffline(&instance, false);
    EXPECT_EQ(messagesFrom(from),
              (std::vector<std::string>{"###### PSR LOCK ACQUIRED for setOffline ######",
                                        "DeviceManager::setOffline(0)",
                                        "###### PSR LOCK RELEASED for setOffline ######"}));

    // A thread still there at close is stopped and ended, not left behind.
    manager.setOffline(&instance, true);
    DeviceManager::destroy();
    EXPECT_EQ(logged('I', "OfflineThread::kill"), 4);
}

// Registering an instance a second time replaces its state: it no longer counts as playing, it can
// allocate a device again and the offline thread of the old state is ended. Unregistering ends the
// new state's thread, and later requests are refused as for an instance that was never registered.
TEST_F(DevicesTest, RegisteringAgainStartsFresh)
{
    DeviceManager& manager = start({duplex("D")});
    ASSERT_NE(openAudio(0), nullptr);
    ASSERT_TRUE(manager.playStopRequest(&instance, true));
    manager.setOffline(&instance, true);
    manager.registerInstance(&instance);
    EXPECT_FALSE(manager.isPlaying(&instance, true));
    EXPECT_TRUE(manager.allocateAudioDevice(&instance, 0));
    EXPECT_EQ(logged('I', "OfflineThread::kill"), 1); // the replaced state's thread
    manager.setOffline(&instance, true);
    manager.unregisterInstance(&instance);
    EXPECT_EQ(logged('I', "OfflineThread::kill"), 2);
    EXPECT_FALSE(manager.playStopRequest(&instance, true));
    EXPECT_EQ(logged('E', "DeviceManager::playStopRequest: instance not registered"), 1);
}

// Closing must stop the open device before it ends PortAudio, since a stream is not usable after
// Pa_Terminate. The order is read from the log.
TEST_F(DevicesTest, CloseStopsDevicesBeforePortAudioEnds)
{
    DeviceManager& manager = start({duplex("D"), duplex("E")});
    AudioDevice* device = openAudio(1);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(manager.playStopRequest(&instance, true));
    // Makes the termination fail: the close reports the error and still runs to its end.
    pa().terminateResult = paInternalError;
    DeviceManager::destroy(); // deletes the device it still holds
    EXPECT_EQ(pa().terminateCalls, 1);
    const int stopped = log.indexOf("E has Stopped!");
    // Checked by itself, because a negative index for a missing line would pass the comparison
    // that follows.
    ASSERT_GE(stopped, 0);
    EXPECT_LT(stopped, log.indexOf("fake Pa_Terminate"));
    EXPECT_EQ(logged('E', "ERROR: DeviceManager::close() Pa_Terminate Error number: -9986 Error message: fake error"),
              1);
    EXPECT_LT(log.indexOf("fake Pa_Terminate"), log.indexOf("Passed Pa_Terminate()"));
    EXPECT_EQ(logged('I', "DeviceManager::close() out"), 1);
}

// --- hot-plug -----------------------------------------------------------------------------

TEST_F(DevicesTest, MidiPortBackAfterRemovalIsEnabledAgain)
{
    // A port's id is its place in the PortMidi script, so N is input 0 and Q is output 1.
    DeviceManager& manager = start({}, {{"N", true}, {"Q", false}});
    MIDIDeviceFactory& midi = *MIDIDeviceFactory::instance();
    manager.acquireMidiDevice(0);

    manager.handleMidiDeviceRemoved(0);
    EXPECT_EQ(manager.findMidiDevice(0), nullptr);
    EXPECT_EQ(logged('I', "removed MIDI Device is used : N"), 1);
    // N was acquired, so its removal leaves a pending entry by which the port can be recognised
    // when it returns. Its record and its place in the factory's list are gone meanwhile.
    ASSERT_EQ(manager.getPendingReconnects().size(), 1u);
    EXPECT_EQ(midiList(midi, 0), std::vector<int32_t>{});

    // The port comes back under a new id; an output of that name first changes nothing.
    pm().reset({{"gone", true}, {"Q", false}, {"N", false}, {"N", true}});
    // The new script has to be taken in before the manager is told about ids 2 and 3, which the
    // earlier list of two ports did not have.
    rebuildMIDIPorts();
    manager.handleMidiDeviceAdded(2);
    EXPECT_EQ(manager.findMidiDevice(2)->name, "N(out)");
    EXPECT_EQ(manager.getPendingReconnects().size(), 1u);
    // Name and direction both match the pending entry this time, so the entry is used up and the
    // port enabled.
    manager.handleMidiDeviceAdded(3);
    EXPECT_EQ(manager.findMidiDevice(3)->name, "N(in)");
    EXPECT_TRUE(manager.getPendingReconnects().empty());
    EXPECT_EQ(logged('I', "newly connected device is re-enabled : N"), 1);

    const std::vector<RecordedEngineRequest> requests = takeRecordedEngineRequests();
    // value carries the port's id and index the switch: -1 for port 0 when it went, 1 for port 3
    // when it came back. Adding the output N in between sent nothing.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(std::vector<int32_t>({requests[0].opcode, requests[0].value, requests[0].index, requests[0].extra}),
              std::vector<int32_t>({KE_ENGINE_MIDIDEVICE_ENABLE, 0, -1, 0}));
    EXPECT_EQ(std::vector<int32_t>({requests[1].opcode, requests[1].value, requests[1].index, requests[1].extra}),
              std::vector<int32_t>({KE_ENGINE_MIDIDEVICE_ENABLE, 3, 1, 0}));
    EXPECT_EQ(midiList(midi, 0), std::vector<int32_t>{3});
    EXPECT_EQ(midiList(midi, 1), (std::vector<int32_t>{1, 2}));

    // An unknown port, or one already in the table, adds nothing.
    manager.handleMidiDeviceAdded(42);
    manager.handleMidiDeviceAdded(3);
    manager.handleMidiDeviceRemoved(42);
    EXPECT_EQ(manager.findMidiDevice(42), nullptr);
    EXPECT_TRUE(takeRecordedEngineRequests().empty());
}

// A port that was not acquired goes without a pending entry or an engine request, and its name
// becomes free. While port 0 holds N, port 1 becomes N_1; after both are removed, port 2 gets the
// plain name again.
TEST_F(DevicesTest, UntakenPortRemovalFreesItsName)
{
    DeviceManager& manager = start({}, {{"N", true}});
    pm().reset({{"N", true}, {"N", true}}); // the service lists a name once, under id 1
    rebuildMIDIPorts();
    manager.handleMidiDeviceAdded(1);
    EXPECT_EQ(manager.findMidiDevice(1)->name, "N_1(in)");
    manager.handleMidiDeviceRemoved(0);
    manager.handleMidiDeviceRemoved(1);
    EXPECT_TRUE(manager.getPendingReconnects().empty());
    EXPECT_TRUE(takeRecordedEngineRequests().empty());

    // The two outputs ahead of N push it to id 2, which has not been used before in this test.
    pm().reset({{"x", false}, {"y", false}, {"N", true}});
    rebuildMIDIPorts();
    manager.handleMidiDeviceAdded(2);
    EXPECT_EQ(manager.findMidiDevice(2)->name, "N(in)");
}

TEST_F(DevicesTest, RemovedAudioDeviceStopsItsInstanceOnce)
{
    DeviceManager& manager = start({duplex("D"), duplex("E")});
    ASSERT_NE(openAudio(1), nullptr);
    ASSERT_TRUE(manager.playStopRequest(&instance, true));

    const int from = int(log.lines().size());
    // A count of zero does nothing, with or without a list: the 7 in none has no effect and no
    // line is logged.
    manager.handleAudioDevicesRemoved(nullptr, 0);
    const int32_t none[] = {7};
    manager.handleAudioDevicesRemoved(none, 0);
    EXPECT_EQ(messagesFrom(from), std::vector<std::string>{});

    const int32_t other[] = {0};
    manager.handleAudioDevicesRemoved(other, 1);
    EXPECT_TRUE(manager.isPlaying(&instance, true));

    const int32_t twice[] = {1, 1};
    // The second 1 still logs the removal, but the first has already stopped the instance, so
    // there is a single stop request.
    manager.handleAudioDevicesRemoved(twice, 2);
    EXPECT_FALSE(manager.isPlaying(&instance, true));
    EXPECT_EQ(logged('I', "Allocated device removed! : 1"), 2);
    EXPECT_EQ(logged('I', "stopReq 1"), 1);
    EXPECT_FALSE(manager.getAudioDeviceRecord(1)->available); // the record stays
}
