// "clap_conformance editor": the module's editor on the real engine, embedded in a
// host window of the harness's host loop, with audio rendered on the host's audio
// thread throughout. The module's descriptor and timers are served by the loop.
// Prints the set-up ("create=1", "width=…", "height=…", "set_parent=1", one
// "fd FLAGS" and "timer MS" per registration), then "ready host=0x… editor=0x…",
// and answers commands on stdin with lines ending "ok":
//   wait MS       runs the host loop
//   edits         the parameter events the module sent since the last call:
//                 "begin ID NAME", "value ID NAME V", "end ID NAME"
//   changes       mark_dirty, request_restart and rescan calls since the last call
//   get NAME      "value=V" of the parameter of that name (params.get_value)
//   close         gui.destroy; prints "fds=N timers=N children=N"
//   open          gui.create and set_parent again, printing the set-up lines
//   violations    the host calls made on a wrong thread
//   quit
// With --second a second instance of the module, without an editor, renders beside
// the first (peak2, copystate).
// "clap_conformance cycles [N]": N instance lives with an editor each (runCycles).
#include "ClapStream.h"
#include "ClapTestHost.h"
#include "EditorModeLoop.h"
#include "HostLoop.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace clapharness {
namespace {

// Runs a CLAP plug-in's editor in a test host's window while a separate thread renders audio in
// blocks of this many frames. The calling thread opens and closes the editor, answers commands and
// pumps the host loop; sync() keeps the loop's watches and timers equal to what the plug-in has
// registered. Parameter events go the other way, from the render thread through a locked list to
// takeEdits(). A session is used in the order start, open, wait and close as often as needed, then
// stop, which must come before destruction because it joins the render thread.
constexpr uint32_t kBlock = 512;

class EditorSession : public tessiv::test::EditorMode {
public:
    // The host's loop and window outlive the session, as a workstation's do.
    explicit EditorSession(harness::HostLoop& hostLoop, bool withSecond = false)
        : loop(hostLoop), m_withSecond(withSecond)
    {
    }
    // The loop outlives the session and its callbacks capture this, so whatever is still
    // registered is withdrawn here; otherwise the loop could call into a dead object.
    ~EditorSession() override
    {
        for (const auto& watched : m_watched)
            loop.unwatch(watched.second);
        for (const auto& timed : m_timed)
            loop.removeTimer(timed.second);
    }

    bool start()
    {
        plugin = host.create();
        bool ready = plugin != nullptr;
        if (ready) {
            // The guard lives for the init call alone; activation and everything later run without
            // it.
            tessiv::test::EngineStartLeaksIgnored ignored;
            ready = plugin->init(plugin);
        }
        if (!ready || !plugin->activate(plugin, 48000.0, 32, kBlock))
            return false;
        bool started = false;
        // CLAP wants start_processing on the audio thread, while init and activate belong to the
        // main thread. The result comes back through the captured flag.
        host.onAudioThread([&] { started = plugin->start_processing(plugin); });
        if (!started)
            return false;
        if (m_withSecond) {
            second = m_second.create();
            bool made = second != nullptr;
            if (made) {
                tessiv::test::EngineStartLeaksIgnored ignored;
                made = second->init(second);
            }
            if (!made || !second->activate(second, 48000.0, 32, kBlock))
                return false;
            m_second.onAudioThread([&] { started = second->start_processing(second); });
            if (!started)
                return false;
        }
        gui = host.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
        params = host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        fdSupport = host.ext<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
        timerSupport = host.ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        // Started after both instances are processing and second is set, because the render thread
        // reads these members without a lock. It is already running if the return below is false,
        // so a caller has to call stop() after a failed start too.
        m_audio = std::thread([this] { renderLoop(); });
        // Only what the editor brings counts.
        m_callsSeen = host.calls().size();
        return gui && params;
    }

