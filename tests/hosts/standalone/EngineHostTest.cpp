// The standalone's engine host: the graph, the PortAudio device, the offline render
// thread and the engine requests, over a scripted PortAudio, a scripted PortMidi
// and the fake engine.
#include "FakeCastine.h"
#include "WavRead.h"

#include <AudioDevice.h>
#include <DeviceFactory.h>
#include <DeviceManager.h>
#include <EngineManager.h>
#include <GraphManager.h>
#include <MIDIDeviceModule.h>
#include <MIDIPorts.h>
#include <OfflineThread.h>
#include <PortAudioTable.h>
#include <StereoFileOutputModule.h>
#include <audiofile/Streamer.h>

#include "ScriptedPortMidi.h"

#include <LogCapture.h>
#include <TestEnv.h>
#include <TVK/Log.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tessiv;
using tessiv::test::LogCapture;

namespace {

// --- scripted PortAudio: streams never run on their own; a test calls back ---------------

struct FakePaDevice {
    std::string name;
    int ins;
    int outs;
};

// State behind the fake PortAudio functions: a test sets the answers (devices, rates, openResult,
// callBackAtStart) and afterwards reads what the host asked for.
struct ScriptedPortAudio {
    std::vector<FakePaDevice> devices;
    // Each entry's name points into the string of the matching element in devices, so devices must
    // not be changed without rebuilding infos; reset() does both.
    std::vector<PaDeviceInfo> infos;
    std::set<int> rates{44100, 48000, 96000};
    // When true, paStart drives one block before it returns, so a host waiting for its first
    // callback gets it. When false, the stream starts but stays silent, which is how the start
    // timeout is provoked.
    bool callBackAtStart = true;
    // Any other value makes paOpen fail after it has recorded the request but before it counts the
    // stream, so a failed open leaves openStreams as it was.
    PaError openResult = paNoError;
    // What the last open asked for.
    bool inputAsked = false;
    int outputChannels = 0;
    unsigned long framesPerBuffer = 0;
    PaStreamCallback* callback = nullptr;
    void* user = nullptr;
    // Raised by a successful paOpen and lowered by paClose; zero at the end of a case shows that
    // what was opened was also closed.
    int openStreams = 0;
    // The third value is the output latency in seconds: 0.0213 s is what the latency check later
    // expects as 21.3 ms.
    PaStreamInfo info{1, 0.0, 0.0213, 48000.0};

