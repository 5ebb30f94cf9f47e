// standalone-probe's engine-request commands: the standalone's main job without
// its shell, driven only through sendEngineOpcode.
//
//   standalone-probe play --audio NAME [--midi NAME]... [--rate 48000] [--buffer 512] [--pair 0]
//                         [--state FILE] [--mid FILE] [--record WAV] [--seconds S]
//   standalone-probe render --mid FILE [--rate 44100] [--buffer 512] [--record WAV] [--seconds S]
//   standalone-probe request CODE [--value V] [--index I] [--extra E] [--opt F] [--ptr TEXT]
//
// play runs for --seconds, or until SIGINT or SIGTERM (a test that waits for the
// sound it asked for ends it then). Prints rcNNN=<answer> per request, then
// audio_device, rate, buffer, latency_ms, recorded_seconds, midi_position, level_l,
// level_r and clipped. Exit 2 when a named device is not there or the instrument does
// not start.
#include "EngineCommands.h"

#include <DeviceManager.h>
#include <EngineManager.h>
#include <GraphManager.h>
#include <StereoFileOutputModule.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// volatile sig_atomic_t is the type a signal handler may write while normal code reads it. The
// wait loop of runPlay polls the flag; nothing sets it back to 0.
volatile std::sig_atomic_t g_stopPlaying = 0;

// The handler does nothing but set the flag, because very little else may be done inside a signal
// handler. Stopping and reporting stay on the main thread.
void stopPlaying(int) { g_stopPlaying = 1; }

using probe::Options;
using probe::usage;

// Bytes before the samples of the recorder's WAV files.
constexpr uint64_t kWavHeaderBytes = 44;

// Sends one request and prints its answer as an rc line. Code that polls or reads values for the
// report calls sendEngineOpcode directly, which keeps those calls out of the printed list.
int32_t request(int32_t opcode, void* ptr = nullptr, void* out = nullptr, int32_t value = 0, int32_t index = 0,
                int32_t extra = 0, float opt = 0.0f)
{
    const int32_t rc = sendEngineOpcode(opcode, ptr, out, value, index, extra, opt);
    std::printf("rc%d=%d\n", opcode, rc);
    // Standard output to a pipe is buffered in blocks; flushing here lets a waiting test see an
    // answer as soon as it exists.
    std::fflush(stdout);
    return rc;
}

// Running maxima for the two channels. Successive reads of 0.2, 0.7 and 0.4 leave 0.7, and clipped
// stays true once it has been set.
struct Meters {
    float left = 0.0f;
    float right = 0.0f;
    bool clipped = false;

    // The meters keep their maximum since the last read; the run keeps the largest.
    void poll()
    {
        // existing() may give null, in which case the poll changes nothing and the figures
        // gathered so far stand.
        tessiv::GraphManager* graph = tessiv::GraphManager::existing();
        if (graph == nullptr)
            return;
        bool clip = false;
        float level = 0.0f, hold = 0.0f, peak = 0.0f;
        if (graph->getAudioStatForChannel(0, clip, level, hold, peak)) {
            left = std::max(left, level);
            clipped = clipped || clip;
        }
        if (graph->getAudioStatForChannel(1, clip, level, hold, peak)) {
            right = std::max(right, level);
            clipped = clipped || clip;
        }
    }
};

struct Settings {
    int32_t rate;
    int32_t buffer;
};

// The rate is checked while it is still a long long, so the narrowing to int32_t cannot turn a
// huge number into a plausible one. The caller passes the default rate: 48000 for play, 44100 for
// render.
Settings settingsOf(const Options& o, long long defaultRate)
{
    const long long rate = o.integer("rate", defaultRate);
    const long long buffer = o.integer("buffer", 512);
    if (rate <= 0 || rate > 384000)
        usage("--rate 1..384000");
    return {int32_t(rate), int32_t(buffer)};
}

double secondsOf(const Options& o, double fallback)
{
    const double seconds = o.number("seconds", fallback);
    // The negated comparison also refuses NaN, for which seconds < 0.0 would be false. Zero is
    // accepted.
    if (!(seconds >= 0.0) || seconds > 3600.0)
        usage("--seconds 0..3600");
    return seconds;
}