    void stop()
    {
        // The render thread is joined first, so no process call can overlap stop_processing,
        // deactivate or destroy. Clearing the plug-in pointers makes a second call do nothing.
        m_running = false;
        if (m_audio.joinable())
            m_audio.join();
        if (second) {
            m_second.onAudioThread([&] { second->stop_processing(second); });
            second->deactivate(second);
            m_second.destroy();
            second = nullptr;
        }
        if (plugin) {
            host.onAudioThread([&] { plugin->stop_processing(plugin); });
            plugin->deactivate(plugin);
            host.destroy();
            plugin = nullptr;
        }
    }

    void open(std::ostream& out) override
    {
        const bool created = gui->create(plugin, CLAP_WINDOW_API_X11, false);
        out << "create=" << created << "\n";
        uint32_t width = 0, height = 0;
        if (created && gui->get_size(plugin, &width, &height))
            out << "width=" << width << "\nheight=" << height << "\n";
        if (!created)
            return;
        // The host window is made at the first open, in the size the editor reports, with 1 in
        // place of a zero width or height. Later opens reuse it as it is.
        if (!loop.hostWindow() && !loop.openHostWindow(int(width ? width : 1), int(height ? height : 1))) {
            out << "host_error=" << loop.error() << "\n";
            return;
        }
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = loop.hostWindow();
        out << "set_parent=" << gui->set_parent(plugin, &window) << "\n";
        out << "show=" << gui->show(plugin) << "\n";
        // Registrations made during create, set_parent and show are handed to the loop here,
        // before the lists are printed, so the editor is served from the next wait on.
        sync();
        for (const auto& [fd, flags] : host.fds)
            out << "fd " << flags << "\n";
        for (const auto& [id, period] : host.timers)
            out << "timer " << period << "\n";
        m_open = true;
    }

    void close(std::ostream& out) override
    {
        if (m_open)
            gui->destroy(plugin);
        m_open = false;
        // Drops the watches and timers the editor gave back in destroy, so the loop no longer
        // calls on_fd or on_timer for them. The counts that follow are the host's own and show
        // what is still registered.
        sync();
        out << "fds=" << host.fds.size() << "\ntimers=" << host.timers.size()
            << "\nchildren=" << (loop.hostWindow() ? loop.children(loop.hostWindow()).size() : 0) << "\n";
    }

    void wait(int ms) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The time is cut into slices of 5 ms so that callbacks the plug-in requested, and
        // descriptors or timers it adds or removes meanwhile, are handled between slices. The body
        // runs once even for 0 ms.
        do {
            loop.runFor(5);
            host.runMainThreadCallbacks();
            sync();
        } while (std::chrono::steady_clock::now() < end);
    }

    std::vector<std::string> takeEdits() override
    {
        std::vector<std::string> edits;
        {
            // Swapping under the lock keeps it held briefly; the slower name lookups below then
            // work on a private list while the render thread goes on.
            std::lock_guard<std::mutex> lock(m_editLock);
            edits.swap(m_edits);
        }
        // "kind id [value]" from the audio thread; the name is looked up here.
        for (std::string& edit : edits) {
            std::istringstream in(edit);
            std::string kind, value;
            clap_id id = 0;
            in >> kind >> id >> value;
            // With a parameter 3 called Gain, "value 3 0.500000" becomes value 3 "Gain" 0.500000.
            // A "begin 3" has no third word, so value stays empty and nothing follows the name.
            edit = kind + " " + std::to_string(id) + " \"" + nameOf(id) + "\"" + (value.empty() ? "" : " " + value);
        }
        return edits;
    }

    std::vector<std::string> takeChanges() override
    {
        std::vector<std::string> changes;
        const std::vector<std::string> calls = host.calls();
        // Starts where the last call ended. The rfind at position 0 is a prefix test, so rescan
        // entries match whatever text follows; other calls are skipped for good, since the mark
        // moves to the end of the list.
        for (size_t i = m_callsSeen; i < calls.size(); ++i)
            if (calls[i] == "mark_dirty" || calls[i] == "request_restart" || calls[i].rfind("rescan", 0) == 0)
                changes.push_back(calls[i]);
        m_callsSeen = calls.size();
        return changes;
    }