    // Starts from default values, so rates, results and counters set by an earlier case do not
    // leak into the next one.
    void reset(std::vector<FakePaDevice> list)
    {
        *this = ScriptedPortAudio();
        // Must come before the loop: the c_str() pointers taken there have to point into the
        // stored strings, not into the parameter.
        devices = std::move(list);
        for (const FakePaDevice& d : devices)
            infos.push_back(PaDeviceInfo{2, d.name.c_str(), paALSA, d.ins, d.outs, 0.01, 0.02, 0.1, 0.2, 48000.0});
    }
};

// One shared state, because PortAudio's C functions have no argument through which most of the
// fakes could be handed an object.
ScriptedPortAudio& pa()
{
    static ScriptedPortAudio state;
    return state;
}

// Only its address matters: it gives paOpen a non-null handle to return, and the other fakes
// ignore the stream they are passed.
int g_streamToken;

PaError paOk() { return paNoError; }
const char* paVersion() { return "fake"; }
const char* paErrorText(PaError code) { return code == paInvalidDevice ? "Invalid device" : "fake error"; }
PaDeviceIndex paCount() { return PaDeviceIndex(pa().infos.size()); }
// A negative index such as -1 turns into a huge size_t, so the single comparison rejects both ends
// of the range and the answer is null.
const PaDeviceInfo* paInfo(PaDeviceIndex i) { return size_t(i) < pa().infos.size() ? &pa().infos[size_t(i)] : nullptr; }
const PaHostApiInfo* paApi(PaHostApiIndex)
{
    static const PaHostApiInfo alsa{1, paALSA, "ALSA", 0, 0, 0};
    return &alsa;
}
// Accepts output only, with 1 up to the device's number of outputs. The channel check comes before
// the rate check, so asking Out2 for 4 channels gives paInvalidChannelCount even at an unsupported
// rate.
PaError paSupported(const PaStreamParameters* in, const PaStreamParameters* out, double rate)
{
    const bool known = out != nullptr && size_t(out->device) < pa().devices.size();
    const int max = known ? pa().devices[size_t(out->device)].outs : 0;
    if (in != nullptr || out == nullptr || out->channelCount < 1 || out->channelCount > max)
        return paInvalidChannelCount;
    return pa().rates.count(int(rate)) != 0 ? paFormatIsSupported : paInvalidSampleRate;
}
PaError paOpen(PaStream** stream, const PaStreamParameters* in, const PaStreamParameters* out, double,
               unsigned long frames, PaStreamFlags, PaStreamCallback* callback, void* user)
{
    ScriptedPortAudio& s = pa();
    // The request is noted before openResult is looked at, so a test can see what was asked for
    // even when the open fails.
    s.inputAsked = in != nullptr;
    s.outputChannels = out != nullptr ? out->channelCount : 0;
    s.framesPerBuffer = frames;
    if (s.openResult != paNoError)
        return s.openResult;
    s.callback = callback;
    s.user = user;
    ++s.openStreams;
    *stream = &g_streamToken;
    return paNoError;
}
// Planes of the last callback a test drove.
std::vector<std::vector<float>> g_planes;
// Plays the part of the audio thread for one block, on the test's own thread. It needs an open
// stream, since paOpen supplies the callback and paClose clears it. The NAN fill exposes samples
// the host did not write: NaN compares unequal to everything, so a check for silence fails on
// them.
void callBack(unsigned long frames, float fill = NAN)
{
    g_planes.assign(size_t(pa().outputChannels), std::vector<float>(frames, fill));
    std::vector<float*> planes;
    // Non-interleaved output is passed as an array of channel pointers. g_planes already has its
    // final size here, so the pointers hold for the whole callback and the samples can be read
    // afterwards.
    for (auto& p : g_planes)
        planes.push_back(p.data());
    pa().callback(nullptr, planes.data(), frames, nullptr, 0, pa().user);
}
PaError paStart(PaStream*)
{
    if (pa().callBackAtStart)
        callBack(pa().framesPerBuffer);
    return paNoError;
}
PaError paClose(PaStream*)
{
    --pa().openStreams;
    pa().callback = nullptr;
    return paNoError;
}
const PaStreamInfo* paStreamInfo(PaStream*) { return &pa().info; }
double paLoad(PaStream*) { return 0.25; }

// Entries are matched by position, so the order has to follow the members of PortAudioTable. The
// compiler would not notice a swap between functions of the same signature.
const PortAudioTable kFakePa = {&paOk,   &paOk,   &paVersion,   &paErrorText, &paCount,    &paInfo,      &paApi,
                                &paSupported, &paOpen, &paStart, &paClose,     &paStreamInfo, &paLoad};


// --- a stand-in instrument: constant output, remembers what it was given -------------------

class ProbeInstrument : public Module {
public:
    explicit ProbeInstrument(float level = 1.0f) : m_level(level) {}
    void processEvents(const HostMIDIEventList& events, float**, float** outputs, uint32_t frames, bool) override
    {
        // Counted before the throw, so a block that fails is included in blocks. Numbering starts
        // at 1: throwAt = 3 fails the third block, and the default of -1 matches none.
        const int n = ++blocks;
        if (n == throwAt)
            throw std::runtime_error("probe instrument fails once");
        {
            // The render thread may append while the test reads through taken(), so both take the
            // mutex. The scope ends before the samples are written, to hold it only for the copy.
            std::lock_guard<std::mutex> lock(m_mutex);
            seen.insert(seen.end(), events.begin(), events.end());
        }
        for (uint32_t i = 0; i < frames; ++i)
            outputs[0][i] = outputs[1][i] = m_level;
    }
    // Returns a copy made under the lock, so the caller can walk through it while rendering goes
    // on.
    std::vector<HostMIDIEvent> taken()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return seen;
    }

    // Atomic because the offline cases poll it while the render thread counts. throwAt is a plain
    // int and has to be set before that thread starts.
    std::atomic<int> blocks{0};
    int throwAt = -1;

private:
    float m_level;
    std::mutex m_mutex;
    std::vector<HostMIDIEvent> seen;
};

// A format-0 file: note 69 on at tick 0, off after one quarter (96 ticks).
std::string oneNoteFile()
{
    // The length is given explicitly because the data contains zero bytes; without it the string
    // would end at the first one.
    const std::string track("\x00\x90\x45\x64\x60\x80\x45\x00\x00\xFF\x2F\x00", 12);
    // A track's length is four bytes, high byte first. Three zeros and one char make 0, 0, 0, 12
    // here, which works for tracks of up to 255 bytes.
    return std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14) + "MTrk" + std::string("\x00\x00\x00", 3) +
           char(track.size()) + track;
}

// Threads of the process by id. The thread sanitizer's runtime starts a thread of its
// own at the program's first new thread, so a thread is made first: the ids then hold
// only the code's own threads coming and going.
std::set<std::string> threadIds()
{
    static const bool runtimeStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeStarted;
    std::set<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        // Skips the "." and ".." entries; the remaining names are the thread ids.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ids.insert(e->d_name);
        closedir(d);
    }
    return ids;
}

// Threads that were not there before; one an earlier case left may end meanwhile.
int newThreads(const std::set<std::string>& before)
{
    // Threads that have ended do not offset new ones: with 10 and 11 before and 11 and 12 now, the
    // result is 1, not 0.
    int n = 0;
    for (const std::string& id : threadIds())
        n += before.count(id) == 0 ? 1 : 0;
    return n;
}

class EngineHostTest : public ::testing::Test {
protected:
    // Both fake tables are in place before the instance is initialised, so device queries from
    // then on are answered by the scripts. The 48000 Hz and 256 frames set last are the numbers
    // the expectations below are worked out from.
    void SetUp() override
    {
        unsetenv("DISPLAY");
        // The positions are the indices given to device(): 0 has inputs as well as outputs, 1 has
        // a single stereo pair, 2 has two pairs.
        pa().reset({{"Dup32", 32, 32}, {"Out2", 0, 2}, {"Out4", 0, 4}});
        pm().reset({{"keys", true}, {"synth", false}});
        setPortAudioTable(&kFakePa);
        MIDIDevice::setPortMidiTable(&kFakePm);
        instance.init();
        instance.resetStaticDSP(48000, 256);
    }

