/*
 * Connects the host's plug-in view to the wrapper behind it. The view keeps a token instead of a
 * pointer and resolves it for each call into the wrapper, so a wrapper that is gone turns the call
 * into a no-op or a failure. Timers and file descriptors are registered with the host on the
 * wrapper's behalf, and their events come back through onTimer() and onFDIsSet(). The frame from
 * setFrame() must be there before registerFd() can work, since the run loop is queried from it.
 */
#include "CastineVST3Editor.h"

#include "HolderRegistry.h"
#include "PlugController.h"

#include "VEXAWrapper.h"

#include <cstring>

using namespace Steinberg;

namespace vst3module {

LinuxPlatformTimer2::LinuxPlatformTimer2(Linux::IRunLoop* runLoop) : m_runLoop(runLoop)
{
    if (m_runLoop)
        m_runLoop->addRef();
}

LinuxPlatformTimer2::~LinuxPlatformTimer2()
{
    // Unregisters while the loop's reference is still held.
    stop();
    if (m_runLoop)
        m_runLoop->release();
}

bool LinuxPlatformTimer2::start(ITimerCallback* callback, uint64 milliseconds)
{
    // The state is set only after the loop accepted the timer, so a failed start leaves nothing
    // for stop() to undo. An interval of 0 is refused.
    if (m_runLoop == nullptr || milliseconds == 0 || m_runLoop->registerTimer(this, milliseconds) != kResultOk)
        return false;
    m_running = true;
    m_callback = callback;
    return true;
}

void LinuxPlatformTimer2::stop()
{
    // Makes a second stop harmless: the editor stops a timer before releasing it, and the
    // destructor stops it again.
    if (!m_running)
        return;
    if (m_runLoop)
        m_runLoop->unregisterTimer(this);
    m_running = false;
    m_callback = nullptr;
}

void PLUGIN_API LinuxPlatformTimer2::onTimer()
{
    if (m_running && m_callback)
        m_callback->onTimer(this);
}

CastineVST3Editor::CastineVST3Editor(PlugController* controller, uint64_t token)
    : EditorView(controller, nullptr), m_token(token)
{
}

CastineVST3Editor::~CastineVST3Editor()
{
    // A host that releases the view without removing it first.
    if (m_attached)
        removed();
    // After removed() this finds nothing left to do. A view whose openView() failed is not marked
    // attached, so this call covers what it registered.
    releaseRegistrations();
}

void CastineVST3Editor::log(const char* text, int level)
{
    if (HolderRef h = resolveHolder(m_token); h && h->wrapper)
        h->wrapper->logMessage(text, level);
}

// Nothing the view registered may call into it once it is gone.
void CastineVST3Editor::releaseRegistrations()
{
    for (auto& [id, timer] : m_timers) {
        timer->stop();
        timer->release();
    }
    m_timers.clear();
    if (m_fdRunLoop) {
        m_fdRunLoop->unregisterEventHandler(this);
        m_fdRunLoop->release();
        m_fdRunLoop = nullptr;
    }
}

tresult PLUGIN_API CastineVST3Editor::isPlatformTypeSupported(FIDString type)
{
    return (type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CastineVST3Editor::attached(void* parent, FIDString)
{
    HolderRef h = resolveHolder(m_token);
    if (!h || !h->wrapper)
        return kResultFalse;
    h->wrapper->logMessage("Editor attached", 1);
    const auto window = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent));
    m_attached = h->wrapper->openView(this, window, false);
    return m_attached ? kResultOk : kResultFalse;
}

tresult PLUGIN_API CastineVST3Editor::removed()
{
    // Cleared first so that the destructor does not run this again. The wrapper closes its view
    // before the registrations go, so timers and descriptors it gives back while closing are still
    // known here.
    m_attached = false;
    if (HolderRef h = resolveHolder(m_token); h && h->wrapper) {
        h->wrapper->logMessage("Editor removed", 1);
        h->wrapper->closeView(this);
    }
    releaseRegistrations();
    return kResultOk;
}

tresult PLUGIN_API CastineVST3Editor::getSize(ViewRect* size)
{
    if (size == nullptr)
        return kInvalidArgument;
    int32_t width = 0, height = 0;
    HolderRef h = resolveHolder(m_token);
    // A failed query may have touched the values, so both are reset; the host then gets an empty
    // rectangle with kResultOk.
    if (!h || !h->wrapper || !h->wrapper->getViewSize(width, height))
        width = height = 0;
    *size = ViewRect(0, 0, width, height);
    return kResultOk;
}

tresult PLUGIN_API CastineVST3Editor::setFrame(IPlugFrame* frame)
{
    plugFrame = frame;
    return kResultOk;
}

tresult PLUGIN_API CastineVST3Editor::checkSizeConstraint(ViewRect* rect)
{
    // The proposal is overwritten with the view's own size: 900 x 700 offered to an 800 x 600 view
    // comes back as 800 x 600.
    return getSize(rect);
}

void PLUGIN_API CastineVST3Editor::onFDIsSet(Linux::FileDescriptor fd)
{
    if (HolderRef h = resolveHolder(m_token); h && h->wrapper)
        h->wrapper->onFdReady(fd);
}

void CastineVST3Editor::onTimer(Timer* timer)
{
    // Timers are stored by id but report by pointer, hence the search. The return after the match
    // matters: the wrapper may remove this timer during its call, which would leave the loop on an
    // erased entry.
    for (const auto& [id, entry] : m_timers) {
        if (entry != timer)
            continue;
        if (HolderRef h = resolveHolder(m_token); h && h->wrapper)
            h->wrapper->onTimer(id);
        if (auto* owner = static_cast<PlugController*>(getController()))
            owner->tellUntoldValues();
        return;
    }
}

bool CastineVST3Editor::resizeTo(int32_t width, int32_t height)
{
    // The frame is asked to resize even when the size is the same; the result only tells whether
    // it differed.
    const bool changed = rect.right != width || rect.bottom != height;
    rect.right = width;
    rect.bottom = height;
    if (plugFrame)
        plugFrame->resizeView(this, &rect);
    return changed;
}

void CastineVST3Editor::registerFd(int32_t fd)
{
    if (!plugFrame)
        return;
    FUnknownPtr<Linux::IRunLoop> runLoop(plugFrame);
    if (!runLoop)
        return;
    // Only a loop that took the descriptor is asked to let it go.
    if (runLoop->registerEventHandler(this, fd) != kResultOk)
        return;
    // One reference is held per loop, not per descriptor: a second descriptor on the same loop
    // adds none.
    if (m_fdRunLoop != runLoop.getInterface()) {
        runLoop->addRef();
        if (m_fdRunLoop)
            m_fdRunLoop->release();
        m_fdRunLoop = runLoop.getInterface();
    }
}

void CastineVST3Editor::unregisterFd()
{
    if (!m_fdRunLoop)
        return;
    // The loop is given the handler, not a descriptor, so this ends the view's whole registration.
    m_fdRunLoop->unregisterEventHandler(this);
    m_fdRunLoop->release();
    m_fdRunLoop = nullptr;
}

void CastineVST3Editor::addTimer(int32_t id, int32_t milliseconds)
{
    // An id already present keeps its first timer; no second one is made.
    if (m_timers.count(id) != 0)
        return;
    // Negative values become 0, which the run-loop timer below refuses.
    const uint32 interval = milliseconds > 0 ? static_cast<uint32>(milliseconds) : 0;
    if (Timer* timer = Timer::create(this, interval)) {
        m_timers[id] = timer;
        return;
    }
    log("No host context to create timers attempting workaround", 1);
    if (!plugFrame) {
        log("Nor frame to create timers this won't work!!", 2);
        return;
    }
    FUnknownPtr<Linux::IRunLoop> runLoop(plugFrame);
    if (!runLoop) {
        log("Frame is not a runloop this won't work!!", 2);
        return;
    }
    // The map takes over the creation reference on success. On failure it is released here and the
    // id stays free for another try.
    auto* timer = new LinuxPlatformTimer2(runLoop.getInterface());
    if (timer->start(this, interval)) {
        m_timers[id] = timer;
        return;
    }
    timer->release();
    log("Timer init failed this won't work!!", 2);
}

void CastineVST3Editor::removeTimer(int32_t id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // Stopped before the release, so no tick arrives for an id that is being erased.
    it->second->stop();
    it->second->release();
    m_timers.erase(it);
}

} // namespace vst3module
