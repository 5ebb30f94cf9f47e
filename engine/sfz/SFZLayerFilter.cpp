#include "SFZLayerFilter.h"

#include "SFZMIDIManager.h"
#include "SFZRegion.h"

#include <TVK/Log.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace tessiv::Vexa {

namespace {

constexpr float K = SFZLayerFilter::kWordBias;
constexpr float K2 = 2.0000040531158447f;

int32_t bitsOf(float f) { return std::bit_cast<int32_t>(f); }
float floatOf(int32_t b) { return std::bit_cast<float>(b); }

float bandwidthOf(float resonance) { return 1.0f / (std::pow(10.0f, std::max(resonance, 0.5f) / 20.0f) * 0.7070000171661377f); }

std::array<float, 5> wordsFor(const BiquadDesign& d)
{
    return {d.v[0] + K, K - d.v[1] - d.v[0], d.v[2], K - d.v[3], d.v[4] + K + d.v[3]};
}

bool finite(const BiquadDesign& d)
{
    return std::all_of(std::begin(d.v), std::end(d.v), [](float x) { return std::isfinite(x); });
}

} // namespace

BiquadDesign designBiquad(BiquadType type, BiquadWidth kind, float f, float g, float w)
{
    const float w0 = 6.2831855f * f;
    const float cs = std::cos(w0), sn = std::sin(w0);
    const float sqrtA = std::pow(10.0f, g * 0.0125f);
    const float A = sqrtA * sqrtA;
    float alpha;
    if (kind == BiquadWidth::Slope) {
        const float inv = w < 0.001f ? 998.99994f : 1.0f / w - 1.0f;
        // A slope too steep for the gain has no real alpha; 0 is the flattest one.
        alpha = sn / 2.0f * std::sqrt(std::max(0.0f, (A + 1.0f / A) * inv + 2.0f));
    } else {
        alpha = sn * std::sinh(0.3465736f * w * w0 / sn);
    }
    float b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = -2.0f * cs, a2 = 1;
    switch (type) {
    case BiquadType::LowPass: b0 = b2 = (1 - cs) / 2; b1 = 1 - cs; a0 = 1 + alpha; a2 = 1 - alpha; break;
    case BiquadType::HighPass: b0 = b2 = (1 + cs) / 2; b1 = -(1 + cs); a0 = 1 + alpha; a2 = 1 - alpha; break;
    case BiquadType::BandPassSkirt: b0 = sn / 2; b1 = 0; b2 = -sn / 2; a0 = 1 + alpha; a2 = 1 - alpha; break;
    case BiquadType::BandPassPeak: b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a2 = 1 - alpha; break;
    case BiquadType::Notch: b0 = 1; b1 = -2 * cs; b2 = 1; a0 = 1 + alpha; a2 = 1 - alpha; break;
    case BiquadType::AllPass: b0 = 1 - alpha; b1 = -2 * cs; b2 = 1 + alpha; a0 = 1 + alpha; a2 = 1 - alpha; break;
    case BiquadType::Peaking:
        b0 = 1 + alpha * A; b1 = -2 * cs; b2 = 1 - alpha * A;
        a0 = 1 + alpha / A; a2 = 1 - alpha / A;
        break;
    case BiquadType::LowShelf: {
        const float t = 2 * sqrtA * alpha;
        b0 = A * ((A + 1) - (A - 1) * cs + t); b1 = 2 * A * ((A - 1) - (A + 1) * cs); b2 = A * ((A + 1) - (A - 1) * cs - t);
        a0 = (A + 1) + (A - 1) * cs + t; a1 = -2 * ((A - 1) + (A + 1) * cs); a2 = (A + 1) + (A - 1) * cs - t;
        break;
    }
    case BiquadType::HighShelf: {
        const float t = 2 * sqrtA * alpha;
        b0 = A * ((A + 1) + (A - 1) * cs + t); b1 = -2 * A * ((A - 1) + (A + 1) * cs); b2 = A * ((A + 1) + (A - 1) * cs - t);
        a0 = (A + 1) - (A - 1) * cs + t; a1 = 2 * ((A - 1) - (A + 1) * cs); a2 = (A + 1) - (A - 1) * cs - t;
        break;
    }
    }
    BiquadDesign d;
    d.v[0] = -a2 / a0;
    d.v[1] = -a1 / a0;
    d.v[2] = b0 / a0;
    d.v[3] = b2 / b0;
    d.v[4] = b1 / b0;
    return d;
}

