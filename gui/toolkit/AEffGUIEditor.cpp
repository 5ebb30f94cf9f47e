/*
 * Forwards idle, keys and drawing from the editor to its frame, and runs the toolkit's timers from
 * one process-wide list. A running timer owns a PlatformTimer and stands in runningTimers();
 * start() and stop() change both together. Nothing fires by itself: fireDueTimers() compares due
 * times with the clock, so a timer is only as punctual as the calls to it.
 */
#include "AEffGUIEditor.h"

#include "CDrawContext.h"
#include "CFrame.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
std::int32_t g_knobMode = 0;
}

VSTGUIEditorInterface::~VSTGUIEditorInterface() { delete frame; }

bool AEffGUIEditor::getRect(EditorRect** out)
{
    *out = &rect;
    return true;
}

void AEffGUIEditor::idle()
{
    if (frame)
        frame->idle();
}

bool AEffGUIEditor::onKeyDown(CKeyCode& key) { return frame && frame->onKeyDown(key) > 0; }

bool AEffGUIEditor::onKeyUp(CKeyCode& key) { return frame && frame->onKeyUp(key) > 0; }

bool AEffGUIEditor::setKnobMode(std::int32_t mode)
{
    g_knobMode = mode;
    return true;
}

std::int32_t AEffGUIEditor::getKnobMode() const { return g_knobMode; }

void AEffGUIEditor::draw(const EditorRect* area)
{
    if (!frame)
        return;
    CRect r = frame->getViewSize();
    // An area with left 10, top 50, right 5, bottom 20 becomes (5, 20, 10, 50).
    if (area)
        r = CRect(std::min(area->left, area->right), std::min(area->top, area->bottom), std::max(area->left, area->right),
                  std::max(area->top, area->bottom));
    if (CDrawContext* context = frame->createDrawContext(true)) {
        frame->drawRect(context, r);
        context->dropReference();
    }
}

void AEffGUIEditor::doIdleStuff()
{
    // Should idle() or the owner call back in, the nested call returns at once instead of
    // recursing.
    if (inIdleStuff)
        return;
    inIdleStuff = true;
    idle();
    if (effect)
        effect->idle();
    inIdleStuff = false;
}

void AEffGUIEditor::beginEdit(std::int32_t index)
{
    if (effect)
        effect->beginEdit(index);
}

void AEffGUIEditor::endEdit(std::int32_t index)
{
    if (effect)
        effect->endEdit(index);
}

// --- timers ------------------------------------------------------------------------

const char CVSTGUITimer::timerFiredMessage[] = "timer fired";

struct CVSTGUITimer::PlatformTimer {
    CVSTGUITimer* timer;
    std::chrono::steady_clock::time_point due;
};

namespace {
// Running timers of the process; user-interface thread only.
std::vector<CVSTGUITimer*>& runningTimers()
{
    static std::vector<CVSTGUITimer*> timers;
    return timers;
}
} // namespace

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, std::int32_t intervalMs) : fireTime(intervalMs), timerObject(target) {}

// Takes the timer off the process-wide list, which would otherwise keep a dangling pointer.
CVSTGUITimer::~CVSTGUITimer() { stop(); }

bool CVSTGUITimer::start()
{
    if (!platformTimer) {
        platformTimer = new PlatformTimer{this, std::chrono::steady_clock::now() + std::chrono::milliseconds(fireTime)};
        runningTimers().push_back(this);
    }
    return true;
}

bool CVSTGUITimer::stop()
{
    if (!platformTimer)
        return false;
    delete platformTimer;
    platformTimer = nullptr;
    auto& timers = runningTimers();
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    return true;
}

bool CVSTGUITimer::setInterval(std::int32_t intervalMs)
{
    if (intervalMs == fireTime)
        return false;
    // A restart counts from now: a running 100 ms timer set to 40 is due 40 ms after this call,
    // however long it had waited. A stopped one stays stopped.
    const bool wasRunning = stop();
    fireTime = intervalMs;
    return wasRunning ? start() : true;
}

void CVSTGUITimer::fireDueTimers()
{
    const auto now = std::chrono::steady_clock::now();
    // A target may stop or start timers while it is notified: work on a copy and
    // skip any that stopped meanwhile.
    const std::vector<CVSTGUITimer*> timers = runningTimers();
    for (CVSTGUITimer* t : timers) {
        auto& live = runningTimers();
        // The search comes first because t may already be destroyed; until it is found, only its
        // address may be used.
        if (std::find(live.begin(), live.end(), t) == live.end() || !t->platformTimer || now < t->platformTimer->due)
            continue;
        // Rearmed from now, so missed intervals are not made up: a 100 ms timer due at 100 but
        // reached at 350 fires once and is next due at 450. Done before notify, after which t may
        // be gone.
        t->platformTimer->due = now + std::chrono::milliseconds(t->fireTime);
        if (t->timerObject)
            t->timerObject->notify(t, timerFiredMessage);
    }
}