    void TearDown() override
    {
        // The singletons go first and the tables are taken out afterwards, so a stream or port
        // closed during a destroy still reaches the fakes.
        GraphManager::destroy();
        Factory::destroy();
        MIDIDeviceFactory::destroy();
        DeviceManager::destroy();
        releaseMIDIPorts();
        MIDIDevice::setPortMidiTable(nullptr);
        setPortAudioTable(nullptr);
        // As the engine's shutdown does: a recording case leaves no writer thread behind.
        recording::Streamer::shutdown();
    }

    DSPInfo* info() { return instance.getDSPInfo(); }

    GraphManager& graph()
    {
        // Runs init on every call, so a case calls this once and keeps the reference. After
        // GraphManager::destroy() it sets up a fresh graph.
        GraphManager* g = GraphManager::instance();
        g->init(&instance, info());
        return *g;
    }

    // A device as the audio device request makes it.
    AudioDevice* device(int32_t index)
    {
        // Enumerates and registers the instance only while no devices are known, so a case can ask
        // for several devices in turn.
        DeviceManager* manager = DeviceManager::instance();
        if (manager->getAudioDeviceCount() == 0) {
            manager->initialiseDevices();
            manager->registerInstance(&instance);
        }
        AudioDeviceFactory* factory = Factory::instance()->getAudioDeviceFactory();
        // The cast gives null when no AudioDevice came back, and that null is passed on to the
        // caller. Cases that hand the device to the graph do not delete it; the others delete it
        // themselves.
        auto* d = dynamic_cast<AudioDevice*>(factory->createDeviceAt(&instance, index));
        if (d != nullptr) {
            d->init(&instance, info());
            d->acquire();
            // Keeps the timeout case short: with callbacks switched off, onPlay gives up after 100
            // ms.
            d->setStartTimeoutMs(100);
        }
        return d;
    }

    // Renders a block into fresh planes.
    std::vector<float> block(GraphManager& g, float fill = 0.0f)
    {
        // Samples the graph leaves alone come back as fill, which is how a skipped block is
        // recognised. Only the left plane is returned.
        std::vector<float> l(info()->blockSize, fill), r(info()->blockSize, fill);
        float* planes[2] = {l.data(), r.data()};
        g.process(planes, info()->blockSize);
        return l;
    }

    // Type 0 makes an input and any other type an output. The cases pass the module to
    // addMIDIDevice and do not delete it afterwards.
    MIDIDeviceModule* input(int32_t id, int32_t type = 0)
    {
        auto* m = new MIDIDeviceModule("MidiInput_" + std::to_string(id), id, type == 0, type != 0, type, "m");
        m->init(&instance, info());
        return m;
    }

    Instance instance;
};

} // namespace

// --- graph --------------------------------------------------------------------------------

TEST_F(EngineHostTest, EventsArriveInputsFirstByIdThenThePlayerAtEqualOffsets)
{
    LogCapture log;
    GraphManager& g = graph();
    auto* instrument = new ProbeInstrument();
    ASSERT_TRUE(g.addInstrument(0, instrument));
    // Added with the higher id first, so the expected order can only come from sorting by id, not
    // from the order of adding.
    MIDIDeviceModule* second = input(7);
    MIDIDeviceModule* first = input(3);
    g.addMIDIDevice(7, second, 0);
    g.addMIDIDevice(3, first, 0);
    const std::string mid = test::testDir() + "/one.mid";
    ASSERT_TRUE(test::writeWholeFile(mid, oneNoteFile()));
    ASSERT_TRUE(g.loadMIDIFile(mid));
    g.startModules();
    g.playMIDIFile();
    // Each input puts its messages at offsets 0, 1, ...: 70 and 71 share offset 0
    // with the player's 69.
    second->driver()->receiveShortMessage(0x644790); // 71
    first->driver()->receiveShortMessage(0x644690);  // 70
    first->driver()->receiveShortMessage(0x644890);  // 72, offset 1
    block(g);

    // Each note is coded as key * 1000 + offset: key 72 at offset 1 becomes 72001. Offsets stay
    // below the block size of 256, so the two parts cannot overlap. Note-ons with velocity 0 are
    // left out because MIDI treats them as note-offs.
    std::vector<int> keys;
    for (const HostMIDIEvent& e : instrument->taken())
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0)
            keys.push_back(e.data1 * 1000 + int(e.frame));
    EXPECT_EQ(keys, (std::vector<int>{70000, 71000, 69000, 72001}));
    g.stopModules();
}

