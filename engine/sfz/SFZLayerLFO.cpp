/*
 * Renders a voice's low-frequency modulation as one value per block. The context and definition
 * have to be set before start, which samples the controllers, sets phases, fade and delay, and
 * then asks process for a first value. process uses up the delay, advances the phases by the
 * modulated frequency, sums the wave reads and scales the sum by depth and fade. After reset there
 * is no definition and process returns 0.
 */
#include "SFZLayerLFO.h"

#include "CurveSegment.h"
#include "SFZCurves.h"
#include "SFZMIDIManager.h"
#include "SharedTables.h"

#include <TVK/TimeUtil.h>

#include <algorithm>
#include <cmath>

namespace tessiv::Vexa {

namespace {

// Stores the step to the next point beside the point itself, so a fractional read needs no second
// lookup and no wrap.
struct Interpolated {
    std::array<float, kLFOTableSize> value{};
    std::array<float, kLFOTableSize> slope{};
};

// Triangle (0), rising saw (6) and falling saw (7): constant data made on first use.
struct LFOTables {
    Interpolated triangle, rise, fall;
    LFOTables()
    {
        for (int i = 0; i < kLFOTableSize; ++i) {
            float t = i < 256 ? i / 256.0f : (i < 768 ? 1.0f - (i - 256) / 256.0f : -1.0f + (i - 768) / 256.0f);
            triangle.value[i] = t;
            rise.value[i] = -1.0f + i / 512.0f;
            fall.value[i] = 1.0f - i / 512.0f;
        }
        // The modulo links the last point back to the first. For the rising saw that last step is
        // about -2, so a read between 1023 and 0 slopes down instead of jumping.
        for (Interpolated* t : {&triangle, &rise, &fall})
            for (int i = 0; i < kLFOTableSize; ++i)
                t->slope[i] = t->value[(i + 1) % kLFOTableSize] - t->value[i];
    }
};

const LFOTables& tables()
{
    static const LFOTables t;
    return t;
}

float read(const Interpolated& t, uint32_t i, double f) { return float(t.value[i] + t.slope[i] * f); }

// Rounds to the nearest wave: 2.5 gives 3 and 40 gives 12. NaN fails the comparison and gives 0,
// and the upper limit is applied before the cast so a huge value cannot overflow it.
int32_t clampWave(double w)
{
    // Waves outside the table set have no shape; the nearest one stands in.
    if (!(w >= 0.0))
        return 0;
    return int32_t(std::min(std::floor(w + 0.5), double(kLFOWaveCount - 1)));
}

} // namespace

float lfoWaveValue(int32_t wave, uint32_t i, double f, const SFZMIDIManager* ctx)
{
    i %= kLFOTableSize;
    // Pulses 2 to 5 run between 0 and 1, high for 75, 50, 25 and 12.5 percent of the cycle, while
    // the triangle and saws swing around zero. Pulses, user waves and the random table ignore the
    // fraction, so they move in steps.
    switch (wave) {
    case 0: return read(tables().triangle, i, f);
    case 1: return float(sineTable[i] + sineDeltaTable[i] * f);
    case 2: return i < 768 ? 1.0f : 0.0f;
    case 3: return i < 512 ? 1.0f : 0.0f;
    case 4: return i < 256 ? 1.0f : 0.0f;
    case 5: return i < 128 ? 1.0f : 0.0f;
    case 6: return read(tables().rise, i, f);
    case 7: return read(tables().fall, i, f);
    case 8: case 9: case 10: case 11: return ctx ? ctx->userWaves[size_t(wave - 8)][i] : 0.0f;
    case 12: return randomTable[i];
    default: return 0.0f;
    }
}

SFZLayerLFO::SFZLayerLFO()
{
    kind = kSFZKindLFO;
    for (SFZDynamic* d : {&freqDyn, &depthDyn, &depthAddDyn}) {
        d->minimum = -999999999.0;
        d->maximum = 999999999.0;
    }
}

void SFZLayerLFO::setContext(SFZMIDIManager* context)
{
    ctx = context;
    for (SFZDynamic* d : {&freqDyn, &depthDyn, &depthAddDyn})
        d->setModContext(context);
    // Both depths multiply their modulators, which is why start gives them a base of 1.
    depthDyn.mode = depthAddDyn.mode = VEXA_COMBINE_MULT;
}

void SFZLayerLFO::setDefinition(const SFZLFODef* definition)
{
    def = definition;
    notPerVoice = def && def->scope != 0;
}

void SFZLayerLFO::addModulation(int32_t target, const SFZModRoute& route, SFZIntMod* source)
{
    if (target == 0)
        freqDyn.addIntMod(route, source);
    else if (target == 1)
        depthDyn.addIntMod(route, source);
    else if (target == 2)
        depthAddDyn.addIntMod(route, source);
}

// Adds the mapped sources to the base as they stand at this moment; later controller moves do not
// change the result.
double SFZLayerLFO::controlled(float base, const SFZCCModMap& map) const
{
    double v = base;
    if (ctx && !map.empty())
        applyControllerMap(*ctx, map, v, false);
    return v;
}

int32_t SFZLayerLFO::waveOf(int32_t k) const { return k == 0 ? wave0 : clampWave(def->subs[size_t(k)].wave); }

// wave0 has to be settled before the loop, since waveOf(0) reads it. Phases are kept in table
// points: 0.25 of a cycle becomes 256, and -0.25 becomes -256, then 768.
void SFZLayerLFO::initPhases()
{
    if (!def)
        return;
    wave0 = clampWave(controlled(float(def->subs[0].wave), def->waveCC));
    const double phase = controlled(def->phase, def->phaseCC);
    const int32_t count = std::clamp<int32_t>(def->subCount, 1, 8);
    for (int32_t k = 0; k < count; ++k) {
        double p = waveOf(k) == 12 ? randomUnit() : phase;
        p = std::fmod(p * kLFOTableSize, double(kLFOTableSize));
        phases[size_t(k)] = std::isfinite(p) ? float(p < 0.0 ? p + kLFOTableSize : p) : 0.0f;
    }
}

void SFZLayerLFO::start()
{
    if (!def)
        return;
    initPhases();
    freqDyn.base = def->freq;
    // The map is attached just when the frequency has no modulator yet, so a second start does not
    // attach it twice.
    if (!freqDyn.extMods.head && !freqDyn.intMods.head && !def->freqCC.empty())
        freqDyn.addExtMods(def->freqCC);
    else
        freqDyn.value = freqDyn.base;
    depthDyn.base = depthDyn.value = 1.0;
    depthAddDyn.base = depthAddDyn.value = 1.0;

    const double rate = ctx ? ctx->renderAudio.sampleRate : 0.0;
    const double fade = controlled(def->fade, def->fadeCC);
    if (fade > 0.0) {
        fadeStep = float(1.0 / (fade * rate));
        fadeGain = 0.0f;
    } else {
        fadeGain = 1.0f;
    }
    const double delay = controlled(def->delay, def->delayCC);
    // Clearing the two low bits cuts the delay to a multiple of four frames: 4803 becomes 4800.
    delayCounter = delay > 0.0 ? curveSegmentSamples(delay, rate, false) & ~uint32_t(3) : 0;
    // Comes after delay and fade are set, because process reads both. A count of 0 moves no phase,
    // and a pending delay makes this first value 0.
    value = process(0);
    pendingStart = 0;
}

float SFZLayerLFO::process(int32_t count)
{
    if (!def)
        return 0.0f;
    uint32_t n = uint32_t(std::max(count, 0));
    if (delayCounter > 0) {
        // With a delay of 100 and blocks of 64, the first block leaves 36 and returns 0; the
        // second runs the oscillators for its remaining 28 frames.
        if (delayCounter >= n) {
            delayCounter -= n;
            return 0.0f;
        }
        n -= delayCounter;
        delayCounter = 0;
    }
    freqDyn.update(int32_t(n));
    const double scale = ctx ? ctx->renderAudio.blockScale : 0.0;
    const int32_t subs = std::clamp<int32_t>(def->subCount, 1, 8);
    float sum = 0.0f;
    for (int32_t k = 0; k < subs; ++k) {
        const SFZLFOSub& sub = def->subs[size_t(k)];
        const int32_t wave = waveOf(k);
        // The random wave moves through its table 512 times slower, which gives two new entries in
        // the time another wave takes for one cycle.
        const double rate = wave == 12 ? freqDyn.value / 512.0 : freqDyn.value;
        // Reduced in double first: a huge frequency would overflow the integer part.
        double p = std::fmod(std::fabs(rate * scale * sub.ratio) * n, double(kLFOTableSize)) + phases[size_t(k)];
        // The stored phase is left alone, so the sub resumes from it once the frequency is finite
        // again.
        if (!std::isfinite(p))
            continue;
        const double whole = std::trunc(p);
        const double f = p - whole;
        // The sum can pass the table's end once: 1300.25 reads point 276 with fraction 0.25 and
        // stores 276.25.
        const uint32_t i = uint32_t(whole) % kLFOTableSize;
        sum += lfoWaveValue(wave, i, f, ctx) * sub.scale + sub.offset;
        phases[size_t(k)] = float(i + f);
    }
    depthDyn.update(int32_t(n));
    double depth = depthDyn.value;
    // Without a modulator the added depth has to be left out, since its base of 1 would double the
    // plain depth.
    if (depthAddDyn.extMods.head || depthAddDyn.intMods.head) {
        depthAddDyn.update(int32_t(n));
        depth += depthAddDyn.value;
    }
    double out = depth * sum;
    // The fade counts the frames left after the delay, so it begins where the delay ends. Setting
    // the gain to exactly 1 makes later blocks skip this step.
    if (fadeGain != 1.0f) {
        const float g = fadeGain + float(n) * fadeStep;
        if (g > 1.0f) {
            fadeGain = 1.0f;
        } else {
            fadeGain = g;
            out *= g;
        }
    }
    return float(out);
}

void SFZLayerLFO::reset()
{
    for (SFZDynamic* d : {&freqDyn, &depthDyn, &depthAddDyn})
        d->releaseMods();
    def = nullptr;
}

} // namespace tessiv::Vexa
