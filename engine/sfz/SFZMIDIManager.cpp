/*
 * Keeps the modulation context behind an instrument's dynamic values and cuts its blocks at
 * events. A source number, masked to 0-2047, selects a table entry whose getter reads a
 * controller, key or host value; a curve may reshape it, and the depth scales it before it joins a
 * target. Controller values live in the slot's parameter array, not here. Listener lists and free
 * stacks hold plain pointers into the action pools, so they are emptied before the pools are
 * replaced. Until initModulationContext has run, the pools have no actions to hand out.
 */
#include "SFZMIDIManager.h"

#include "RelaxedValue.h"

#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tessiv::Vexa {

SFZMIDIManager::SFZMIDIManager(const SlotContext& context, const SlotParameterRef& parameters)
    : InstrumentBase(context, parameters)
{
    keyswitches.bind(context.keyboardInfo, context.keyboardListener);
    for (SFZKeyRecord& k : keys)
        k.pedals.reset(false, false);
    resetCurveSlots();
}

SFZMIDIManager::~SFZMIDIManager() = default;

void SFZMIDIManager::initModulationContext(size_t internalActions, size_t externalActions)
{
    for (auto& wave : userWaves)
        wave.fill(0.0f);
    userWaveBlocks.fill(nullptr);

    // The old actions may sit in listener lists; those lists go with them.
    for (SFZListenerList& l : m_listeners)
        l = SFZListenerList{};
    // The free stacks point into the old pool storage, so they are cleared before the assignments
    // below destroy it.
    extFree.clear();
    intFree.clear();
    extPool = std::vector<SFZExtModAction>(externalActions);
    // The pool keeps its size from here on, so the addresses pushed below stay valid. The reserve
    // leaves room for the whole pool, so giving an action back needs no allocation.
    extFree.reserve(externalActions);
    for (SFZExtModAction& a : extPool) {
        a.ctx = this;
        extFree.push_back(&a);
    }
    intPool = std::vector<SFZIntModAction>(internalActions);
    intFree.reserve(internalActions);
    for (SFZIntModAction& a : intPool) {
        a.ctx = this;
        intFree.push_back(&a);
    }

    for (SFZKeyRecord& k : keys) {
        k = SFZKeyRecord{};
        k.pedals.reset(false, false);
    }
    resetCurveSlots();
    if (m_parameters.values)
        std::fill(m_parameters.values, m_parameters.values + m_parameters.count, 0.0f);
    // Doing it here keeps the one-time build out of a later lookup.
    sourceKind(0); // builds the source table
}

// Pointers taken from the pools are dead after this call, so their holders must have let go of
// them first. Later takes return null until the pools are built again.
void SFZMIDIManager::releaseModulationPools()
{
    for (SFZListenerList& l : m_listeners)
        l = SFZListenerList{};
    extFree.clear();
    intFree.clear();
    extPool = {};
    intPool = {};
}

// Slots beyond the built-in curves fall back to the first one, so no slot is null. Afterwards no
// slot refers to a custom curve either.
void SFZMIDIManager::resetCurveSlots()
{
    initSFZCurveTables();
    for (size_t i = 0; i < curves.size(); ++i)
        curves[i] = &builtInCurves[i < builtInCurves.size() ? i : 0];
}

void SFZMIDIManager::dispatchController(uint16_t controller)
{
    for (SFZExtModCCListener* l = m_listeners[controller & 0x7FF].head; l;) {
        // The next link is read before the call, so a listener may detach itself while it is being
        // told.
        SFZExtModCCListener* next = l->ccNext;
        l->controllerChanged();
        l = next;
    }
}

namespace {
// Free lists are stacks: the last action given back is the next one taken.
template <typename T>
T* popFree(std::vector<T*>& stack)
{
    if (stack.empty())
        return nullptr;
    T* a = stack.back();
    stack.pop_back();
    return a;
}
} // namespace

// Returns null when the pool is used up, which the caller has to handle. An action goes back
// through the matching give method.
SFZExtModAction* SFZMIDIManager::takeExtAction() { return popFree(extFree); }
SFZIntModAction* SFZMIDIManager::takeIntAction() { return popFree(intFree); }

float SFZMIDIManager::controller(uint32_t index) const
{
    const uint32_t i = index & 0x7FF;
    // The slot's values: the editor and the host read them while the audio thread writes.
    return m_parameters.values && i < m_parameters.count ? relaxedLoad(m_parameters.values[i]) : 0.0f;
}