TEST_F(EngineHostTest, BusyGraphLeavesTheOutputUntouchedAndNewSlotsFadeIn)
{
    GraphManager& g = graph();
    block(g); // the master gain has risen
    ASSERT_TRUE(g.addInstrument(0, new ProbeInstrument()));

    // process() runs on this same thread while the lock is held, so it has to give up at once;
    // waiting for the lock would hang the test.
    g.graphLock().lock();
    // 7.0 is neither silence nor the probe's level of 1.0, so an unchanged plane can be told apart
    // from a rendered one.
    const std::vector<float> busy = block(g, 7.0f);
    g.graphLock().unlock();
    EXPECT_EQ(busy, std::vector<float>(info()->blockSize, 7.0f));

    // The fade starts at zero here, so the skipped block used up none of it. The ramp is i / 256:
    // sample 51 is about 0.199 and sample 255 about 0.996, and the next block begins at full
    // level.
    const std::vector<float> first = block(g);
    for (uint32_t i = 0; i < info()->blockSize; i += 51)
        EXPECT_NEAR(first[i], float(i) / float(info()->blockSize), 1e-5) << i;
    EXPECT_NEAR(block(g)[0], 1.0f, 1e-6);

    EXPECT_FALSE(g.addInstrument(0, nullptr));
    EXPECT_FALSE(g.removeInstrument(4));
}

TEST_F(EngineHostTest, LowerSlotTakesTheInputAndThePlayerAdvancesPerSlot)
{
    const std::string mid = test::testDir() + "/one.mid";
    ASSERT_TRUE(test::writeWholeFile(mid, oneNoteFile()));
    // Player position after one block, first with one slot filled and then with two.
    double step[2];
    for (int slots = 1; slots <= 2; ++slots) {
        GraphManager& g = graph();
        auto* low = new ProbeInstrument();
        auto* high = new ProbeInstrument();
        g.addInstrument(5, low);
        if (slots == 2)
            g.addInstrument(9, high);
        else
            delete high, high = nullptr;
        MIDIDeviceModule* in = input(1);
        g.addMIDIDevice(1, in, 0);
        ASSERT_TRUE(g.loadMIDIFile(mid));
        g.playMIDIFile();
        in->driver()->receiveShortMessage(0x644090);
        block(g);
        step[slots - 1] = g.getMIDIFilePosition();
        // With both slots filled, the live key 0x40 must reach slot 5 and must not show up in slot
        // 9.
        if (high != nullptr) {
            ASSERT_FALSE(low->taken().empty());
            EXPECT_EQ(low->taken()[0].data1, 0x40);
            for (const HostMIDIEvent& e : high->taken())
                EXPECT_NE(e.data1, 0x40);
        }
        // The next pass needs a new graph, so that its player position counts from the start
        // again.
        GraphManager::destroy();
    }
    // The position moves once for each filled slot, so one block with two slots goes twice as far
    // as one block with one.
    EXPECT_NEAR(step[1], 2 * step[0], 1e-9);
}

TEST_F(EngineHostTest, MIDIDeviceListsAndMeterChannels)
{
    LogCapture log;
    GraphManager& g = graph();
    g.addMIDIDevice(4, input(4, 1), 1);
    g.addMIDIDevice(2, input(2), 0);
    g.addMIDIDevice(1, input(1), 1);
    std::vector<std::pair<int32_t, int32_t>> list;
    // Direction 2 lists inputs and outputs together, sorted by id although they were added as 4,
    // 2, 1. Direction 3 adds nothing to the list.
    g.listMIDIDevices(list, 2);
    EXPECT_EQ(list, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 0}, {4, 1}}));
    list.clear();
    g.listMIDIDevices(list, 3);
    EXPECT_TRUE(list.empty());
    g.removeMIDIDevice(2);
    g.removeMIDIDevice(99);
    EXPECT_EQ(g.findMIDIDevice(2), nullptr);
    EXPECT_NE(g.findMIDIDevice(4), nullptr);

    bool clip = false;
    float level = 0, hold = 0, peak = 0;
    EXPECT_FALSE(g.getAudioStatForChannel(2, clip, level, hold, peak));
    // Exactly one error line in the whole case: removing the unknown id 99 was not logged as an
    // error, only the bad channel was.
    EXPECT_EQ(log.count("E:") , 1);
    EXPECT_EQ(log.count("GraphManager::getAudioStatForChannel bad channel number : 2"), 1);
}

TEST_F(EngineHostTest, OfflineEndOfFileArmsTheAutoStop)
{
    instance.setOffline(true);
    GraphManager& g = graph();
    // Level 0 keeps the output silent, since the armed recorder stops only after a stretch of
    // silence.
    g.addInstrument(0, new ProbeInstrument(0.0f));
    const std::string mid = test::testDir() + "/one.mid";
    ASSERT_TRUE(test::writeWholeFile(mid, oneNoteFile()));
    ASSERT_TRUE(g.loadMIDIFile(mid));
    ASSERT_TRUE(g.setRecordingFile(test::testDir() + "/end.wav", 0, 0, 32));
    ASSERT_TRUE(g.startRecording());
    g.playMIDIFile();
    // Armed in the block where the player lands on the file's end, not before.
    for (int blocks = 0; blocks < 1000 && !g.getFileOutput()->isAutoStopArmed(); ++blocks) {
        // Checked before each block while the stop is not yet armed, so arriving at the end
        // without arming would fail here. The limit of 1000 blocks, about 5.3 s of audio, keeps
        // the loop from running on forever.
        EXPECT_NE(g.getMIDIFilePosition(), 1.0);
        block(g);
    }
    EXPECT_TRUE(g.getFileOutput()->isAutoStopArmed());
    EXPECT_EQ(g.getMIDIFilePosition(), 1.0);
    // One second of silence later the recorder has stopped by itself.
    for (int i = 0; i < 200 && g.isRecording(); ++i)
        block(g);
    // The 200 blocks are 51200 frames, about 1.07 s at 48 kHz; the second of silence takes 187.5
    // of them.
    EXPECT_FALSE(g.isRecording());
}

