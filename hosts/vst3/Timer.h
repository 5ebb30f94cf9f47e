// Timers on the host's Linux run loop, which the installed SDK lacks. The factory
// keeps the run loop a host hands it through setHostContext; Timer::create builds
// a timer on it, or none when no host gave one.
#pragma once

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/gui/iplugview.h>

#include <base/source/fobject.h>

namespace Steinberg {

class Timer;

class ITimerCallback {
public:
    virtual ~ITimerCallback() = default;
    virtual void onTimer(Timer* timer) = 0;
};

// A running timer; stop ends its ticks. Reference counted (FObject), count 1 at
// creation. [UI thread]
class Timer : public FObject {
public:
    virtual void stop() = 0;

    // A timer firing every milliseconds on the factory's run loop; null without a
    // run loop, for 0 ms or when the run loop refuses it.
    static Timer* create(ITimerCallback* callback, uint32 milliseconds);

    OBJ_METHODS(Timer, FObject)
};

// The run loop a host gave the module's factory, held until released.
void setModuleRunLoop(Linux::IRunLoop* runLoop);
// The held run loop without an added reference, or null.
Linux::IRunLoop* moduleRunLoop();

} // namespace Steinberg