    std::vector<std::string> violations() override { return host.violations(); }
    std::uint32_t hostWindow() override { return loop.hostWindow(); }

    std::string nameOf(clap_id id) const
    {
        for (uint32_t i = 0; i < params->count(plugin); ++i) {
            clap_param_info_t info{};
            if (params->get_info(plugin, i, &info) && info.id == id)
                return info.name;
        }
        return "?";
    }

    bool valueOf(const std::string& name, double& value) override
    {
        // The first parameter with this name wins if several share it. False means that no name
        // matched or that get_value itself failed.
        for (uint32_t i = 0; i < params->count(plugin); ++i) {
            clap_param_info_t info{};
            if (params->get_info(plugin, i, &info) && name == info.name)
                return params->get_value(plugin, info.id, &value);
        }
        return false;
    }

    std::uint32_t editorWindow() override
    {
        const auto children = loop.hostWindow() ? loop.children(loop.hostWindow()) : std::vector<std::uint32_t>();
        return children.empty() ? 0 : children.back();
    }

    TestHost host;
    harness::HostLoop& loop;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_posix_fd_support_t* fdSupport = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;

private:
    // The loop serves what the module registered with the host, and only that.
    void sync()
    {
        // New descriptors are added first, then those the host no longer lists are removed. The
        // map keeps the loop's handle, which unwatch needs, and fd = fd gives the callback its own
        // copy of the number.
        for (const auto& [fd, flags] : host.fds)
            if (!m_watched.count(fd) && fdSupport)
                m_watched[fd] = loop.watch(fd, [this, fd = fd] { fdSupport->on_fd(plugin, fd, CLAP_POSIX_FD_READ); });
        for (auto it = m_watched.begin(); it != m_watched.end();)
            if (!host.fds.count(it->first)) {
                loop.unwatch(it->second);
                // erase returns the next valid iterator, so only the other branch may advance;
                // incrementing an erased one is undefined.
                it = m_watched.erase(it);
            } else {
                ++it;
            }
        for (const auto& [id, period] : host.timers)
            if (!m_timed.count(id) && timerSupport)
                m_timed[id] = loop.addTimer(int(period), [this, id = id] { timerSupport->on_timer(plugin, id); });
        for (auto it = m_timed.begin(); it != m_timed.end();)
            if (!host.timers.count(it->first)) {
                loop.removeTimer(it->second);
                it = m_timed.erase(it);
            } else {
                ++it;
            }
    }