// --- audio device -----------------------------------------------------------------------------

TEST_F(EngineHostTest, StreamOpensTheSelectedPairOnlyWithNoInput)
{
    GraphManager& g = graph();
    g.addInstrument(0, new ProbeInstrument(0.5f));
    AudioDevice* duplex = device(0);
    ASSERT_NE(duplex, nullptr);
    g.setAudioDevice(duplex);
    ASSERT_TRUE(duplex->onPlay());
    EXPECT_FALSE(pa().inputAsked);
    // Only as many channels as the selected pair needs: pair 0 opens 2 of the 32 outputs, and pair
    // 1 further down opens 4.
    EXPECT_EQ(pa().outputChannels, 2);
    EXPECT_EQ(pa().framesPerBuffer, 256u);
    EXPECT_FALSE(duplex->setOutputStereoPair(1)); // while playing
    EXPECT_TRUE(duplex->onStop());
    g.setAudioDevice(nullptr);

    AudioDevice* two = device(1);
    // Pair 1 would need outputs 2 and 3, and this device has only 0 and 1.
    EXPECT_FALSE(two->setOutputStereoPair(1));
    g.setAudioDevice(two);
    g.setAudioDevice(nullptr);

    AudioDevice* four = device(2);
    ASSERT_TRUE(four->setOutputStereoPair(1));
    g.setAudioDevice(four);
    ASSERT_TRUE(four->onPlay());
    EXPECT_EQ(pa().outputChannels, 4);
    // Together with the callback made at start, these blocks get past the fade-ins, so the level
    // below is a steady 0.5.
    for (int i = 0; i < 3; ++i)
        callBack(256);
    // Channels outside the selected pair must be written with zeros; left alone, they would still
    // hold the NaN fill.
    EXPECT_EQ(g_planes[0], std::vector<float>(256, 0.0f));
    EXPECT_EQ(g_planes[1], std::vector<float>(256, 0.0f));
    EXPECT_NEAR(g_planes[2][100], 0.5f, 1e-6);
    EXPECT_NEAR(g_planes[3][255], 0.5f, 1e-6);

    // A request beyond the block is answered with silence and counted.
    callBack(512);
    EXPECT_EQ(g_planes[2], std::vector<float>(512, 0.0f));
    EXPECT_EQ(four->oversizedCallbacks(), 1u);
    EXPECT_GT(DeviceManager::instance()->getProcessedFrames(&instance), 0u);
    double ms = 0;
    EXPECT_TRUE(four->getLatencyMs(ms));
    EXPECT_NEAR(ms, 21.3, 1e-9);
    EXPECT_TRUE(four->onStop());
    EXPECT_FALSE(four->getLatencyMs(ms));
    EXPECT_EQ(pa().openStreams, 0);
}

TEST_F(EngineHostTest, FailedStartsCloseTheStreamAndReportIt)
{
    LogCapture log;
    AudioDevice* d = device(1);
    ASSERT_NE(d, nullptr);
    pa().callBackAtStart = false;
    EXPECT_FALSE(d->onPlay());
    // The stream did open in this attempt, so the zero shows that the timeout path closed it
    // again.
    EXPECT_EQ(pa().openStreams, 0);
    EXPECT_EQ(log.count("playReq TIMEOUT!!"), 1);
    EXPECT_FALSE(d->isPlaying());
    EXPECT_EQ(d->lastStartFailure(), AudioStartFailure::Other);

    pa().callBackAtStart = true;
    pa().openResult = paInvalidDevice;
    // Log size before the second attempt. Requiring four more messages makes sure the report
    // checked below comes from this attempt and not from the timeout.
    const int from = int(log.lines().size());
    EXPECT_FALSE(d->onPlay());
    const std::vector<std::string> messages = log.messages();
    ASSERT_GE(messages.size(), size_t(from) + 4);
    const std::vector<std::string> report(messages.end() - 4, messages.end());
    EXPECT_EQ(report, (std::vector<std::string>{std::string(79, '-'), "Out2",
                                                "Pa_OpenStream: Error number: -9996 message: Invalid device",
                                                std::string(79, '-')}));
    EXPECT_EQ(d->lastStartFailure(), AudioStartFailure::NoDevice);
    // The message at launch names the cause the device met.
    pa().openResult = paDeviceUnavailable;
    EXPECT_FALSE(d->onPlay());
    EXPECT_EQ(d->lastStartFailure(), AudioStartFailure::DeviceBusy);
    pa().openResult = paNoError;
    // openResult is fine again, so the only cause left is that the instance's 48000 Hz is not
    // among the supported rates.
    pa().rates = {22050};
    EXPECT_FALSE(d->onPlay());
    EXPECT_EQ(d->lastStartFailure(), AudioStartFailure::RateRefused);
    pa().rates = {44100, 48000, 96000};
    ASSERT_TRUE(d->onPlay());
    EXPECT_EQ(d->lastStartFailure(), AudioStartFailure::None);
    EXPECT_TRUE(d->onStop());
    // This device was not given to the graph, so the test has to delete it.
    delete d;
}

