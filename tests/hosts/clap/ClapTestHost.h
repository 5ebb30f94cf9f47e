// A small CLAP host for the module's tests: it loads the module with the dynamic
// loader, walks the factory, offers the nine host extensions the module asks for,
// runs process on an audio thread of its own and records every call the module
// makes into it. Main-thread-only host calls made on another thread are recorded
// as violations; the fixture fails a test that caused one.
#pragma once

#include "ClapExtensions.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clapharness {

// The module file under test and its entry, loaded once per process.
struct Module {
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};
const char* modulePath();
// Loads and inits the module (once) and fetches the factory.
Module& module();

// Copies of the events a module pushed, whole.
struct OutEvent {
    std::vector<uint8_t> bytes;
    const clap_event_header_t* header() const { return reinterpret_cast<const clap_event_header_t*>(bytes.data()); }
    template <typename T>
    const T& as() const { return *reinterpret_cast<const T*>(bytes.data()); }
};

// An input event list built from whole events of any kind.
class InputEvents {
public:
    InputEvents();
    template <typename T>
    void add(const T& event)
    {
        std::vector<uint8_t> bytes(sizeof(T));
        std::memcpy(bytes.data(), &event, sizeof(T));
        m_events.push_back(std::move(bytes));
    }
    void addRaw(std::vector<uint8_t> bytes) { m_events.push_back(std::move(bytes)); }
    const clap_input_events_t* list() const { return &m_list; }
    size_t size() const { return m_events.size(); }

private:
    static uint32_t CLAP_ABI sizeOf(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* list, uint32_t index);
    std::vector<std::vector<uint8_t>> m_events;
    clap_input_events_t m_list;
};

class OutputEvents {
public:
    OutputEvents();
    const clap_output_events_t* list() const { return &m_list; }
    std::vector<OutEvent> events;

private:
    static bool CLAP_ABI tryPush(const clap_output_events_t* list, const clap_event_header_t* event);
    clap_output_events_t m_list;
};

clap_event_note_t noteEvent(uint16_t type, int32_t noteId, int16_t key, int16_t channel = 0, int16_t port = 0,
                            double velocity = 0.8, uint32_t time = 0);

// The host side of one plug-in instance.
// A process call's record: `frames` frames, the output bus if any, no input audio.
inline clap_process_t processRecord(uint32_t frames, clap_audio_buffer_t* outputs, const clap_input_events_t* in,
                                    const clap_output_events_t* out, const clap_event_transport_t* transport = nullptr)
{
    clap_process_t proc{};
    proc.steady_time = -1;
    proc.frames_count = frames;
    proc.transport = transport;
    proc.audio_outputs = outputs;
    proc.audio_outputs_count = outputs ? 1 : 0;
    proc.in_events = in;
    proc.out_events = out;
    return proc;
}

class TestHost {
public:
    TestHost();
    ~TestHost();

    const clap_host_t* host() const { return &m_host; }
    // Creates the plug-in through the factory (null when the factory refuses).
    const clap_plugin_t* create(const char* id = nullptr);
    const clap_plugin_t* plugin() const { return m_plugin; }
    template <typename T>
    const T* ext(const char* id) const
    {
        return static_cast<const T*>(m_plugin->get_extension(m_plugin, id));
    }
    void destroy();

    // Runs fn on the host's audio thread and waits for it.
    void onAudioThread(const std::function<void()>& fn);
    // One process call on the audio thread with a stereo output of `frames`
    // (or without outputs); the module's output events are collected.
    clap_process_status process(uint32_t frames, const InputEvents* in = nullptr,
                                const clap_event_transport_t* transport = nullptr, bool withOutputs = true);
    std::vector<float> left, right;
    OutputEvents out;

    // What the module called, in order: "rescan 9", "request_restart", "mark_dirty",
    // "register_fd 7 5", "register_timer 40 -> 1", "unregister_timer 2",
    // "voice_changed", "request_flush", "request_callback", "request_resize 3 4", ...
    std::vector<std::string> calls() const;
    int count(const std::string& call) const;
    void clearCalls();
    std::vector<std::string> violations() const;

    // Registered descriptors (fd -> flags) and timers (host id -> period ms).
    std::map<int, uint32_t> fds;
    std::map<clap_id, uint32_t> timers;
    // Set: register_fd and register_timer refuse, as a host without a free slot may.
    bool refuseLoopServices = false;
    // Called from inside request_flush when set.
    std::function<void()> onRequestFlush;
    // Drives on_main_thread after request_callback, like a host's loop does.
    void runMainThreadCallbacks();

    clap_version_t version = CLAP_VERSION_INIT;

private:
    void record(const std::string& call, bool mainThreadOnly);
    bool isMainThread() const { return std::this_thread::get_id() == m_mainThread; }
    bool isAudioThread() const { return std::this_thread::get_id() == m_audioThread.load(); }
    static TestHost* self(const clap_host_t* host) { return static_cast<TestHost*>(host->host_data); }
    static const void* CLAP_ABI getExtension(const clap_host_t* host, const char* id);

    clap_host_t m_host{};
    const clap_plugin_t* m_plugin = nullptr;
    std::thread::id m_mainThread;
    std::atomic<std::thread::id> m_audioThread{};
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_violations;
    std::atomic<bool> m_callbackRequested{false};

    clap_host_log_t m_log;
    clap_host_thread_check_t m_threadCheck;
    clap_host_latency_t m_latency;
    clap_host_voice_info_t m_voiceInfo;
    clap_host_state_t m_state;
    clap_host_params_t m_params;
    clap_host_gui_t m_gui;
    clap_host_posix_fd_support_t m_fd;
    clap_host_timer_support_t m_timer;
    clap_id m_nextTimer = 1;
};

// "clap_conformance editor" (ClapEditor.cpp): the module's editor in a real X window,
// driven by commands on stdin.
int editorMode(const std::vector<std::string>& args);
// "clap_conformance cycles [N]" (ClapEditor.cpp): instances made and destroyed with
// their editor, the engine library released by the module in between.
int cyclesMode(const std::vector<std::string>& args);

} // namespace clapharness
