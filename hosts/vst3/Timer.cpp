/*
 * Runs periodic callbacks on the run loop that setModuleRunLoop stored. Timer::create takes a
 * counted copy of that pointer, builds a RunLoopTimer on it and registers it; the loop then calls
 * onTimer, which passes ticks to the callback until stop. The mutex covers the shared pointer
 * only, not the timers.
 */
#include "Timer.h"

#include <mutex>

namespace Steinberg {

namespace {

std::mutex g_runLoopMutex;
Linux::IRunLoop* g_runLoop = nullptr;

class RunLoopTimer : public Timer, public Linux::ITimerHandler {
public:
    RunLoopTimer(Linux::IRunLoop* runLoop, ITimerCallback* callback) : m_runLoop(runLoop), m_callback(callback)
    {
        m_runLoop->addRef();
    }
    ~RunLoopTimer() override
    {
        stop();
        m_runLoop->release();
    }

    bool start(uint32 milliseconds)
    {
        if (m_runLoop->registerTimer(this, milliseconds) != kResultOk)
            return false;
        m_running = true;
        return true;
    }

    // Does nothing when registration was refused or the timer already stopped, so the destructor
    // can call it again after an explicit stop.
    void stop() override
    {
        if (!m_running)
            return;
        m_runLoop->unregisterTimer(this);
        m_running = false;
        m_callback = nullptr;
    }

    void PLUGIN_API onTimer() override
    {
        if (m_running && m_callback)
            m_callback->onTimer(this);
    }

    OBJ_METHODS(RunLoopTimer, Timer)
    DEFINE_INTERFACES
        DEF_INTERFACE(Linux::ITimerHandler)
    END_DEFINE_INTERFACES(Timer)
    REFCOUNT_METHODS(Timer)

private:
    Linux::IRunLoop* m_runLoop;
    ITimerCallback* m_callback;
    bool m_running = false;
};

} // namespace

Timer* Timer::create(ITimerCallback* callback, uint32 milliseconds)
{
    Linux::IRunLoop* runLoop = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_runLoopMutex);
        runLoop = g_runLoop;
        // The reference is taken under the lock; otherwise setModuleRunLoop could release the loop
        // between the read and the addRef.
        if (runLoop)
            runLoop->addRef();
    }
    if (runLoop == nullptr || callback == nullptr || milliseconds == 0) {
        if (runLoop)
            runLoop->release();
        return nullptr;
    }
    auto* timer = new RunLoopTimer(runLoop, callback);
    // The timer holds its own reference since its constructor, so the local one ends here.
    runLoop->release();
    if (!timer->start(milliseconds)) {
        timer->release();
        return nullptr;
    }
    return timer;
}

void setModuleRunLoop(Linux::IRunLoop* runLoop)
{
    // Adding before the old loop is released keeps the object alive when the same pointer is
    // handed in twice.
    if (runLoop)
        runLoop->addRef();
    Linux::IRunLoop* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_runLoopMutex);
        old = g_runLoop;
        g_runLoop = runLoop;
    }
    if (old)
        old->release();
}

Linux::IRunLoop* moduleRunLoop()
{
    std::lock_guard<std::mutex> lock(g_runLoopMutex);
    return g_runLoop;
}

} // namespace Steinberg