    void renderLoop()
    {
        tessiv::test::renderPaced(m_running, kBlock, 48000.0, [this] {
            // Emptied before each block, so the events read below belong to this block and none is
            // reported twice.
            host.out.events.clear();
            host.process(kBlock);
            m_peak.note(host.left, host.right);
            if (second) {
                m_second.process(kBlock);
                m_secondPeak.note(m_second.left, m_second.right);
            }
            std::vector<std::string> seen;
            for (const OutEvent& e : host.out.events) {
                // Event type numbers have their meaning only within their space, so an event from
                // another space could be mistaken for a gesture or value.
                if (e.header()->space_id != CLAP_CORE_EVENT_SPACE_ID)
                    continue;
                const uint16_t type = e.header()->type;
                if (type == CLAP_EVENT_PARAM_GESTURE_BEGIN || type == CLAP_EVENT_PARAM_GESTURE_END) {
                    const auto& g = e.as<clap_event_param_gesture_t>();
                    seen.push_back(std::string(type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin " : "end ")
                                   + std::to_string(g.param_id));
                } else if (type == CLAP_EVENT_PARAM_VALUE) {
                    const auto& v = e.as<clap_event_param_value_t>();
                    char text[64];
                    std::snprintf(text, sizeof text, "value %u %.6f", v.param_id, v.value);
                    seen.push_back(text);
                }
            }
            // The lock is taken once per block, and only when there is something to hand over, so
            // a block without edits never waits for takeEdits().
            if (!seen.empty()) {
                std::lock_guard<std::mutex> lock(m_editLock);
                m_edits.insert(m_edits.end(), seen.begin(), seen.end());
            }
        });
    }

public:
    double takePeak() override { return m_peak.take(); }
    // -1 tells a missing second instance apart from a silent one.
    double takeSecondPeak() override { return second ? m_secondPeak.take() : -1.0; }

    // As a workstation copies a track: the first's saved state loaded into the second.
    bool copyStateToSecond() override
    {
        const auto* from = host.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
        const auto* to = second ? m_second.ext<clap_plugin_state_t>(CLAP_EXT_STATE) : nullptr;
        if (!from || !to)
            return false;
        Stream stream;
        stream.step = SIZE_MAX;
        // The load is tried only if the save succeeded. Both ends belong to one Stream, so the
        // second instance reads what the first wrote.
        return from->save(plugin, &stream.out) && to->load(second, &stream.in);
    }

    const clap_plugin_t* second = nullptr;

private:
    bool m_withSecond = false;
    TestHost m_second;
    tessiv::test::PeakMeter m_peak;
    tessiv::test::PeakMeter m_secondPeak;
    // True from the start, so the render thread can run as soon as it is made. It is atomic
    // because stop() clears it from another thread.
    std::atomic<bool> m_running{true};
    std::thread m_audio;
    bool m_open = false;
    size_t m_callsSeen = 0;
    std::mutex m_editLock;
    std::vector<std::string> m_edits;
    // Both maps lead from the plug-in's key, a descriptor or a timer id, to the handle the loop
    // returned. Only sync() and the destructor change what the loop holds for them.
    std::map<int, int> m_watched;
    std::map<clap_id, int> m_timed;
};

} // namespace

int editorMode(const std::vector<std::string>& args)
{
    if (!tessiv::test::loadModuleForEditor([] { return module().factory != nullptr; })) {
        std::fprintf(stderr, "editor: module not loaded: %s\n", modulePath());
        return 1;
    }
    // Declared before the session so that it is destroyed after it; the session's destructor still
    // calls into the loop.
    harness::HostLoop loop;
    EditorSession session(loop, tessiv::test::wantsSecond(args));
    if (!session.start()) {
        std::fprintf(stderr, "editor: the plug-in did not start\n");
        session.stop();
        return 1;
    }
    const int status = tessiv::test::runEditorCommands(session);
    session.stop();
    return status;
}

int cyclesMode(const std::vector<std::string>& args)
{
    if (!tessiv::test::loadModuleForEditor([] { return module().factory != nullptr; }, false)) {
        std::fprintf(stderr, "cycles: module not loaded: %s\n", modulePath());
        return 1;
    }
    // One loop serves all the cycles, so the host window opened in the first is reused, while each
    // cycle makes a new session and plug-in instance.
    harness::HostLoop loop;
    return tessiv::test::runCycles(args, [&](std::ostream& out) {
        EditorSession session(loop);
        if (!session.start()) {
            out << "start failed\n";
            session.stop();
            return false;
        }
        session.open(out);
        const auto wait = [&](int ms) { session.wait(ms); };
        const bool shown = tessiv::test::waitFor(wait, [&] { return session.editorWindow() != 0; });
        session.close(out);
        // Pumping goes on after close because child windows and registrations may disappear only
        // once pending work has run.
        const bool released = tessiv::test::waitFor(wait, [&] {
            return session.host.fds.empty() && session.host.timers.empty() && loop.children(loop.hostWindow()).empty();
        });
        session.stop();
        // Read after stop(), so wrong-thread calls made during shutdown count against the cycle as
        // well.
        const bool clean = session.violations().empty();
        out << "shown=" << shown << " released=" << released << " clean=" << clean << "\n";
        return shown && released && clean;
    });
}

} // namespace clapharness
