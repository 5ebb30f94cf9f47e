// Values that follow controllers and internal modulators, and the pool objects that
// connect them. Actions belong to the MIDI manager's pools and carry their own list
// links, so attaching, detaching and dispatching on the audio thread never allocate.
#pragma once

#include "Dynamic.h"
#include "SFZRegion.h"

#include <cstdint>

namespace tessiv::Vexa {

class SFZMIDIManager;

// A per-voice modulator (envelope, LFO, variable) as the dynamics read it.
class SFZIntMod {
public:
    virtual ~SFZIntMod() = default;
    virtual void render(float* out, int32_t count) { (void)out, (void)count; }
    virtual void start() {}
    virtual void initPhases() {}
    virtual void reset() {}
    virtual const SFZModRoutes* targets() const { return nullptr; }
    virtual float process(int32_t count) { (void)count; return value; }

    float value = 0.0f;
    int32_t kind = 0;
    uint8_t notPerVoice = 0;  // driven once per block by its owner, not per voice
    uint8_t pendingStart = 0; // started after routing
};

// Anything told when one controller's value changed. The links belong to the
// manager's listener list of that controller.
class SFZExtModCCListener {
public:
    virtual ~SFZExtModCCListener() = default;
    virtual void controllerChanged() = 0;

    SFZExtModCCListener* ccPrev = nullptr;
    SFZExtModCCListener* ccNext = nullptr;
};

// Intrusive doubly linked list; Links picks the pair of link fields of T.
template <typename T, T* T::*Prev, T* T::*Next>
struct SFZLinkedList {
    T* head = nullptr;
    T* tail = nullptr;

    bool empty() const { return head == nullptr; }
    void append(T* item)
    {
        item->*Prev = tail;
        item->*Next = nullptr;
        (tail ? tail->*Next : head) = item;
        tail = item;
    }
    void remove(T* item)
    {
        (item->*Prev ? item->*Prev->*Next : head) = item->*Next;
        (item->*Next ? item->*Next->*Prev : tail) = item->*Prev;
        item->*Prev = item->*Next = nullptr;
    }
};

using SFZListenerList = SFZLinkedList<SFZExtModCCListener, &SFZExtModCCListener::ccPrev, &SFZExtModCCListener::ccNext>;

// One live controller modulation of a dynamic or of an internal route's depth.
class SFZExtModAction : public SFZExtModCCListener {
public:
    void controllerChanged() override;
    // Moves the smoothing ramp on by n samples.
    void advance(int32_t n)
    {
        if (remaining <= 0)
            return;
        if (remaining >= n) {
            remaining -= n;
            value += n * step;
        } else {
            value += remaining * step;
            remaining = 0;
        }
    }

    double step = 0.0;
    double value = 0.0;
    int32_t remaining = 0;
    SFZMIDIManager* ctx = nullptr;
    const SFZCCMod* entry = nullptr;
    uint16_t controller = 0;

    SFZExtModAction* ownerPrev = nullptr;
    SFZExtModAction* ownerNext = nullptr;
};

using SFZExtModList = SFZLinkedList<SFZExtModAction, &SFZExtModAction::ownerPrev, &SFZExtModAction::ownerNext>;

// An internal modulator routed to a dynamic with a controller-modulated depth.
class SFZIntModAction {
public:
    void addExtMods(const SFZModRoute& route, SFZIntMod* src, int32_t dynamicMode);
    void releaseExtMods();

    double baseDepth = 0.0;
    double depth = 0.0;
    SFZIntMod* source = nullptr;
    SFZMIDIManager* ctx = nullptr;
    SFZExtModList extMods;
    int32_t mode = 0;

    SFZIntModAction* ownerPrev = nullptr;
    SFZIntModAction* ownerNext = nullptr;
};

using SFZIntModList = SFZLinkedList<SFZIntModAction, &SFZIntModAction::ownerPrev, &SFZIntModAction::ownerNext>;

class SFZDynamic : public Dynamic {
public:
    SFZDynamic() = default;
    SFZDynamic(const SFZDynamic&) = delete;
    SFZDynamic& operator=(const SFZDynamic&) = delete;

    void update(int32_t samples) override;
    void setModContext(SFZMIDIManager* context) { ctx = context; }
    double sampleRate() const;
    void addExtMods(const SFZCCModMap& map);
    void addIntMod(const SFZModRoute& route, SFZIntMod* src);
    void releaseMods();

    SFZMIDIManager* ctx = nullptr;
    SFZExtModList extMods;
    SFZIntModList intMods;
};

} // namespace tessiv::Vexa