// Every value of a repeatable option, in command-line order.
std::vector<std::string> allValues(int argc, char** argv, const char* option)
{
    std::vector<std::string> values;
    // Starts after the program and command names and stops one word early, so a value always
    // follows a match. The inner ++i steps over that value, which keeps a value spelled like the
    // option from being taken for one. "play --midi A --midi B" gives {A, B}.
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            values.push_back(argv[++i]);
    return values;
}

// Asks twice: the first request has no buffer and yields the count, the second fills a list of
// that size, with the capacity passed as value. The first entry with exactly this name wins. -1
// means no match, and the caller treats any negative id as missing.
int32_t findAudioDevice(const std::string& name)
{
    uint32_t count = 0;
    request(KE_ENGINE_AUDIODEVICE_LIST, nullptr, &count);
    std::vector<AudioDeviceListEntry> entries(count);
    request(KE_ENGINE_AUDIODEVICE_LIST, entries.data(), &count, int32_t(count));
    for (uint32_t i = 0; i < count; ++i)
        if (name == entries[i].name)
            return entries[i].id;
    return -1;
}

// Works like findAudioDevice on the MIDI list at index 0. A lookup prints two rc lines, so two
// --midi options add four before their enable requests are counted.
int32_t findMIDIInput(const std::string& name)
{
    uint32_t count = 0;
    request(KE_ENGINE_MIDIDEVICE_LIST, nullptr, &count, 0, 0);
    std::vector<MIDIDeviceListEntry> entries(count);
    request(KE_ENGINE_MIDIDEVICE_LIST, entries.data(), &count, int32_t(count), 0);
    for (uint32_t i = 0; i < count; ++i)
        if (name == entries[i].name)
            return entries[i].id;
    return -1;
}

// Loads the MIDI file and records, as the probe's optional tail of a launch.
void fileAndRecording(const Options& o)
{
    if (o.has("mid")) {
        // request takes a plain void*, so the path sits in a non-const string whose data() is
        // writable and ends in a null byte.
        std::string path = o.text("mid", "");
        request(KE_ENGINE_MIDI_LOAD, path.data());
    }
    // Recording is started before the MIDI file plays, so the file's first notes fall inside the
    // recording.
    if (o.has("record")) {
        std::string path = o.text("record", "");
        request(KE_ENGINE_RECORDING_FILE_SET, path.data(), nullptr, 0, 32, 0);
        request(KE_ENGINE_RECORDING_START);
    }
    if (o.has("mid"))
        request(KE_ENGINE_MIDI_PLAY);
}

// Bypasses request because runRender asks this every 5 ms and would otherwise flood the output
// with rc lines. If the engine writes nothing, the answer is false.
bool recording()
{
    int32_t on = 0;
    sendEngineOpcode(KE_ENGINE_RECORDING_ISRECORDING, &on, nullptr, 0, 0, 0, 0.0f);
    return on != 0;
}

// Must run before KE_ENGINE_SHUTDOWN, since it still asks the engine for settings and position.
// Values that cannot be read keep their zero defaults, for example the recorded seconds when there
// is no graph manager.
void report(const std::string& audioDevice, double latencyMs, const Meters& meters)
{
    int32_t rate = 0, buffer = 0;
    sendEngineOpcode(KE_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &buffer, 0, 0, 0, 0.0f);
    double position = 0.0;
    sendEngineOpcode(KE_ENGINE_MIDI_POSITION_GET, &position, nullptr, 0, 0, 0, 0.0f);
    uint64_t sizeKiB = 0, seconds = 0;
    if (tessiv::GraphManager* graph = tessiv::GraphManager::existing())
        graph->getRecordingStatus(sizeKiB, seconds);
    std::printf("audio_device=%s\nrate=%d\nbuffer=%d\nlatency_ms=%.3f\nrecorded_seconds=%llu\n", audioDevice.c_str(),
                rate, buffer, latencyMs, static_cast<unsigned long long>(seconds));
    std::printf("midi_position=%.6f\nlevel_l=%.6f\nlevel_r=%.6f\nclipped=%d\n", position, meters.left, meters.right,
                meters.clipped ? 1 : 0);
}

