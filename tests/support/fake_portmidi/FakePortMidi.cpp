// A stand-in libportmidi.so.0 for whole-program tests, put first on LD_LIBRARY_PATH
// so that every copy of the MIDI service in the process (the standalone's and the
// engine library's) reads the same ports.
//
// Environment:
//   FAKE_PORTMIDI_INPUTS   input port names, separated by ';'
//   FAKE_PORTMIDI_OUTPUTS  output port names, separated by ';' (ids follow the inputs)
//   FAKE_PORTMIDI_SCRIPT   what every opened input delivers: "ms status d1 d2" items
//                          separated by ';', ms counted from the previous item's
//                          delivery (the first item's from the input's open or gate), so
//                          a reader starved for a while still gets the items that far apart
//   FAKE_PORTMIDI_GATE     a path: an input delivers nothing, and its script's clock does
//                          not run, until the path exists (a test creates it once the
//                          program is ready to play)
//   FAKE_PORTMIDI_LOG      file that gets a line "<CLOCK_MONOTONIC seconds> <status>" for
//                          every item an input delivers, so a test knows when it arrived
//
// Pm_Terminate ends PortMidi for the whole process, as the library does: open
// streams stop delivering until they are closed.
// A device's info reads "opened" while a stream of the current start is open on it.
#include <portmidi.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ScriptItem {
    long ms;
    PmMessage message;
};

struct Stream {
    std::chrono::steady_clock::time_point since; // the open, the gate or the last delivery
    size_t next = 0;
    unsigned generation;
    bool gated = false; // still waiting for the gate
    PmDeviceID device = pmNoDevice;
};

struct State {
    std::mutex mutex;
    bool initialised = false;
    unsigned generation = 0; // a terminate makes older streams deaf
    std::vector<std::string> names;
    std::vector<PmDeviceInfo> infos;
    // Streams open on each device: PortMidi reports a device open while it has one.
    std::vector<int> openStreams;
    size_t inputs = 0;
    std::vector<ScriptItem> script;
    std::string gate;

    State()
    {
        if (const char* path = getenv("FAKE_PORTMIDI_GATE"))
            gate = path;
        split(getenv("FAKE_PORTMIDI_INPUTS"), names);
        inputs = names.size();
        split(getenv("FAKE_PORTMIDI_OUTPUTS"), names);
        for (size_t i = 0; i < names.size(); ++i)
            infos.push_back(PmDeviceInfo{1, "ALSA", names[i].c_str(), i < inputs, i >= inputs, 0});
        openStreams.assign(infos.size(), 0);
        std::vector<std::string> items;
        split(getenv("FAKE_PORTMIDI_SCRIPT"), items);
        for (const std::string& item : items) {
            std::istringstream in(item);
            long ms = 0;
            std::string status;
            int d1 = 0, d2 = 0;
            if (in >> ms >> status >> d1 >> d2)
                script.push_back({ms, Pm_Message(std::stoi(status, nullptr, 0), d1, d2)});
        }
    }

    static void split(const char* text, std::vector<std::string>& out)
    {
        if (text == nullptr)
            return;
        std::string s(text);
        size_t start = 0;
        while (start <= s.size()) {
            const size_t end = s.find(';', start);
            const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!part.empty())
                out.push_back(part);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
};

State& state()
{
    static State s;
    return s;
}

// Caller holds the state's mutex.
void opened(PmDeviceID id, int change)
{
    State& s = state();
    if (id < 0 || size_t(id) >= s.infos.size())
        return;
    s.openStreams[size_t(id)] += change;
    s.infos[size_t(id)].opened = s.openStreams[size_t(id)] > 0;
}

} // namespace

// The build hides symbols by default; these are the library's interface.
#define FAKE_PM extern "C" __attribute__((visibility("default")))


FAKE_PM PmError Pm_Initialize(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().initialised = true;
    return pmNoError;
}

FAKE_PM PmError Pm_Terminate(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().initialised = false;
    ++state().generation;
    // The streams of the old generation are forgotten, as the library forgets them.
    state().openStreams.assign(state().infos.size(), 0);
    for (PmDeviceInfo& info : state().infos)
        info.opened = 0;
    return pmNoError;
}

FAKE_PM int Pm_CountDevices(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().initialised ? int(state().infos.size()) : 0;
}

FAKE_PM PmDeviceID Pm_GetDefaultInputDeviceID(void) { return state().inputs > 0 ? 0 : pmNoDevice; }

FAKE_PM PmDeviceID Pm_GetDefaultOutputDeviceID(void)
{
    return state().infos.size() > state().inputs ? PmDeviceID(state().inputs) : pmNoDevice;
}

FAKE_PM const PmDeviceInfo* Pm_GetDeviceInfo(PmDeviceID id)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (!state().initialised || id < 0 || size_t(id) >= state().infos.size())
        return nullptr;
    return &state().infos[size_t(id)];
}

FAKE_PM PmError Pm_OpenInput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (stream == nullptr || !state().initialised || id < 0 || size_t(id) >= state().inputs)
        return pmInvalidDeviceId;
    *stream = new Stream{std::chrono::steady_clock::now(), 0, state().generation, !state().gate.empty(), id};
    opened(id, 1);
    return pmNoError;
}

FAKE_PM PmError Pm_OpenOutput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*,
                               int32_t)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (stream == nullptr || !state().initialised || id < PmDeviceID(state().inputs) ||
        size_t(id) >= state().infos.size())
        return pmInvalidDeviceId;
    *stream = new Stream{std::chrono::steady_clock::now(), state().script.size(), state().generation, false, id};
    opened(id, 1);
    return pmNoError;
}

FAKE_PM PmError Pm_Close(PortMidiStream* stream)
{
    if (stream == nullptr)
        return pmBadPtr;
    std::lock_guard<std::mutex> lock(state().mutex);
    auto* s = static_cast<Stream*>(stream);
    if (s->generation == state().generation)
        opened(s->device, -1);
    delete s;
    return pmNoError;
}

FAKE_PM int Pm_Read(PortMidiStream* stream, PmEvent* buffer, int32_t length)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto* s = static_cast<Stream*>(stream);
    if (s == nullptr || buffer == nullptr)
        return pmBadPtr;
    if (!state().initialised || s->generation != state().generation)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (s->gated) {
        if (access(state().gate.c_str(), F_OK) != 0)
            return 0;
        s->gated = false;
        s->since = now;
    }
    int n = 0;
    while (n < length && s->next < state().script.size() &&
           std::chrono::milliseconds(state().script[s->next].ms) <= now - s->since) {
        buffer[n].message = state().script[s->next].message;
        buffer[n].timestamp = PmTimestamp(state().script[s->next].ms);
        ++n;
        ++s->next;
        s->since = now;
    }
    if (n > 0)
        if (const char* path = getenv("FAKE_PORTMIDI_LOG"))
            if (FILE* log = fopen(path, "a")) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
                for (int i = 0; i < n; ++i)
                    fprintf(log, "%.6f 0x%02x\n", seconds, unsigned(Pm_MessageStatus(buffer[i].message)));
                fclose(log);
            }
    return n;
}

