// The object behind every CLAP plug-in instance of the module.
//
// It embeds the clap_plugin the host drives, owns one engine-library client
// (through VEXAWrapperHolder) and turns the host's calls into engine opcodes. The
// engine reports back through hostCallback, which routes each notification to the
// host extension it concerns.
//
// Threads: the host's main thread runs init, destroy, activate, deactivate, the
// extensions and on_main_thread; its audio thread runs process, start, stop and
// reset. The engine calls hostCallback from its audio thread (parameter changes
// that arrive with host events) or from the editor (the main thread). Gesture
// state and the queue of events for the host live under hostEventLock, which the
// audio thread only tries. Main-thread-only host calls made necessary by a
// notification on another thread are deferred to on_main_thread.
//
// Files: ClapPlugin.cpp (lifecycle, callbacks), ClapProcess.cpp (process, event
// translation), ClapParams.cpp, ClapGui.cpp (editor, descriptors, timers),
// ClapState.cpp (state, ports, latency, voice information).
#pragma once

#include "ClapExtensions.h"
#include "ClapProduct.h"

#include "EngineBoundary.h"
#include "ProductDescriptor.h"
#include "VEXAWrapper.h"
#include "VEXAWrapperHolder.h"

#include <TVK/Mutex.h>
#include <TVK/ParameterInfo.h>

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <thread>

// A record waiting for the host's output queue; kind is the CLAP event type.
struct PendingHostEvent {
    int32_t kind; // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
    int32_t param;
    float value;
};

// What the host learned of a parameter, kept to tell whether a program change
// changed its description or its value.
struct SeenParameter {
    char name[64];
    float minValue;
    float maxValue;
    float defaultValue;
    uint8_t flags;
    uint32_t type;
    double value;
};

// A sounding note as the host addressed it.
struct HeldNote {
    int32_t noteId; // -1 when the host gave none
    int16_t port;
    int16_t channel;
    int16_t key;
};

// The product record the client loads the engine for.
const ProductDescriptor& clapProduct();

struct my_plug_t : public tessiv::VEXAWrapperHolder {
    ~my_plug_t() override;

    // Makes the object for a host; the factory hands out &plugin. [main thread]
    static const clap_plugin_t* create(const clap_host_t* host);
    static my_plug_t* from(const clap_plugin_t* plugin);

    // The engine's notifications (user data = the object). 0 handled, 2 not.
    static int32_t hostCallback(uint32_t code, const void* p, void* q, int32_t a, int32_t b, int32_t c, float value,
                                void* user);

    // clap_plugin operations.
    bool init();
    void destroy();
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process(const clap_process_t* process);
    const void* getExtension(const char* id);
    void onMainThread();

    // Processing (ClapProcess.cpp). [audio thread, or main thread while not processing]
    // All of a list's events behind those waiting from earlier calls: into the room
    // while they fit, the rest waiting for the next calls.
    void translateEvents(const clap_input_events_t* in, uint32_t frames);
    void translateEvent(const clap_event_header_t* event, uint32_t frames);
    // How a translated event goes on: into the list; counted, then taken, carried or
    // folded as the thinner plans a list over the room; or waiting behind others.
    enum class Emit { Direct, Count, Keep, Wait };
    void emit(const EngineEvent& e);
    // Writes the line of an episode of calls over the room once it is over (finish: now).
    // [main thread]
    void tellOverflows(bool finish);
    void applyTransport(const clap_event_transport_t& transport, uint32_t frames);
    void clearEventList();
    void reportEndedNotes(const clap_output_events_t* out);

    // Parameters (ClapParams.cpp).
    void prepHostParams();
    // Sends and empties the queue; the caller holds hostEventLock.
    void flushHostEvents(const clap_output_events_t* out);
    void onParameterChanged(const ParameterInfo* info, int32_t a, int32_t param, int32_t origin, float value);
    void onEditBegin(int32_t param);
    void onEditEnd(int32_t param);
    void onProgramsChanged();
    void applyProgramsChanged(); // [main thread]
    // Reads the exposed parameters again; sets what differs from the last reading.
    void rereadParameters(bool& described, bool& values);