// An index beyond the slot's parameters is dropped silently. Storing tells no listener; that takes
// a separate dispatchController call.
void SFZMIDIManager::setController(uint32_t index, float value)
{
    const uint32_t i = index & 0x7FF;
    if (m_parameters.values && i < m_parameters.count)
        relaxedStore(m_parameters.values[i], value);
}

// Decides whether curveValue interpolates between curve points or picks the nearest one.
bool SFZMIDIManager::highResolution(uint32_t source) const
{
    const uint32_t i = source & 0x7FF;
    return m_parameters.infos && i < m_parameters.count && (m_parameters.infos[i].flags & 4) != 0;
}

// ---- Block cutting ----

namespace {
bool pushRun(SFZSegmentList& out, int64_t frames)
{
    SFZSegment s;
    s.kind = SFZSegment::Run;
    s.frames = uint64_t(frames);
    return out.push(s);
}

// Runs of at most max frames covering length frames.
bool pushRuns(SFZSegmentList& out, int64_t length, int64_t max)
{
    // A length of 1000 with a maximum of 256 gives three runs of 256 and one of 232. The maximum
    // must be above 0 or the loop would not advance; a length of 0 adds nothing and still
    // succeeds.
    while (length >= max) {
        if (!pushRun(out, max))
            return false;
        length -= max;
    }
    return length < 1 || pushRun(out, length);
}

// Rounds towards the block start: 103 becomes 100 at granularity 4 and 102 at 6. A granularity of
// 0 or less leaves the position as it is.
int64_t alignDown(int64_t position, int32_t granularity)
{
    switch (granularity) {
    case 1:
        return position;
    case 2:
        return position & ~int64_t(1);
    case 4:
        return position & ~int64_t(3);
    default:
        return granularity > 0 ? granularity * (position / granularity) : position;
    }
}
} // namespace

// Takes sizes and event frames at the engine rate and scales them up by the shift. With a block of
// 128, maximum 64, shift 1, granularity 4 and one event at frame 50, the output is a run of 100,
// the event, then runs of 128 and 28, together 256 frames.
void SFZMIDIManager::prepareMIDI(const EngineEventList& events, SFZSegmentList& out, int32_t blockSize,
                                 int32_t granularity, int32_t maxSegment, int32_t shift)
{
    out.clear();
    const int s = shift < 0 ? 0 : (shift > 8 ? 8 : shift);
    const int64_t bs = int64_t(blockSize < 0 ? 0 : blockSize) << s;
    // A maximum of 0 would never finish a run: one run then takes everything.
    const int64_t max = maxSegment > 0 ? int64_t(maxSegment) << s : std::numeric_limits<int64_t>::max();
    bool ok = true;
    int64_t at = 0;
    for (size_t i = 0; i < events.size() && ok; ++i) {
        // Going through unsigned turns a negative frame into a position past any block, so it ends
        // in an empty list. Rounding follows the shift, so granularity counts rendered frames and
        // an event can move earlier but not later.
        const int64_t position = alignDown(int64_t(uint32_t(events[i].frame)) << s, granularity);
        // Events have to arrive in time order. Equal positions are fine and give neighbouring
        // events with no run between them.
        if (position < at) {
            logError("prepare MIDI bad input bufTick case1 bs: << ", bs, " off:", position, " at:", at, " i:", i,
                     " size:", position - at);
            out.clear();
            return;
        }
        if (position > at)
            ok = pushRuns(out, position - at, max);
        SFZSegment e;
        e.kind = SFZSegment::Event;
        e.event = events[i];
        ok = ok && out.push(e);
        at = position;
    }
    // An event exactly at the block's end is accepted and no run follows it.
    if (ok && at > bs) {
        logError("prepare MIDI bad input bufTick case2 bs: ", bs, " at:", at);
        out.clear();
        return;
    }
    if (ok && at < bs)
        ok = pushRuns(out, bs - at, max);
    // A partly filled list is thrown away, so the caller gets the whole block or nothing.
    if (!ok) {
        logError("prepare MIDI segment list full, capacity ", out.capacity());
        out.clear();
    }
}

// ---- Modulation sources ----