TEST_F(EngineHostTest, SampleRatesKeepTheStandardOrderWithoutRefusedOnes)
{
    pa().rates = {96000, 22050, 48000, 11025};
    AudioDevice* d = device(1);
    std::vector<int32_t> rates;
    ASSERT_TRUE(d->listAvailableSampleRates(rates));
    // 11025 is missing although the script supports it, because only the rates the device itself
    // tries are listed; 44100 is missing because the script refuses it.
    EXPECT_EQ(rates, (std::vector<int32_t>{22050, 48000, 96000}));
    delete d;
}

// --- offline render thread ---------------------------------------------------------------------

TEST_F(EngineHostTest, OfflineThreadRendersBlocksBackToBackAndCountsThem)
{
    LogCapture log;
    instance.setOffline(true);
    DeviceManager* manager = DeviceManager::instance();
    manager->registerInstance(&instance);
    GraphManager& g = graph();
    auto* instrument = new ProbeInstrument();
    instrument->throwAt = 3;
    g.addInstrument(0, instrument);

    auto* thread = new OfflineThread();
    EXPECT_FALSE(thread->isRunning());
    ASSERT_EQ(thread->start(&instance), 1);
    // Waiting for more than 20 blocks puts the failure in block 3 well behind, which shows that
    // rendering goes on after an exception.
    ASSERT_TRUE(test::eventually([&] { return instrument->blocks.load() > 20; }));
    thread->stop();
    // Stopped means no block is in progress: the counts agree and stay.
    const int blocks = instrument->blocks.load();
    // With 25 blocks started, for example, 24 are counted, which makes 6144 frames.
    EXPECT_EQ(manager->getProcessedFrames(&instance), uint64_t(blocks - 1) * 256u); // the failed block is not counted
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(instrument->blocks.load(), blocks);
    EXPECT_EQ(log.count("OfflineThread: probe instrument fails once"), 1);
    EXPECT_EQ(thread->start(nullptr), 0);
    thread->kill();
}

TEST_F(EngineHostTest, OfflineThreadCyclesAndKillLeaveNoThread)
{
    // Taken before the OfflineThread exists, so its thread counts as new.
    const std::set<std::string> before = threadIds();
    DeviceManager::instance()->registerInstance(&instance);
    graph();
    auto* thread = new OfflineThread();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(thread->start(&instance), 1);
        thread->stop();
    }
    // A hundred start and stop rounds leave one thread: stop() parks it for the next start, and
    // only kill() ends it.
    EXPECT_EQ(OfflineThread::liveThreads(), 1);
    EXPECT_EQ(newThreads(before), 1);
    thread->kill();
    EXPECT_EQ(OfflineThread::liveThreads(), 0);
    // Polled, because the system may go on listing a thread for a moment after it has finished.
    EXPECT_TRUE(test::eventually([&] { return newThreads(before) == 0; }));
}

// --- requests ----------------------------------------------------------------------------------

class EngineRequestTest : public EngineHostTest {
protected:
    void SetUp() override
    {
        EngineHostTest::SetUp();
        FakeCastine::stage("quorvella Daskell", test::testDir() + "/product");
        fake = std::make_unique<FakeCastine>();
    }
    void TearDown() override
    {
        // Sent while the fake engine and the device tables are still there, since the shutdown may
        // need them. Some cases have already shut down by then, so a repeated shutdown has to be
        // harmless.
        send(KE_ENGINE_SHUTDOWN);
        fake.reset();
        EngineHostTest::TearDown();
    }
    // Passes a request on with everything unused set to zero, so each call below names only the
    // arguments it needs.
    static int32_t send(int32_t op, void* ptr = nullptr, void* out = nullptr, int32_t value = 0, int32_t index = 0,
                        int32_t extra = 0)
    {
        return sendEngineOpcode(op, ptr, out, value, index, extra, 0.0f);
    }
    // HOME is read on each call, so the path follows a change of the variable.
    static std::string logPath()
    {
        return std::string(getenv("HOME")) + "/.config/Tessiv/quorvella Daskell/quorvella Daskell Standalone.log";
    }
    std::unique_ptr<FakeCastine> fake;
};