SFZLayerFilter::SFZLayerFilter()
{
    for (SFZDynamic* d : {&cutoff, &resonance, &gain}) {
        d->minimum = -999999999.0;
        d->maximum = 999999999.0;
    }
}

void SFZLayerFilter::bindContext(SFZMIDIManager* context)
{
    ctx = context;
    for (SFZDynamic* d : {&cutoff, &resonance, &gain})
        d->setModContext(context);
}

void SFZLayerFilter::release()
{
    for (SFZDynamic* d : {&cutoff, &resonance, &gain})
        d->releaseMods();
    onePole = 0.0f;
    params = nullptr;
    onePoleState[1] = 0.0f;
    sectionCount = 0;
}

void SFZLayerFilter::addModulation(int32_t target, const SFZModRoute& route, SFZIntMod* source)
{
    if (target == 0)
        cutoff.addIntMod(route, source);
    else if (target == 1)
        resonance.addIntMod(route, source);
    else if (target == 2)
        gain.addIntMod(route, source);
}

void SFZLayerFilter::setup(const SFZRegion&, int32_t note, SFZDynamic*)
{
    if (!params)
        return;
    const SFZFilterDef& p = *params;
    double keyOffset = double(note - int32_t(p.keycenter)) * p.keytrack;
    double vel = p.veltrack;
    if (ctx && !p.veltrackCC.empty())
        applyControllerMap(*ctx, p.veltrackCC, vel, false);
    keyOffset += double(velocity) * vel;

    // Routed modulators are attached before this and stay.
    setupEffectTarget(cutoff, p.cutoffMod, keyOffset, p.cutoffCC);
    setupEffectTarget(resonance, p.resonanceMod, p.resonance, p.resonanceCC);
    setupEffectTarget(gain, p.gainMod, p.gain, p.gainCC);

    design = BiquadDesign{};
    for (auto& s : memory)
        for (auto& c : s)
            c[0] = c[1] = 0.0;
    for (FilterSection& s : sections)
        s = FilterSection{};
    onePoleState[0] = onePoleState[1] = 0.0f;
    m_warned = false;
    m_bypass = false;
    m_designLogged = false;
    updateCoefficients(true);
}

void SFZLayerFilter::updateCoefficients(bool immediate)
{
    if (!params)
        return;
    const SFZFilterDef& p = *params;
    sectionCount = 1;
    double hz = 20.0;
    if (p.mode == 0)
        hz = double(p.cutoff) * std::exp2(cutoff.value / 1200.0);
    else if (p.mode == 1)
        hz = double(p.cutoff) + cutoff.value;
    hz = std::max(20.0, hz); // also NaN
    const double inv = ctx ? ctx->renderAudio.inverseSampleRate : 1.0 / 44100.0;
    float f = float(std::min(hz * inv, 0.39));
    if (p.type == 3 || p.type == 7) {
        onePole = (1.0f - 2.0f * f) * (1.0f - 2.0f * f);
        return;
    }
    const float res = float(resonance.value);
    BiquadType type = BiquadType::BandPassSkirt;
    BiquadWidth kind = BiquadWidth::Bandwidth;
    float width = std::max(0.0f, res);
    switch (p.type) {
    case 0: type = BiquadType::Peaking; break;
    case 1: type = BiquadType::LowShelf; kind = BiquadWidth::Slope; break;
    case 2: type = BiquadType::HighShelf; kind = BiquadWidth::Slope; break;
    case 4: case 5: case 6:
        type = BiquadType::LowPass; width = bandwidthOf(res); sectionCount = p.type - 3;
        break;
    case 8: case 9: case 10:
        type = BiquadType::HighPass; width = bandwidthOf(res); sectionCount = p.type - 7;
        break;
    case 11: case 12: type = BiquadType::BandPassPeak; width = bandwidthOf(res); break;
    case 13: case 14: type = BiquadType::Notch; width = bandwidthOf(res); break;
    case 15: type = BiquadType::AllPass; f = std::min(f, 0.3f); break;
    default:
        // Once per set-up: a moving filter would log from the audio thread every block.
        if (!m_warned) {
            logError("Unimplemented filter type");
            m_warned = true;
        }
        break;
    }
    const BiquadDesign next = designBiquad(type, kind, f, float(gain.value), width);
    if (!finite(next)) {
        // Keeps gliding to the last usable design; without one the sound passes unfiltered.
        if (immediate || m_bypass) {
            m_bypass = true;
            // Once per instrument: every note of the region would repeat it.
            bool& logged = ctx ? ctx->filterDesignLogged : m_designLogged;
            if (!logged) {
                logError("Filter design not finite, passing the sound unfiltered");
                logged = true;
            }
        }
        return;
    }
    if (m_bypass)
        immediate = true; // nothing to glide from
    m_bypass = false;
    design = next;
    const std::array<float, 5> target = wordsFor(design);
    const int32_t groups = std::max<int32_t>(1, (ctx ? ctx->renderAudio.frames15ms : 660) / 4);
    for (int64_t s = 0; s < sectionCount; ++s) {
        FilterSection& sec = sections[size_t(s)];
        for (size_t k = 0; k < 5; ++k) {
            const int32_t want = bitsOf(target[k]);
            const int32_t have = sec.words[k];
            // Across a sign change the integer path runs through NaN patterns: jump.
            if (immediate || (want < 0) != (have < 0)) {
                sec.words[k] = want;
                sec.increments[k] = 0;
                continue;
            }
            const int64_t inc = (int64_t(want) - int64_t(have)) / groups;
            sec.increments[k] = int32_t(inc);
            sec.words[k] = int32_t(int64_t(want) - groups * inc);
        }
        sec.ramp = immediate ? 0 : groups;
    }
}

