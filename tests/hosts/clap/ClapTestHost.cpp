/*
 * Loads one CLAP module per process and plays the host to it through plain C callback tables,
 * whose ctx or host_data pointer leads each callback back to its C++ object. Calls such as a
 * rescan or a restart request pass through record(), which keeps them as text and checks the
 * calling thread. The thread that constructs a TestHost counts as its main thread, while process()
 * starts an audio thread for each block and joins it before returning. create() must have returned
 * a plug-in before process() is used, because the plug-in pointer is dereferenced there without a
 * check.
 */
#include "ClapTestHost.h"

#include "ModuleOption.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace clapharness {

// Command line, install check or the built module (ModuleOption.h).
const char* modulePath()
{
    // Static, so that the pointer from c_str() outlives the call; the choice is made once and then
    // kept.
    static const std::string chosen = tessiv::test::chosenModule("TESSIV_TEST_CLAP_MODULE", QUORVELLA_CLAP_PATH);
    return chosen.c_str();
}

Module& module()
{
    // Runs on the first call only. A failed load is kept as well, so later calls return the same
    // half-filled Module instead of trying again.
    static Module m = [] {
        // Message boxes of the client must never wait for a user.
        unsetenv("DISPLAY");
        Module mod;
        // RTLD_NOW makes an unresolved symbol fail here, as a null handle, and not later in the
        // middle of a test.
        mod.handle = dlopen(modulePath(), RTLD_NOW | RTLD_LOCAL);
        if (!mod.handle)
            return mod;
        mod.entry = static_cast<const clap_plugin_entry_t*>(dlsym(mod.handle, "clap_entry"));
        // init() has to succeed before the factory may be asked for. If it returns false, entry
        // stays set but factory stays null, and the factory is what create() tests.
        if (mod.entry && mod.entry->init(modulePath()))
            mod.factory = static_cast<const clap_plugin_factory_t*>(mod.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        return mod;
    }();
    return m;
}

InputEvents::InputEvents()
{
    // The list points back at this object, so the object must stay in place while a plug-in can
    // read the list; a copy's list would still lead to the original.
    m_list.ctx = this;
    m_list.size = sizeOf;
    m_list.get = get;
}

uint32_t CLAP_ABI InputEvents::sizeOf(const clap_input_events_t* list)
{
    return static_cast<uint32_t>(static_cast<const InputEvents*>(list->ctx)->m_events.size());
}

const clap_event_header_t* CLAP_ABI InputEvents::get(const clap_input_events_t* list, uint32_t index)
{
    const auto* self = static_cast<const InputEvents*>(list->ctx);
    if (index >= self->m_events.size())
        return nullptr;
    // Points into the stored bytes without copying, so it is valid only while the event stays in
    // the list.
    return reinterpret_cast<const clap_event_header_t*>(self->m_events[index].data());
}

OutputEvents::OutputEvents()
{
    m_list.ctx = this;
    m_list.try_push = tryPush;
}

bool CLAP_ABI OutputEvents::tryPush(const clap_output_events_t* list, const clap_event_header_t* event)
{
    auto* self = static_cast<OutputEvents*>(list->ctx);
    OutEvent e;
    // Copies as many bytes as the event's own size field says, not just the header, so that
    // as<T>() can read the payload after the plug-in's buffer is gone.
    e.bytes.assign(reinterpret_cast<const uint8_t*>(event), reinterpret_cast<const uint8_t*>(event) + event->size);
    self->events.push_back(std::move(e));
    return true;
}

clap_event_note_t noteEvent(uint16_t type, int32_t noteId, int16_t key, int16_t channel, int16_t port,
                            double velocity, uint32_t time)
{
    // Zeroed first, which leaves header.flags at 0.
    clap_event_note_t e{};
    e.header.size = sizeof(e);
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = type;
    e.note_id = noteId;
    e.port_index = port;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

TestHost::TestHost()
{
    m_mainThread = std::this_thread::get_id();
    m_host.clap_version = CLAP_VERSION_INIT;
    m_host.host_data = this;
    m_host.name = "clap_conformance";
    m_host.vendor = "tests";
    m_host.url = "";
    m_host.version = "1";
    m_host.get_extension = getExtension;
    m_host.request_restart = [](const clap_host_t* h) { self(h)->record("request_restart", false); };
    m_host.request_process = [](const clap_host_t* h) { self(h)->record("request_process", false); };
    m_host.request_callback = [](const clap_host_t* h) {
        self(h)->record("request_callback", false);
        // Only sets a flag; on_main_thread runs later, when a test calls runMainThreadCallbacks().
        // The flag is atomic because the request may come from another thread.
        self(h)->m_callbackRequested = true;
    };

    m_log.log = [](const clap_host_t* h, clap_log_severity s, const char* msg) {
        self(h)->record("log " + std::to_string(s) + " " + (msg ? msg : ""), false);
    };
    m_threadCheck.is_main_thread = [](const clap_host_t* h) { return self(h)->isMainThread(); };
    m_threadCheck.is_audio_thread = [](const clap_host_t* h) { return self(h)->isAudioThread(); };
    m_latency.changed = [](const clap_host_t* h) { self(h)->record("latency_changed", true); };
    m_voiceInfo.changed = [](const clap_host_t* h) { self(h)->record("voice_changed", true); };
    m_state.mark_dirty = [](const clap_host_t* h) { self(h)->record("mark_dirty", true); };
    m_params.rescan = [](const clap_host_t* h, clap_param_rescan_flags f) {
        self(h)->record("rescan " + std::to_string(f), true);
    };
    m_params.clear = [](const clap_host_t* h, clap_id id, clap_param_clear_flags f) {
        self(h)->record("clear " + std::to_string(id) + " " + std::to_string(f), true);
    };
    m_params.request_flush = [](const clap_host_t* h) {
        TestHost* t = self(h);
        // Never from the audio thread, by the standard.
        if (t->isAudioThread()) {
            // The guard has its own scope because record() below takes the same non-recursive
            // mutex; holding it until then would deadlock.
            std::lock_guard<std::mutex> g(t->m_lock);
            t->m_violations.push_back("request_flush on the audio thread");
        }
        t->record("request_flush", false);
        // Runs on the caller's thread, after the call is recorded and with no lock held, so the
        // hook may itself use calls() or count().
        if (t->onRequestFlush)
            t->onRequestFlush();
    };
    m_gui.resize_hints_changed = [](const clap_host_t* h) { self(h)->record("resize_hints_changed", true); };
    m_gui.request_resize = [](const clap_host_t* h, uint32_t w, uint32_t hh) {
        self(h)->record("request_resize " + std::to_string(w) + " " + std::to_string(hh), false);
        return true;
    };
    m_gui.request_show = [](const clap_host_t* h) {
        self(h)->record("request_show", false);
        return true;
    };
    m_gui.request_hide = [](const clap_host_t* h) {
        self(h)->record("request_hide", false);
        return true;
    };
    m_gui.closed = [](const clap_host_t* h, bool d) { self(h)->record(std::string("closed ") + (d ? "1" : "0"), true); };
    m_fd.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t f) {
        // The text carries the flags alone: descriptor 9 with flags 1 gives "register_fd 1". It is
        // recorded before the refusal, so refused attempts show up too.
        self(h)->record("register_fd " + std::to_string(f), true);
        if (self(h)->refuseLoopServices)
            return false;
        self(h)->fds[fd] = f;
        return true;
    };
    m_fd.modify_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t f) {
        self(h)->record("modify_fd " + std::to_string(f), true);
        self(h)->fds[fd] = f;
        return true;
    };
    m_fd.unregister_fd = [](const clap_host_t* h, int fd) {
        self(h)->record("unregister_fd", true);
        // True only if the descriptor was registered, so a second unregister answers false.
        return self(h)->fds.erase(fd) == 1;
    };
    m_timer.register_timer = [](const clap_host_t* h, uint32_t period, clap_id* id) {
        TestHost* t = self(h);
        if (t->refuseLoopServices) {
            t->record("register_timer " + std::to_string(period) + " refused", true);
            return false;
        }
        // Taken after the refusal check, so a refused timer uses up no id. The first accepted one
        // with period 40 reads "register_timer 40 -> 1".
        const clap_id mine = t->m_nextTimer++;
        t->timers[mine] = period;
        if (id)
            *id = mine;
        t->record("register_timer " + std::to_string(period) + " -> " + std::to_string(mine), true);
        return true;
    };
    m_timer.unregister_timer = [](const clap_host_t* h, clap_id id) {
        self(h)->record("unregister_timer " + std::to_string(id), true);
        return self(h)->timers.erase(id) == 1;
    };
}