TEST_F(EngineRequestTest, RequestsAnswerAsTheShellExpects)
{
    // "v2.116" and its terminator take 7 of the 8 bytes.
    char version[8] = {};
    EXPECT_EQ(send(KE_ENGINE_VERSION, version), 0);
    EXPECT_STREQ(version, "v2.116");
    EXPECT_TRUE(test::readWholeFile(logPath()).find("KE_ENGINE_VERSION") != std::string::npos);
    EXPECT_EQ(send(KE_ENGINE_VERSION), 1);
    ASSERT_EQ(send(KE_ENGINE_INITIALIZE), 0);

    // List protocol.
    uint32_t count = 99;
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_LIST), 1);
    // Without an entry buffer the request only reports how many devices there are. With one, the
    // value argument is its capacity and count returns how many entries were written: 2 of 3 here,
    // leaving the third untouched.
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_LIST, nullptr, &count), 0);
    EXPECT_EQ(count, 3u);
    AudioDeviceListEntry entries[3] = {};
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_LIST, entries, &count, 2), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(entries[0].name, "Dup32");
    EXPECT_EQ(entries[0].hostApi, 20);
    EXPECT_EQ(entries[0].maxOutputs, 32);
    EXPECT_EQ(entries[2].name[0], '\0');

    // Settings: a refused rate falls back to the first the device lists; bad sizes are refused.
    pa().rates = {48000, 96000};
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, 1), 0);
    // Still answers 0 although 44100 is refused: the rate becomes 48000 and the requested size of
    // 128 is kept.
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 44100, 128), 0);
    int32_t rate = 0, size = 0;
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &size), 0);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(size, 128);
    // 96000 is a supported rate, so the size alone causes the refusal. The check after the loop
    // shows that a refused request changes neither value.
    for (const int32_t bad : {0, -1, 8193})
        EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 96000, bad), 1) << bad;
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &size), 0);
    EXPECT_EQ(rate * 10000 + size, 48000 * 10000 + 128);

    // Playing.
    float latency = 0;
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_LATENCY_GET, &latency), 1);
    // Stopping while nothing plays answers 7, both before the start and after the first stop.
    EXPECT_EQ(send(KE_ENGINE_AUDIO_STOP), 7);
    EXPECT_EQ(send(KE_ENGINE_AUDIO_START), 0);
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_LATENCY_GET, &latency), 0);
    EXPECT_GT(latency, 0.0f);
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, 2), 1);
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 48000, 512), 1);
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET), 3);
    // 3 is what a successful add answers here: the remove below finds the slot filled and returns
    // 0.
    EXPECT_EQ(send(KE_ENGINE_INSTRUMENT_ADD), 3);
    EXPECT_EQ(send(KE_ENGINE_AUDIO_STOP), 0);
    EXPECT_EQ(send(KE_ENGINE_AUDIO_STOP), 7);

    // The instrument: added, refused by the engine, slot left empty.
    EXPECT_EQ(send(KE_ENGINE_INSTRUMENT_REMOVE, nullptr, nullptr, 0), 0);
    // Makes the fake engine report a failure, so the add answers 1. The remove after it also
    // answers 1 because the slot stayed empty, and the last setResult lifts the failure for later
    // requests.
    fake->setResult(9, -1, 2);
    EXPECT_EQ(send(KE_ENGINE_INSTRUMENT_ADD), 1);
    EXPECT_EQ(send(KE_ENGINE_INSTRUMENT_REMOVE, nullptr, nullptr, 0), 1);
    fake->setResult(9, -1, -1);

    // MIDI: the list by direction, disabling an unknown id.
    EXPECT_EQ(send(KE_ENGINE_MIDIDEVICE_LIST, nullptr, &count, 0, 0), 0);
    // Of the two scripted ports only "keys" is an input, and the list carries it as "keys(in)".
    EXPECT_EQ(count, 1u);
    MIDIDeviceListEntry midi[1] = {};
    EXPECT_EQ(send(KE_ENGINE_MIDIDEVICE_LIST, midi, &count, 1, 0), 0);
    EXPECT_STREQ(midi[0].name, "keys(in)");
    EXPECT_EQ(send(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, 77, -1), 0);
    EXPECT_EQ(send(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, midi[0].id, 1, 1), 0);
    UsedMIDIDeviceList used;
    EXPECT_EQ(send(KE_ENGINE_MIDIDEVICE_GETUSED, &used, nullptr, 2), 0);
    ASSERT_EQ(used.size(), 1u);
    // One number checks both fields: the id in the upper digits and the remember flag in the last.
    EXPECT_EQ(used[0].id * 10 + used[0].remember, midi[0].id * 10 + 1);

    // Unknown codes answer 3 and log nothing. The engine's own threads may log
    // meanwhile (the streamer starting): only this thread's lines count.
    const std::string before = test::readWholeFile(logPath());
    for (const int32_t code : {334, 400, 1000, 259})
        EXPECT_EQ(send(code), 3) << code;
    // The log only grows while the case runs, so everything past the old length was written by the
    // loop above.
    const std::string added = test::readWholeFile(logPath()).substr(before.size());
    EXPECT_EQ(added.find(":" + std::to_string(static_cast<uint64_t>(pthread_self())) + ":"), std::string::npos)
        << added;

    EngineArgumentList args{"/usr/bin/standalone", "song.castine"}, back;
    EXPECT_EQ(send(KE_ENGINE_APP_ARGUMENTS_SET, &args), 0);
    EXPECT_EQ(send(KE_ENGINE_APP_ARGUMENTS_GET, &back), 0);
    EXPECT_EQ(back, args);

    const std::string log = test::readWholeFile(logPath());
    EXPECT_NE(log.find("KE_ENGINE_AUDIODEVICE_SETTINGS, current device does NOT support 44100Hz, reverting to 48000"),
              std::string::npos);
}