bool SFZLayerFilter::advance(int32_t count)
{
    bool moved = false;
    for (SFZDynamic* d : {&cutoff, &resonance, &gain}) {
        d->update(count);
        moved |= d->value != d->previous;
    }
    if (moved)
        updateCoefficients(false);
    return params != nullptr;
}

namespace {
// One section over both channels in the same loop: their recurrences are
// independent, so the second fills the first's latency. The state stays in
// registers across groups; the arithmetic is the per-channel formula unchanged.
template <int Channels>
void runSection(FilterSection& sec, double (&memory)[2][2], float* left, float* right, int32_t groups)
{
    float w1[2] = {float(memory[0][0]), float(memory[1][0])};
    float w2[2] = {float(memory[0][1]), float(memory[1][1])};
    float* ch[2] = {left, right};
    for (int32_t g = 0; g < groups; ++g) {
        if (sec.ramp > 0) {
            for (size_t k = 0; k < 5; ++k)
                sec.words[k] += sec.increments[k];
            --sec.ramp;
        }
        const float S1 = floatOf(sec.words[0]), S2 = floatOf(sec.words[1]), S3 = floatOf(sec.words[2]);
        const float S4 = floatOf(sec.words[3]), S5 = floatOf(sec.words[4]);
        const float c2 = S1 - K, c1 = K2 - S2 - S1, d2 = K - S4, d1 = S4 + S5 - K2;
        for (int i = 0; i < 4; ++i) {
            for (int c = 0; c < Channels; ++c) {
                float* x = ch[c] + g * 4;
                const float w = S3 * x[i] + c1 * w1[c] + c2 * w2[c];
                x[i] = w + d1 * w1[c] + d2 * w2[c];
                w2[c] = w1[c];
                w1[c] = w;
            }
        }
    }
    for (int c = 0; c < Channels; ++c) {
        memory[c][0] = w1[c];
        memory[c][1] = w2[c];
    }
}
} // namespace

void SFZLayerFilter::filter(float* left, float* right, int32_t count)
{
    const int32_t groups = count / 4;
    if (params->type == 3 || params->type == 7) {
        const bool high = params->type == 7;
        const float t = onePole;
        float* ch[2] = {left, right};
        for (int c = 0; c < 2 && ch[c]; ++c) {
            float lp = onePoleState[c];
            for (int32_t i = 0; i < groups * 4; ++i) {
                const float x = ch[c][i];
                lp = t * lp + (1.0f - t) * x;
                ch[c][i] = high ? x - lp : lp;
            }
            onePoleState[c] = lp;
        }
        return;
    }
    if (m_bypass)
        return;
    for (int64_t s = 0; s < sectionCount; ++s) {
        FilterSection& sec = sections[size_t(s)];
        if (right)
            runSection<2>(sec, memory[s], left, right, groups);
        else
            runSection<1>(sec, memory[s], left, right, groups);
    }
}

void SFZLayerFilter::processMono(float* buffer, int32_t count, SFZDynamic*)
{
    if (advance(count))
        filter(buffer, nullptr, count);
}

void SFZLayerFilter::processStereo(float* left, float* right, int32_t count, SFZDynamic*)
{
    if (advance(count))
        filter(left, right, count);
}

void SFZLayerFilter::processPairs(float**, int32_t, int32_t count, SFZDynamic*)
{
    advance(count);
}

} // namespace tessiv::Vexa
