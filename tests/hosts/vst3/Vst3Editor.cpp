// "vst3_conformance editor": the bundle's editor view on the real engine, attached to
// a host window of the harness's host loop, its frame a run loop, with audio
// rendered on an audio thread throughout. Prints the set-up ("view=1", "width=…",
// "height=…", "attached=RESULT", "handlers=N", one "timer MS" per timer), then
// "ready host=0x… editor=0x…", and answers commands on stdin with lines ending "ok":
//   wait MS       runs the run loop
//   edits         the component handler's calls since the last time:
//                 "begin ID NAME", "value ID NAME NORMALIZED", "end ID NAME"
//   changes       the restartComponent and setDirty calls since the last time
//   get NAME      "value=NORMALIZED" of the parameter of that title
//   close         removed() and release; prints "handlers=N timers=N children=N"
//   open          a new view, attached again, printing the set-up lines
//   violations    handler calls made off the main thread
//   quit
// With --second a second instance of the bundle, without an editor, renders beside
// the first (peak2, copystate), as the instrument on a second track.
// "vst3_conformance cycles [N]": N instance lives with an editor each (runCycles).
#include "EditorModeLoop.h"
#include "HostLoop.h"
#include "ModuleOption.h"
#include "Vst3TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vst3host {
namespace {

using namespace Steinberg::Vst;

constexpr int32 kBlock = 512;
constexpr double kRate = 48000.0;

std::string ascii(const String128 title)
{
    std::string out;
    for (int i = 0; i < 128 && title[i]; ++i)
        out += title[i] < 128 ? char(title[i]) : '?';
    return out;
}

class EditorSession : public tessiv::test::EditorMode {
public:
    // The host's loop and window outlive the session, as a workstation's do.
    explicit EditorSession(harness::HostLoop& hostLoop, bool withSecond = false)
        : host(hostLoop), m_withSecond(withSecond)
    {
    }
    ~EditorSession() override
    {
        if (frame)
            frame->release();
        if (loop)
            loop->release();
    }

    bool start()
    {
        if (!instance.create("Test Host") || !instance.start(kRate, kBlock))
            return false;
        if (m_withSecond && !(second.create("Test Host") && second.start(kRate, kBlock)))
            return false;
        loop = new RunLoop;
        frame = new PlugFrame(loop);
        m_audio = std::thread([this] { renderLoop(); });
        // Only what the editor brings counts.
        instance.handler->clear();
        return true;
    }

    void stop()
    {
        m_running = false;
        if (m_audio.joinable())
            m_audio.join();
        for (Instance* each : {&second, &instance}) {
            if (each->processor)
                each->stop();
            each->destroy();
        }
    }

    void open(std::ostream& out) override
    {
        view = instance.controller->createView("editor");
        out << "view=" << (view != nullptr) << "\n";
        if (!view)
            return;
        ViewRect size{};
        if (view->getSize(&size) == kResultOk)
            out << "width=" << size.getWidth() << "\nheight=" << size.getHeight() << "\n";
        if (!host.hostWindow() && !host.openHostWindow(std::max(size.getWidth(), 1), std::max(size.getHeight(), 1))) {
            out << "host_error=" << host.error() << "\n";
            return;
        }
        view->setFrame(frame);
        const tresult attached = view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(host.hostWindow())),
                                                kPlatformTypeX11EmbedWindowID);
        out << "attached=" << attached << "\nhandlers=" << loop->handlerCount() << "\n";
        for (const auto& [interval, count] : loop->timerIntervals())
            for (int i = 0; i < count; ++i)
                out << "timer " << interval << "\n";
    }

    void close(std::ostream& out) override
    {
        if (view) {
            view->removed();
            out << "handlers=" << loop->handlerCount() << "\ntimers=" << loop->timerCount() << "\n";
            view->setFrame(nullptr);
            view->release();
            view = nullptr;
        }
        out << "children=" << (host.hostWindow() ? host.children(host.hostWindow()).size() : 0) << "\n";
    }

    // "begin ID NAME", "value ID NAME V", "end ID NAME".
    void wait(int ms) override { loop->run(ms); }
    std::uint32_t hostWindow() override { return host.hostWindow(); }
    std::vector<std::string> violations() override
    {
        drainCalls();
        return m_violations;
    }

    std::vector<std::string> takeChanges() override
    {
        drainCalls();
        std::vector<std::string> out;
        out.swap(m_changes);
        return out;
    }

    double takePeak() override { return m_peak.take(); }
    double takeSecondPeak() override { return second.processor ? m_secondPeak.take() : -1.0; }

    // As a workstation copies a track: the first's component state loaded into the
    // second's component, then handed to its controller.
    bool copyStateToSecond() override
    {
        if (!second.component)
            return false;
        auto* stream = new MemoryStream;
        bool copied = instance.component->getState(stream) == kResultOk;
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        copied = copied && second.component->setState(stream) == kResultOk;
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        copied = copied && second.controller->setComponentState(stream) == kResultOk;
        stream->release();
        return copied;
    }
    std::vector<std::string> takeEdits() override
    {
        drainCalls();
        std::vector<std::string> out;
        out.swap(m_edits);
        return out;
    }

    // Sorts the handler's calls into edits and whole-state changes.
    void drainCalls()
    {
        for (const HandlerCall& call : instance.handler->calls()) {
            if (call.what == "restart" || call.what == "dirty")
                m_changes.push_back(call.what + " " + std::to_string(call.value));
            if (call.what != "begin" && call.what != "perform" && call.what != "end")
                continue;
            char value[40] = "";
            if (call.what == "perform")
                std::snprintf(value, sizeof value, " %.9f", call.normalized);
            m_edits.push_back((call.what == "perform" ? std::string("value") : call.what) + " "
                              + std::to_string(call.value) + " \"" + titleOf(ParamID(call.value)) + "\"" + value);
            if (call.thread != m_mainThread)
                m_violations.push_back(call.what + " " + std::to_string(call.value) + " off the main thread");
        }
        instance.handler->clear();
    }

    std::string titleOf(ParamID id) const
    {
        ParameterInfo info{};
        for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
            if (instance.controller->getParameterInfo(i, info) == kResultOk && info.id == id)
                return ascii(info.title);
        return "?";
    }

    bool valueOf(const std::string& title, double& value) override
    {
        ParameterInfo info{};
        for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
            if (instance.controller->getParameterInfo(i, info) == kResultOk && ascii(info.title) == title) {
                value = instance.controller->getParamNormalized(info.id);
                return true;
            }
        return false;
    }

    std::uint32_t editorWindow() override
    {
        const auto children = host.hostWindow() ? host.children(host.hostWindow()) : std::vector<std::uint32_t>();
        return children.empty() ? 0 : children.back();
    }

    Instance instance;
    harness::HostLoop& host;
    RunLoop* loop = nullptr;
    PlugFrame* frame = nullptr;
    IPlugView* view = nullptr;
    std::vector<std::string> m_violations;
    std::vector<std::string> m_edits;
    std::vector<std::string> m_changes;