// Destroys the plug-in while the members still exist, so calls it makes on its way out still find
// the tables, the mutex and the log.
TestHost::~TestHost() { destroy(); }

const void* CLAP_ABI TestHost::getExtension(const clap_host_t* host, const char* id)
{
    TestHost* t = self(host);
    // A null id becomes an empty name, which ends in the null return like an unknown extension.
    const std::string name = id ? id : "";
    if (name == CLAP_EXT_LOG)
        return &t->m_log;
    if (name == CLAP_EXT_THREAD_CHECK)
        return &t->m_threadCheck;
    if (name == CLAP_EXT_LATENCY)
        return &t->m_latency;
    if (name == CLAP_EXT_VOICE_INFO)
        return &t->m_voiceInfo;
    if (name == CLAP_EXT_STATE)
        return &t->m_state;
    if (name == CLAP_EXT_PARAMS)
        return &t->m_params;
    if (name == CLAP_EXT_GUI)
        return &t->m_gui;
    if (name == CLAP_EXT_POSIX_FD_SUPPORT)
        return &t->m_fd;
    if (name == CLAP_EXT_TIMER_SUPPORT)
        return &t->m_timer;
    return nullptr;
}

const clap_plugin_t* TestHost::create(const char* id)
{
    Module& m = module();
    if (!m.factory)
        return nullptr;
    // Copied here so that a test can change `version` before create() and have the plug-in see it.
    m_host.clap_version = version;
    const char* wanted = id ? id : m.factory->get_plugin_descriptor(m.factory, 0)->id;
    m_plugin = m.factory->create_plugin(m.factory, &m_host, wanted);
    return m_plugin;
}