// Ends the recording first, while audio still runs, then the audio. KE_ENGINE_SHUTDOWN is left to
// the callers, which call report in between. A recording that has already ended gets no stop
// request.
void stopAndShutDown()
{
    if (recording())
        request(KE_ENGINE_RECORDING_STOP);
    request(KE_ENGINE_AUDIO_STOP);
}

} // namespace

int runPlay(const Options& o, int argc, char** argv)
{
    if (!o.has("audio"))
        usage("standalone-probe play --audio NAME [--midi NAME]... [--rate R] [--buffer N] [--pair P] "
              "[--state FILE] [--mid FILE] [--record WAV] [--seconds S]");
    const Settings settings = settingsOf(o, 48000);
    const double seconds = secondsOf(o, 1.0);
    const std::string audioName = o.text("audio", "");
    // The handlers go in before the engine starts. A signal during start-up then only sets the
    // flag, the wait loop is skipped, and the normal stop, report and shutdown still run.
    std::signal(SIGINT, stopPlaying);
    std::signal(SIGTERM, stopPlaying);
    std::vector<char> state;
    // The state file is read before KE_ENGINE_INITIALIZE, so an unreadable path ends the command
    // with no engine to shut down.
    if (o.has("state")) {
        std::ifstream in(o.text("state", ""), std::ios::binary);
        if (!in)
            usage("cannot read " + o.text("state", ""));
        state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    request(KE_ENGINE_INITIALIZE);
    const int32_t device = findAudioDevice(audioName);
    // From here on the engine is initialised, so the early exits send KE_ENGINE_SHUTDOWN before
    // they return 2.
    if (device < 0) {
        std::fprintf(stderr, "standalone-probe: no audio device named \"%s\"\n", audioName.c_str());
        request(KE_ENGINE_SHUTDOWN);
        return 2;
    }
    // Device, settings, output pair and MIDI inputs are all chosen before KE_ENGINE_AUDIO_START.
    request(KE_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, device);
    request(KE_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, settings.rate, settings.buffer);
    request(KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, nullptr, nullptr, int32_t(o.integer("pair", 0)));
    for (const std::string& name : allValues(argc, argv, "--midi")) {
        const int32_t id = findMIDIInput(name);
        if (id < 0) {
            std::fprintf(stderr, "standalone-probe: no MIDI input named \"%s\"\n", name.c_str());
            request(KE_ENGINE_SHUTDOWN);
            return 2;
        }
        request(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, id, 1, 0);
    }
    request(KE_ENGINE_AUDIO_START);
    request(KE_ENGINE_INSTRUMENT_ADD);
    float latency = 0.0f;
    request(KE_ENGINE_AUDIODEVICE_LATENCY_GET, &latency);
    // The state goes in after KE_ENGINE_INSTRUMENT_ADD, when there is an instrument to take it.
    // Its size travels in extra. An empty file sends no request.
    if (!state.empty())
        request(KE_ENGINE_INSTRUMENT_CHUNK_LOAD, state.data(), nullptr, 0, 0, int32_t(state.size()));
    fileAndRecording(o);

    Meters meters;
    // The time starts once loading is done, and steady_clock keeps a change of the system clock
    // from stretching or cutting the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && g_stopPlaying == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        meters.poll();
    }
    // Collects what the meters gathered since the last pass, before the audio stops. With
    // --seconds 0 the loop never runs and this is the one reading.
    meters.poll();
    stopAndShutDown();
    report(audioName, latency, meters);
    request(KE_ENGINE_SHUTDOWN);
    return 0;
}

