// The module's plug-in view. It draws nothing: the engine builds and draws its
// editor in an X11 window that this view embeds in the host's parent window. It
// lends the engine the host's run loop: the engine asks (through the controller)
// for a descriptor to be watched and for timers, and the view passes readiness and
// ticks back. Without a run loop from the factory, timers of its own class run on
// the frame's run loop.
//
// The view reaches the client through the processor's token on every use, so a
// processor released first leaves it inert. Every registration it made with a run
// loop ends when it is removed or destroyed.
//
// Threads: everything runs on the host's UI thread.
#pragma once

#include "Timer.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <public.sdk/source/vst/vsteditcontroller.h>

#include <cstdint>
#include <map>

namespace vst3module {

class PlugController;

// A timer registered directly with a run loop (the fallback when the factory has
// none). Count 1 at creation.
class LinuxPlatformTimer2 : public Steinberg::Timer, public Steinberg::Linux::ITimerHandler {
public:
    explicit LinuxPlatformTimer2(Steinberg::Linux::IRunLoop* runLoop);
    ~LinuxPlatformTimer2() override;

    // Registers for the interval; false (not running) when 0 or refused.
    bool start(Steinberg::ITimerCallback* callback, Steinberg::uint64 milliseconds);
    void stop() override;
    void PLUGIN_API onTimer() override;

    OBJ_METHODS(LinuxPlatformTimer2, Steinberg::Timer)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Linux::ITimerHandler)
    END_DEFINE_INTERFACES(Steinberg::Timer)
    REFCOUNT_METHODS(Steinberg::Timer)

private:
    bool m_running = false;
    Steinberg::ITimerCallback* m_callback = nullptr;
    Steinberg::Linux::IRunLoop* m_runLoop;
};

class CastineVST3Editor : public Steinberg::Vst::EditorView,
                          public Steinberg::IPlugViewContentScaleSupport,
                          public Steinberg::Linux::IEventHandler,
                          public Steinberg::ITimerCallback {
public:
    CastineVST3Editor(PlugController* controller, uint64_t token);
    ~CastineVST3Editor() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor) override { return Steinberg::kResultOk; }
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
    void onTimer(Steinberg::Timer* timer) override;

    // The engine's requests, through the controller.
    // True when the size was another.
    bool resizeTo(int32_t width, int32_t height);
    void registerFd(int32_t fd);
    void unregisterFd();
    void addTimer(int32_t id, int32_t milliseconds);
    void removeTimer(int32_t id);

    OBJ_METHODS(CastineVST3Editor, Steinberg::Vst::EditorView)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::IPlugViewContentScaleSupport)
        DEF_INTERFACE(Steinberg::IPlugView)
    END_DEFINE_INTERFACES(Steinberg::Vst::EditorView)
    REFCOUNT_METHODS(Steinberg::Vst::EditorView)

private:
    void log(const char* text, int level);
    void releaseRegistrations();

    uint64_t m_token;
    std::map<int32_t, Steinberg::Timer*> m_timers;
    Steinberg::Linux::IRunLoop* m_fdRunLoop = nullptr; // holds a reference while registered
    bool m_attached = false;
};

} // namespace vst3module