    // Editor, descriptors and timers (ClapGui.cpp). [main thread]
    void onViewNotification(int32_t code, int32_t a, int32_t b);

    // Voice information (ClapState.cpp).
    void onVoiceCount(int32_t count);

    // Threads.
    bool onMainThreadNow() const;
    bool onAudioThreadNow() const;
    // Locks the queue: waits on other threads, only tries on the audio thread.
    bool lockHostEvents();
    // Appends under the held lock; false when full.
    bool queueLocked(int32_t kind, int32_t param, float value);
    void requestFlush();
    void logLine(const char* text);

    std::map<uint32_t, int32_t> hostTimers;
    // Descriptors the host accepted; only these are handed back to it.
    std::set<int> hostFds;
    PendingHostEvent pendingHostEvents[clapmodule::kMaxPendingHostEvents];
    uint32_t pendingCount = 0;
    tessiv::Mutex hostEventLock{"clapHostEvents", false};

    clap_plugin_t plugin{};
    clap_window_t window{};
    const clap_host_t* host = nullptr;

    const clap_host_log_t* hostLog = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_voice_info_t* hostVoiceInfo = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_params_t* hostParamsExt = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_posix_fd_support_t* hostFd = nullptr;
    const clap_host_timer_support_t* hostTimerSupport = nullptr;

    // Handed to the engine every block; filled in place, never reallocated.
    EngineEventListRecord eventList{};

    int32_t hostParams[clapmodule::kParameterCount] = {};
    SeenParameter seenParams[clapmodule::kParameterCount] = {};
    uint32_t hostParamCount = 0;
    bool hostParamsBuilt = false;

    HeldNote heldNotes[clapmodule::kMaxHeldNotes] = {};
    uint32_t heldCount = 0;
    HeldNote endedNotes[clapmodule::kMaxEndedNotes] = {};
    uint32_t endedCount = 0;

    // A block over the list's room: the plan, what waits for the next calls, the
    // points folded, and the bookkeeping as the block found it, for its second and
    // third walk.
    Emit emitMode = Emit::Direct;
    bool listOverflowed = false;
    EventThinner thinner;
    EventCarry carry;
    uint64_t folded = 0;
    HeldNote savedHeld[clapmodule::kMaxHeldNotes] = {};
    HeldNote savedEnded[clapmodule::kMaxEndedNotes] = {};
    EventOverflowEpisodes eventOverflows;
    uint64_t quietFrames = 0;

    uint64_t sampleRate = 44100;
    uint64_t maxFrames = 1024;
    uint32_t latency = 0;
    std::atomic<uint32_t> voiceCount{clapmodule::kVoiceCapacity};

    // Guarded by hostEventLock.
    int32_t gestureParam = -1;
    std::atomic<float> gestureValue{0.0f};

    std::atomic<bool> active{false};
    std::atomic<bool> rescanPending{false};
    // Work for on_main_thread, set by notifications that came on another thread.
    std::atomic<bool> programsChangedPending{false};
    std::atomic<bool> voiceChangedPending{false};

    std::thread::id mainThread;
    std::atomic<bool> processing{false};
    // Between a successful start_processing and stop_processing.
    std::atomic<bool> started{false};
    // A stop since activate: the next start restarts the engine's processing state.
    std::atomic<bool> restartOnStart{false};
    std::atomic<std::thread::id> audioThread{};

    bool editorRefusedLogged = false;
    // Stands in for output buffers a host did not provide (the engine then renders 0 frames).
    float silentPlane[16] = {};
    float* silentPlanes[2] = {silentPlane, silentPlane};
};

// Extension tables (defined beside their operations).
extern const clap_plugin_latency_t g_clapLatency;
extern const clap_plugin_audio_ports_t g_clapAudioPorts;
extern const clap_plugin_note_ports_t g_clapNotePorts;
extern const clap_plugin_params_t g_clapParams;
extern const clap_plugin_gui_t g_clapGui;
extern const clap_plugin_state_t g_clapState;
extern const clap_plugin_voice_info_t g_clapVoiceInfo;
extern const clap_plugin_posix_fd_support_t g_clapFdSupport;
extern const clap_plugin_timer_support_t g_clapTimerSupport;