namespace {
using Getter = float (*)(const SFZMIDIManager&, uint32_t);

// The getter receives the source number, which lets one plain function serve many entries.
struct SourceEntry {
    Getter getter;
    uint8_t flags;
    uint8_t kind;
};

float ofController(const SFZMIDIManager& c, uint32_t n) { return c.controller(n); }

const SFZKeyRecord* lastKeyRecord(const SFZMIDIManager& c)
{
    // lastKey is 255 until the first note.
    return c.lastKey < 128 ? &c.keys[c.lastKey] : nullptr;
}

float hostValueOf(const SFZMIDIManager& c, int32_t id) { return c.engine ? c.engine->hostValue(id) : 0.0f; }

std::array<SourceEntry, kSFZSourceCount> buildSources()
{
    std::array<SourceEntry, kSFZSourceCount> t{};
    // The defaults have to be written first, since the entries below replace some of them. The
    // literal 3 in those entries is SourceStatic and SourceNotController together.
    for (auto& e : t)
        e = {ofController, 0, SourceUnit};
    t[128].kind = SourceBipolar;
    // Lacks the static flag, so applyStaticSources passes it over.
    t[130] = {[](const SFZMIDIManager& c, uint32_t) {
                  const SFZKeyRecord* k = lastKeyRecord(c);
                  return k ? k->polyAftertouch : 0.0f;
              },
              SourceNotController, SourceUnit};
    t[131] = {ofController, 3, SourceUnit};
    t[132] = {ofController, 3, SourceUnit};
    t[133] = {[](const SFZMIDIManager& c, uint32_t) { return float(c.lastKey) / 127.0f; }, 3, SourceUnit};
    t[134] = {[](const SFZMIDIManager& c, uint32_t) { return c.keysDown > 0 ? 1.0f : 0.0f; }, 3, SourceUnit};
    // Draws a new number at each read, so two reads of this source in one note can differ.
    t[135] = {[](const SFZMIDIManager&, uint32_t) { return randomUnitFloat(); }, 3, SourceUnit};
    t[136] = {[](const SFZMIDIManager&, uint32_t) { return randomBipolarFloat(); }, 3, SourceBipolar};
    t[137] = {[](const SFZMIDIManager& c, uint32_t) { return float(c.alternate); }, 3, SourceUnit};
    t[138] = {[](const SFZMIDIManager& c, uint32_t) { return c.phraseVelocity; }, 3, SourceUnit};
    t[139] = {[](const SFZMIDIManager& c, uint32_t) { return float(c.phraseKey) / 127.0f; }, 3, SourceUnit};
    t[140] = {[](const SFZMIDIManager& c, uint32_t) { return float(c.keyDelta); }, 3, SourceSigned};
    t[141] = {[](const SFZMIDIManager& c, uint32_t) { return float(std::abs(c.keyDelta)); }, 3, SourceUnit};
    t[142] = {[](const SFZMIDIManager& c, uint32_t) { return hostValueOf(c, 17); }, SourceNotController, SourceLarge};
    t[143] = {[](const SFZMIDIManager& c, uint32_t) { return hostValueOf(c, 18); }, 3, SourceLarge};
    t[144] = {[](const SFZMIDIManager& c, uint32_t) { return c.engine ? float(c.engine->hostDoubles[0]) : 0.0f; }, 3,
              SourceLarge};
    t[145] = {[](const SFZMIDIManager& c, uint32_t) { return c.engine ? float(c.engine->hostDoubles[1]) : 0.0f; }, 3,
              SourceLarge};
    // The function captures nothing, as a plain function pointer requires, so it works out the
    // host value from the source number: 148 reads host value 23.
    for (uint32_t n = 146; n <= 149; ++n)
        t[n] = {[](const SFZMIDIManager& c, uint32_t s) { return hostValueOf(c, int32_t(s - 146 + 21)); }, 3,
                SourceLarge};
    t[150] = {[](const SFZMIDIManager& c, uint32_t) { return float(c.elapsedTime); }, 3, SourceLarge};
    // Time since the last played key went down, on the render clock, or 0 before the first note.
    // The next entry does the same for its release.
    t[151] = {[](const SFZMIDIManager& c, uint32_t) {
                  const SFZKeyRecord* k = lastKeyRecord(c);
                  return k ? float(c.renderTime - k->noteOnTime) : 0.0f;
              },
              3, SourceLarge};
    t[152] = {[](const SFZMIDIManager& c, uint32_t) {
                  const SFZKeyRecord* k = lastKeyRecord(c);
                  return k ? float(c.renderTime - k->noteOffTime) : 0.0f;
              },
              3, SourceLarge};
    t[153] = {[](const SFZMIDIManager& c, uint32_t) { return float(c.keysDown); }, 3, SourceLarge};
    t[154] = {[](const SFZMIDIManager& c, uint32_t) { return float(c.voiceCount); }, 3, SourceLarge};
    t[155] = {[](const SFZMIDIManager& c, uint32_t) { return float(c.playPosition); }, 3, SourceLarge};
    // The kind matters even where the getter is the default one: curveValue bends SourceUnit
    // values and passes the others through.
    for (uint32_t n = 156; n <= 165; ++n)
        t[n] = {ofController, 3, SourceLarge};
    for (uint32_t n = 166; n <= 223; ++n)
        t[n] = {ofController, SourceNotController, SourceLarge};
    for (uint32_t n = 224; n <= 255; ++n)
        t[n] = {ofController, SourceNotController, SourceUnit};
    return t;
}

const std::array<SourceEntry, kSFZSourceCount>& sources()
{
    static const std::array<SourceEntry, kSFZSourceCount> table = buildSources();
    return table;
}
} // namespace