private:
    void renderLoop()
    {
        Block block(kBlock);
        Block other(kBlock);
        tessiv::test::renderPaced(m_running, kBlock, kRate, [&] {
            block.events->events.clear();
            instance.processor->process(block.data);
            m_peak.note(block.left, block.right);
            if (second.processor) {
                second.processor->process(other.data);
                m_secondPeak.note(other.left, other.right);
            }
        });
    }

    bool m_withSecond = false;
    Instance second;
    tessiv::test::PeakMeter m_peak;
    tessiv::test::PeakMeter m_secondPeak;
    const std::thread::id m_mainThread = std::this_thread::get_id();
    std::atomic<bool> m_running{true};
    std::thread m_audio;
};

int editorMode(const std::vector<std::string>& args)
{
    if (!tessiv::test::loadModuleForEditor([] { return module().getFactory != nullptr; })) {
        std::fprintf(stderr, "editor: bundle not loaded: %s\n", bundlePath());
        return 1;
    }
    harness::HostLoop host;
    EditorSession session(host, tessiv::test::wantsSecond(args));
    if (!session.start()) {
        std::fprintf(stderr, "editor: the instance did not start\n");
        session.stop();
        return 1;
    }
    const int status = tessiv::test::runEditorCommands(session);
    session.stop();
    return status;
}

int cyclesMode(const std::vector<std::string>& args)
{
    if (!tessiv::test::loadModuleForEditor([] { return module().getFactory != nullptr; }, false)) {
        std::fprintf(stderr, "cycles: bundle not loaded: %s\n", bundlePath());
        return 1;
    }
    harness::HostLoop host;
    return tessiv::test::runCycles(args, [&](std::ostream& out) {
        EditorSession session(host);
        if (!session.start()) {
            out << "start failed\n";
            session.stop();
            return false;
        }
        session.open(out);
        const bool attached = session.view != nullptr;
        const auto wait = [&](int ms) { session.wait(ms); };
        const bool shown = attached && tessiv::test::waitFor(wait, [&] { return session.editorWindow() != 0; });
        session.close(out);
        const bool released = tessiv::test::waitFor(wait, [&] {
            return session.loop->handlerCount() == 0 && session.loop->timerCount() == 0
                   && host.children(host.hostWindow()).empty();
        });
        const bool clean = session.violations().empty();
        session.stop();
        out << "shown=" << shown << " released=" << released << " clean=" << clean << "\n";
        return shown && released && clean;
    });
}

// Picked once GoogleTest runs (the SDK's interface ids are made during static
// initialisation, so the mode cannot start before main).
class EditorModeSwitch : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::vector<std::string> args = tessiv::test::commandLine();
        if (args.size() >= 2 && args[1] == "editor")
            std::exit(editorMode(args));
        if (args.size() >= 2 && args[1] == "cycles")
            std::exit(cyclesMode(args));
    }
};

[[maybe_unused]] ::testing::Environment* const kEditorMode = ::testing::AddGlobalTestEnvironment(new EditorModeSwitch);

} // namespace
} // namespace vst3host