TEST_F(EngineRequestTest, ShutdownReopensTheLogAndLeavesNoThreads)
{
    // Taken before the engine is initialised, so each thread it starts has to be gone again after
    // the shutdown.
    const std::set<std::string> before = threadIds();
    ASSERT_EQ(send(KE_ENGINE_INITIALIZE), 0);
    EXPECT_EQ(send(KE_ENGINE_AUDIO_START), 7); // neither device nor offline
    EXPECT_EQ(send(KE_ENGINE_OFFLINE_SET, nullptr, nullptr, 1), 0);
    EXPECT_EQ(send(KE_ENGINE_INSTRUMENT_ADD), 3);
    // Not const, because the request takes a plain void pointer and data() gives a writable one
    // only for a non-const string.
    std::string wav = test::testDir() + "/offline.wav";
    EXPECT_EQ(send(KE_ENGINE_RECORDING_FILE_SET, wav.data(), nullptr, 0, 32), 0);
    EXPECT_EQ(send(KE_ENGINE_RECORDING_START), 0);
    EXPECT_EQ(send(KE_ENGINE_AUDIO_START), 0);
    // Some blocks reach the file before the shutdown, however late the thread runs.
    EXPECT_TRUE(test::eventually([] {
        uint64_t kib = 0, seconds = 0;
        GraphManager::existing()->getRecordingStatus(kib, seconds);
        return kib > 0;
    }));
    // Sent while the offline thread is still rendering into the recording. The shutdown has to
    // stop the thread and finish the file, which is read back as a valid WAV below.
    EXPECT_EQ(send(KE_ENGINE_SHUTDOWN), 0);
    EXPECT_EQ(OfflineThread::liveThreads(), 0);
    EXPECT_TRUE(test::eventually([&] { return newThreads(before) == 0; })) << newThreads(before) << " new threads";
    const test::Wav w = test::readFloatWav(wav);
    EXPECT_TRUE(w.ok) << w.error;
    EXPECT_GT(w.samples.size(), 0u);

    ::unlink(logPath().c_str());
    // With the file removed, a log still held open would go on writing without a visible name.
    // Finding content at the path again shows that this request opened the log anew.
    EXPECT_EQ(send(KE_ENGINE_IDLE), 3);
    EXPECT_TRUE(test::readWholeFile(logPath()).size() > 0);
}

TEST_F(EngineRequestTest, WithoutAUserFolderTheLogGoesToStderrOnly)
{
    const std::string home = getenv("HOME");
    const std::string blocked = test::testDir() + "/not-a-folder";
    // An ordinary file serves as HOME, so no folder can be created below it.
    ASSERT_TRUE(test::writeWholeFile(blocked, "x"));
    const std::string cwd = test::testDir() + "/cwd";
    // Writing a file inside it makes the folder exist, so the chdir below has somewhere to go. A
    // log opened by its bare name would land there, which the last check rules out.
    ASSERT_TRUE(test::writeWholeFile(cwd + "/.keep", ""));
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    setenv("HOME", blocked.c_str(), 1);
    testing::internal::CaptureStderr();
    // Answers 1 because no version buffer is passed; the request is logged all the same, and that
    // line is looked for in stderr.
    EXPECT_EQ(send(KE_ENGINE_VERSION), 1);
    EXPECT_EQ(send(KE_ENGINE_SHUTDOWN), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // HOME and the working folder are put back before the results are checked, because TearDown
    // sends another request that logs.
    setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_NE(err.find("can't get app support path"), std::string::npos);
    EXPECT_NE(err.find("KE_ENGINE_VERSION"), std::string::npos);
    EXPECT_FALSE(std::ifstream(cwd + "/quorvella Daskell Standalone.log").good());
}

TEST_F(EngineRequestTest, WithoutAudioDevicesTheInstrumentIsAddedAndShutdownEndsEveryThread)
{
    // Replaces the three devices from SetUp with none, before the engine is initialised and
    // enumerates them.
    pa().reset({});
    const std::set<std::string> before = threadIds();
    ASSERT_EQ(send(KE_ENGINE_INITIALIZE), 0);
    // Starts at 99 so that the 0 below must have been written by the request.
    uint32_t count = 99;
    EXPECT_EQ(send(KE_ENGINE_AUDIODEVICE_LIST, nullptr, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(send(KE_ENGINE_AUDIO_START), 7);
    EXPECT_EQ(send(KE_ENGINE_INSTRUMENT_ADD), 3);
    EXPECT_EQ(send(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, 0, 1), 0); // opens the MIDI service
    EXPECT_EQ(send(KE_ENGINE_SHUTDOWN), 0);
    EXPECT_TRUE(test::eventually([&] { return newThreads(before) == 0; })) << newThreads(before) << " new threads";

    // A new start meets a new MIDI service, which enumerates again.
    pm().add({"pads", true});
    ASSERT_EQ(send(KE_ENGINE_INITIALIZE), 0);
    EXPECT_EQ(send(KE_ENGINE_MIDIDEVICE_LIST, nullptr, &count, 0, 0), 0);
    EXPECT_EQ(count, 2u);
}