uint8_t sourceFlags(uint32_t source) { return sources()[source & 0x7FF].flags; }
uint8_t sourceKind(uint32_t source) { return sources()[source & 0x7FF].kind; }

void sourceRange(uint32_t source, double& low, double& high)
{
    // Rows follow the order of SFZSourceKind, whose value is the index; a new kind needs its row
    // here and a new limit in the test below.
    static constexpr double ranges[5][2] = {{0, 1}, {-1, 1}, {0, 127}, {-127, 127}, {0, 1000000000.0}};
    const uint8_t kind = sourceKind(source);
    if (kind > SourceLarge)
        return;
    low = ranges[kind][0];
    high = ranges[kind][1];
}

float sourceRaw(const SFZMIDIManager& ctx, uint32_t source)
{
    const uint32_t n = source & 0x7FF;
    return sources()[n].getter(ctx, n);
}

// Returns the value unchanged for curve 0, for sources that are not of the unit kind and for an
// empty slot.
double curveValue(const SFZMIDIManager& ctx, const SFZCCMod& entry, uint32_t source, double value)
{
    const SFZCurve* curve = ctx.curves[entry.curve];
    if (entry.curve == 0 || sourceKind(source) != SourceUnit || !curve)
        return value;
    // Host values are not range-checked: keep every index inside the table.
    const double v = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;
    const double x = 127.0 * v;
    const double* c = curve->points;
    // For a value of 0.5, x is 63.5: high resolution gives the midpoint of points 63 and 64,
    // otherwise rounding picks point 64. At 1.0 the second index wraps to 0, but its weight is 0,
    // so the result is point 127.
    if (ctx.highResolution(source)) {
        const int i = int(x);
        const double a = c[i % 128];
        return a + (c[(i + 1) % 128] - a) * (x - i);
    }
    return c[int(std::floor(x + 0.5)) % 128];
}

double sourceValue(const SFZMIDIManager& ctx, const SFZCCMod& entry, uint32_t source)
{
    return curveValue(ctx, entry, source, sourceRaw(ctx, source));
}

namespace {
void applyMap(const SFZMIDIManager& ctx, const SFZCCModMap& map, double& target, bool multiply, bool staticOnly)
{
    for (const auto& [source, entry] : map) {
        if (staticOnly && !(sourceFlags(source) & SourceStatic))
            continue;
        // With a target of 2, a source at 0.5 and a depth of 3, adding gives 3.5 and multiplying
        // gives 3. An empty map leaves the target alone.
        const double v = sourceValue(ctx, entry, source) * entry.depth;
        target = multiply ? target * v : target + v;
    }
}
} // namespace

// Plain controllers lack the static flag and are left out here; applyControllerMap takes them in
// as well.
void applyStaticSources(const SFZMIDIManager& ctx, const SFZCCModMap& map, double& target, bool multiply)
{
    applyMap(ctx, map, target, multiply, true);
}

void applyControllerMap(const SFZMIDIManager& ctx, const SFZCCModMap& map, double& target, bool multiply)
{
    applyMap(ctx, map, target, multiply, false);
}

} // namespace tessiv::Vexa
