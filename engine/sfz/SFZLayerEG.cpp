/*
 * Builds a voice's envelope as a chain of pooled curve segments and walks it block by block.
 * buildADSR or buildPoints takes the segments, records which ones are sustain, release and off,
 * and starts the first; render then moves current along the chain, while setState jumps ahead to
 * the release or off segment. A context, if there is one, has to be set before building, because
 * segments take their sample rate from it as they start. The running level and timeDyn are shared
 * by the whole chain: each start continues from the level reached so far and reloads timeDyn.
 */
#include "SFZLayerEG.h"

#include "SFZCurves.h"
#include "SFZMIDIManager.h"

#include <algorithm>
#include <cmath>

namespace tessiv::Vexa {

namespace {
double rateOf(const SFZMIDIManager* ctx) { return ctx ? ctx->renderAudio.sampleRate : 0.0; }

// Segments keep this pointer into the definition's map, so the definition must outlive their use.
const SFZCCModMap* mapOrNull(const SFZCCModMap& map) { return map.empty() ? nullptr : &map; }
} // namespace

bool EGSegment::startModulated(SFZMIDIManager* ctx, double& out, SFZDynamic& timeDyn, double s)
{
    double target = level;
    if (levelMods && ctx)
        applyControllerMap(*ctx, *levelMods, target, false);
    // timeDyn is reused by segment after segment; controllers left from the one before would
    // otherwise act on this one's time too.
    timeDyn.releaseMods();
    timeDyn.base = time;
    if (timeMods && !timeMods->empty())
        timeDyn.addExtMods(*timeMods);
    timeDyn.update(0);
    const bool done = startSpan(out, true, s, target, timeDyn.value, rateOf(ctx));
    total = remaining;
    return done;
}

// Jumps to the segment's end value: linear kinds add all remaining steps at once, exponential ones
// evaluate the curve that many steps ahead.
void EGSegment::finishNow(double& lvl)
{
    if (type == kCurveLinear || type == kCurveStepped)
        lvl += double(remaining) * step;
    else if (isExponentialCurve(type))
        lvl = term * curveSegmentPower(step, remaining) + offset;
    remaining = 0;
}

void EGSegment::retime(SFZMIDIManager* ctx, double& lvl, SFZDynamic& timeDyn)
{
    double d = timeDyn.value;
    // The time here is that of a full-scale fall, so it shrinks with the distance: 2 s with delta
    // -0.25 gives 0.5 s. A rising segment gets a negative time and finishes below.
    if (fullScaleTime)
        d *= -double(delta);
    const double elapsed = std::max(0.0, total - remaining);
    const uint32_t old = remaining;
    if (!(d > 0.0) || total - elapsed <= 0.0 || old == 0)
        return finishNow(lvl);
    // Scales the whole length but keeps the fraction already played. With total 1000, remaining
    // 600 and a doubled time, n is 2000 and r is 2000 - 400 * 2000 / 1000 = 1200.
    const double n = d * rateOf(ctx);
    const double r = n - elapsed * n / total;
    if (!(r > 0.0))
        return finishNow(lvl);
    const uint32_t k = curveSegmentRound(r, true);
    if (k == 0)
        return finishNow(lvl);
    remaining = k;
    // Stretched like remaining, here 1200 + 400 * 1200 / 600 = 2000. As remaining / total is
    // unchanged, the new step covers the same distance in the samples left.
    total = k + elapsed * k / old;
    if (isExponentialCurve(type))
        step = std::exp(double(curve) / total);
    else if (type == kCurveLinear || type == kCurveStepped)
        step = double(delta) / total;
}

// m_free points into m_store, so the store must not be resized afterwards.
SegmentVectorPool::SegmentVectorPool(size_t count) : m_store(count)
{
    m_free.reserve(count);
    for (EGSegment& s : m_store)
        m_free.push_back(&s);
}

EGSegment* SegmentVectorPool::pop()
{
    if (m_free.empty())
        return nullptr;
    EGSegment* s = m_free.back();
    m_free.pop_back();
    return s;
}

SFZLayerEG::SFZLayerEG()
{
    kind = kSFZKindEnvelope;
    timeDyn.minimum = -999999999.0;
    timeDyn.maximum = 999999999.0;
    // Room for the largest point envelope, so building never allocates on the audio thread.
    segments.reserve(kMaxPointSegments + 3);
}

void SFZLayerEG::setContext(SFZMIDIManager* context)
{
    ctx = context;
    timeDyn.setModContext(context);
}

const SFZModRoutes* SFZLayerEG::targets() const { return def ? &def->targets : nullptr; }

// Uses pop's result unchecked: callers must get past refuse first, which makes sure the pool can
// supply all their segments.
EGSegment* SFZLayerEG::append(SegmentStack& pool, float time, float target, float curve, uint8_t type,
                              const SFZCCModMap* timeMods, const SFZCCModMap* levelMods)
{
    EGSegment* s = pool.pop();
    s->init(time, target, curve, type);
    s->total = 0.0;
    s->timeMods = timeMods;
    s->levelMods = levelMods;
    segments.push_back(s);
    return s;
}

void SFZLayerEG::appendOff(const SFZEGOff& off, SegmentStack& pool)
{
    EGSegment* s = append(pool, float(off.time), 0.0f, off.shape, off.curve, nullptr, nullptr);
    s->fullScaleTime = def->releaseZero;
    s->endsWhenSilent = 1;
}

// Taking part of an envelope's segments would leave the voice half-built; with
// too few left the envelope takes none and is over before it starts.
bool SFZLayerEG::refuse(SegmentStack& pool, size_t needed)
{
    if (def && pool.available() >= needed)
        return false;
    state = Finished;
    return true;
}

bool SFZLayerEG::buildADSR(const SFZEGOff& off, SegmentStack& pool)
{
    // A delay of 0 still gets its segment when controllers can lengthen it. The append order below
    // fixes the indices set at the end.
    const bool hasDelay = def && (def->delay > 0.0f || !def->delayCC.empty());
    if (refuse(pool, hasDelay ? 7 : 6))
        return false;
    const SFZEGDef& d = *def;
    if (hasDelay)
        append(pool, d.delay, d.start, 0.0f, kCurveLinear, mapOrNull(d.delayCC), mapOrNull(d.startCC));
    append(pool, d.attack, 1.0f, d.attackShape, d.attackCurve, mapOrNull(d.attackCC), nullptr);
    append(pool, d.hold, 1.0f, 0.0f, kCurveHold, mapOrNull(d.holdCC), nullptr);
    append(pool, d.decay, d.sustain, d.decayShape, d.decayCurve, mapOrNull(d.decayCC), mapOrNull(d.sustainCC))
        ->fullScaleTime = d.decayZero;
    append(pool, 0.0f, d.sustain, 0.0f, kCurveHold, nullptr, mapOrNull(d.sustainCC))->endsWhenSilent = 1;
    EGSegment* rel = append(pool, d.release, 0.0f, d.releaseShape, d.releaseCurve, mapOrNull(d.releaseCC), nullptr);
    rel->fullScaleTime = d.releaseZero;
    rel->endsWhenSilent = 1;
    appendOff(off, pool);

    // k skips the delay segment: with one, sustain is 4, release 5 and off 6; without it they are
    // 3, 4 and 5.
    const uint8_t k = hasDelay ? 1 : 0;
    current = 0;
    sustainIndex = uint8_t(k + 3);
    releaseIndex = uint8_t(k + 4);
    endIndex = uint8_t(k + 5);
    state = Running;
    // The start level is a fraction like every other level of the envelope.
    level = hasDelay || !(d.start > 0.0f) ? 0.0 : std::min(double(d.start), 1.0);
    segments[0]->startModulated(ctx, level, timeDyn, level);
    value = float(level);
    return true;
}

bool SFZLayerEG::buildPoints(const SFZEGOff& off, SegmentStack& pool)
{
    // Segment indices are bytes: more points than they can address are refused.
    if (!def || def->points.size() > kMaxPointSegments - 2 || refuse(pool, def->points.size() + 2)) {
        state = Finished;
        return false;
    }
    const SFZEGDef& d = *def;
    // Counts segments, not points: the hold added after the sustain point moves it on by 2, so the
    // test cannot match twice. Three points with sustainPoint 1 give point, point, hold, point,
    // off, hence sustain 2, release 3 and end 4.
    size_t index = 0;
    for (const SFZEGPoint& p : d.points) {
        append(pool, float(p.time), float(p.level), p.shape, p.curve, mapOrNull(p.timeCC), mapOrNull(p.levelCC));
        if (index == d.sustainPoint) {
            append(pool, 0.0f, float(p.level), 0.0f, kCurveHold, nullptr, mapOrNull(p.levelCC));
            index += 2;
        } else {
            index += 1;
        }
    }
    // Left unstarted (endIndex 0): the first render finishes it.
    if (segments.empty() || d.sustainPoint >= segments.size() - 1)
        return true;
    endIndex = uint8_t(segments.size());
    appendOff(off, pool);
    current = 0;
    sustainIndex = uint8_t(d.sustainPoint + 1);
    // With the sustain point last, this equals endIndex and the release plays the off segment.
    releaseIndex = uint8_t(d.sustainPoint + 2);
    state = Running;
    level = segments[0]->level;
    segments[0]->startModulated(ctx, level, timeDyn, level);
    value = float(level);
    return true;
}

void SFZLayerEG::finish(float* out, int32_t count)
{
    std::fill(out, out + std::max(count, 0), 0.0f);
    state = Finished;
}

void SFZLayerEG::render(float* out, int32_t count)
{
    if (state == Finished || endIndex == 0 || segments.empty())
        return finish(out, count);
    // Sustain does not count remaining down; it lasts until setState moves on or the segment's
    // render returns true.
    if (state == Sustaining) {
        if (segments[sustainIndex]->render(out, uint32_t(count), level))
            state = Finished;
        return;
    }
    for (;;) {
        if (current >= segments.size())
            return finish(out, count);
        EGSegment* seg = segments[current];
        if (def && def->dynamic) {
            timeDyn.update(count);
            if (timeDyn.value != timeDyn.previous)
                seg->retime(ctx, level, timeDyn);
        }
        // An exact fit leaves remaining at 0 and current in place; the next call renders 0 samples
        // here, then moves on.
        if (seg->remaining >= uint32_t(count)) {
            if (seg->render(out, uint32_t(count), level))
                state = Finished;
            seg->remaining -= uint32_t(count);
            return;
        }
        const int32_t done = int32_t(seg->remaining);
        seg->render(out, uint32_t(done), level);
        out += done;
        count -= done;
        seg->remaining = 0;
        ++current;
        // Walking out of the release into the off segment ends the envelope; the off segment plays
        // only when setState jumped to it.
        if (current >= endIndex && state != FastRelease)
            return finish(out, count);
        if (current > endIndex)
            return finish(out, count);
        if (current == sustainIndex && state == Running) {
            state = segments[current]->render(out, uint32_t(count), level) ? Finished : Sustaining;
            return;
        }
        segments[current]->startModulated(ctx, level, timeDyn, level);
    }
}

// The clamp in process bounds what render writes to the context's scratch buffer, so both sizes
// have to change together.
static_assert(SFZLayerEG::kMaxBlock == kSFZEnvelopeScratch);

float SFZLayerEG::process(int32_t count)
{
    if (state == Finished)
        return float(level);
    count = std::min(count, kMaxBlock);
    if (ctx) {
        render(ctx->envelopeScratch.data(), count);
        return float(level);
    }
    // Tools without an instrument: small pieces on the stack.
    float piece[256];
    for (int32_t done = 0; done < count && state != Finished; done += 256)
        render(piece, std::min<int32_t>(256, count - done));
    return float(level);
}

void SFZLayerEG::setState(int32_t s)
{
    // States are ordered by number: a repeated release does not restart its segment, and a release
    // after a cut is ignored.
    if (state >= s || state == Finished)
        return;
    if ((s == Releasing || s == FastRelease) && endIndex != 0) {
        const uint8_t index = s == Releasing ? releaseIndex : endIndex;
        segments[index]->startModulated(ctx, level, timeDyn, level);
        current = index;
    }
    state = s;
}

// With endIndex 0, render finishes at once and setState starts no segment. The segments list is
// left alone; nothing goes back to a pool here.
void SFZLayerEG::reset()
{
    level = 0.0;
    current = sustainIndex = releaseIndex = endIndex = 0;
    timeDyn.releaseMods();
    def = nullptr;
}

} // namespace tessiv::Vexa