int runRender(const Options& o)
{
    if (!o.has("mid"))
        usage("standalone-probe render --mid FILE [--rate R] [--buffer N] [--record WAV] [--seconds S]");
    const Settings settings = settingsOf(o, 44100);
    // Kept apart from the number because an absent --seconds also reads as 0.0: absent means play
    // to the end of the file, while 0 is a real limit.
    const bool limited = o.has("seconds");
    const double seconds = secondsOf(o, 0.0);

    request(KE_ENGINE_INITIALIZE);
    request(KE_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, settings.rate, settings.buffer);
    request(KE_ENGINE_OFFLINE_SET, nullptr, nullptr, 1);
    // Without an instrument the file player never advances: nothing would end the run.
    if (request(KE_ENGINE_INSTRUMENT_ADD) != 3) {
        std::fprintf(stderr, "standalone-probe: the instrument did not start\n");
        request(KE_ENGINE_SHUTDOWN);
        return 2;
    }
    // 2.5 s at 44100 gives 110250 frames. A frame in the file is 8 bytes, so the limit set below
    // becomes 44 + 882000 + 1 = 882045 bytes.
    const uint64_t frames = uint64_t(std::llround(seconds * settings.rate));
    // The file ends after exactly that many frames, so two runs match bit for bit.
    if (limited && o.has("record"))
        if (tessiv::StereoFileOutputModule* file = tessiv::GraphManager::instance()->getFileOutput())
            file->setMaxFileBytes(kWavHeaderBytes + 8 * frames + 1); // the writer keeps a pad byte free
    // Unlike runPlay, the file and the recorder are armed before the audio starts, so rendering
    // and recording begin together at the first block.
    fileAndRecording(o);
    request(KE_ENGINE_AUDIO_START);

    tessiv::DeviceManager* devices = tessiv::DeviceManager::existing();
    tessiv::Instance* instance = tessiv::EngineManager::instance()->getInstance();
    Meters meters;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        meters.poll();
        const uint64_t done = devices != nullptr ? devices->getProcessedFrames(instance) : 0;
        // With --record the recorder's own end decides; otherwise --seconds compares processed
        // frames with the target. When neither is given, the position check below ends the run.
        if (o.has("record") ? !recording() : (limited ? done >= frames : false))
            break;
        if (!o.has("record") && !limited) {
            double position = 0.0;
            sendEngineOpcode(KE_ENGINE_MIDI_POSITION_GET, &position, nullptr, 0, 0, 0, 0.0f);
            // A position of 1.0 is taken as the end of the MIDI file.
            if (position >= 1.0)
                break;
        }
    }
    meters.poll();
    stopAndShutDown();
    report("", 0.0, meters);
    request(KE_ENGINE_SHUTDOWN);
    return 0;
}

int runRequest(const Options& o)
{
    if (o.positional().size() != 1)
        usage("standalone-probe request CODE [--value V] [--index I] [--extra E] [--opt F] [--ptr TEXT]");
    char* end = nullptr;
    // Base 0 lets the prefix choose the number system: 16 and 0x10 are the same code, while 010 is
    // 8.
    const long code = std::strtol(o.positional()[0].c_str(), &end, 0);
    if (end == nullptr || *end != '\0')
        usage("CODE wants an integer");
    std::string text = o.text("ptr", "");
    uint32_t out = 0;
    // The text is a local writable copy that lives until the function returns; without --ptr the
    // request gets null rather than an empty string.
    const int32_t rc = request(int32_t(code), o.has("ptr") ? text.data() : nullptr, &out,
                               int32_t(o.integer("value", 0)), int32_t(o.integer("index", 0)),
                               int32_t(o.integer("extra", 0)), float(o.number("opt", 0.0)));
    std::printf("out=%u\n", out);
    // Shuts the engine down without an rc line, and skips this when the requested code was itself
    // the shutdown, which would otherwise be sent twice.
    if (code != KE_ENGINE_SHUTDOWN)
        sendEngineOpcode(KE_ENGINE_SHUTDOWN, nullptr, nullptr, 0, 0, 0, 0.0f);
    (void)rc;
    // The engine's answer is found in the rc line alone; the exit code is 0 whatever it was.
    return 0;
}