void TestHost::destroy()
{
    if (m_plugin) {
        m_plugin->destroy(m_plugin);
        // Cleared so that the destructor does nothing after an explicit destroy().
        m_plugin = nullptr;
    }
}

void TestHost::record(const std::string& call, bool mainThreadOnly)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(call);
    if (mainThreadOnly && std::this_thread::get_id() != m_mainThread)
        m_violations.push_back(call + " off the main thread");
}

std::vector<std::string> TestHost::calls() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
}

int TestHost::count(const std::string& call) const
{
    // Compares the whole text, so "rescan" does not count "rescan 9". calls() returns a copy,
    // which is walked without the lock.
    int n = 0;
    for (const std::string& c : calls())
        n += c == call ? 1 : 0;
    return n;
}

void TestHost::clearCalls()
{
    std::lock_guard<std::mutex> g(m_lock);
    // Violations are kept, so clearing the calls cannot hide one.
    m_calls.clear();
}

std::vector<std::string> TestHost::violations() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_violations;
}

void TestHost::runMainThreadCallbacks()
{
    // The flag is taken and cleared before the call, so a request made inside on_main_thread waits
    // for the next run. Several requests before one run lead to a single call.
    if (m_callbackRequested.exchange(false) && m_plugin)
        m_plugin->on_main_thread(m_plugin);
}

void TestHost::onAudioThread(const std::function<void()>& fn)
{
    std::thread audio([&] {
        // Set inside the new thread, before fn, so that thread checks made during fn already
        // answer correctly. It is reset afterwards because the system may reuse a thread id.
        m_audioThread = std::this_thread::get_id();
        fn();
        m_audioThread = std::thread::id();
    });
    audio.join();
}

clap_process_status TestHost::process(uint32_t frames, const InputEvents* in, const clap_event_transport_t* transport,
                                      bool withOutputs)
{
    // Refilled with silence for each block, so nonzero samples come from this call. `out` is not
    // cleared and gathers events over several blocks.
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    float* planes[2] = {left.data(), right.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = planes;
    buffer.channel_count = 2;
    // Lives to the end of the function because proc keeps a pointer to its list.
    InputEvents empty;
    const clap_process_t proc =
        processRecord(frames, withOutputs ? &buffer : nullptr, in ? in->list() : empty.list(), out.list(), transport);
    clap_process_status status = CLAP_PROCESS_ERROR;
    onAudioThread([&] { status = m_plugin->process(m_plugin, &proc); });
    return status;
}

} // namespace clapharness
