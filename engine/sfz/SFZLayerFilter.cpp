#include "SFZLayerFilter.h"

#include "SFZMIDIManager.h"
#include "SFZRegion.h"

#include <TVK/Log.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include <emmintrin.h>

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
    // Modulations included, no boost passes what a file may write: a boost of
    // hundreds of dB would drive the output far past full scale.
    gain.minimum = -96.0;
    gain.maximum = 24.0;
    resonance.maximum = 40.0;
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
    // The set-up's values are not yet held to the bounds that every update applies.
    const float res = float(std::min(resonance.value, resonance.maximum));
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
    const double boost =
        gain.value < gain.minimum ? gain.minimum : gain.value > gain.maximum ? gain.maximum : gain.value;
    const BiquadDesign next = designBiquad(type, kind, f, float(boost), width);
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
// One section over both channels at once, two frames per step, in double precision
// (each lane pair holds left and right of one frame). The recurrence
// w[n] = S3 x[n] + c1 w[n-1] + c2 w[n-2] is unrolled once, so that w[n] and w[n+1]
// both follow from w[n-1] and w[n-2]:
//   w[n+1] = S3 x[n+1] + c1 S3 x[n] + (c1 c1 + c2) w[n-1] + c1 c2 w[n-2].
// A step's dependency chain is then one multiply and two adds for two frames where
// the plain recurrence needs that per frame, and the state keeps double precision
// between frames and calls. A mono call runs the same lanes, so each channel's
// output does not depend on whether it runs alone or as a pair.
void runSection(FilterSection& sec, double (&memory)[2][2], float* left, float* right, int32_t groups)
{
    __m128d w1 = _mm_setr_pd(memory[0][0], memory[1][0]); // w[n-1], left and right
    __m128d w2 = _mm_setr_pd(memory[0][1], memory[1][1]); // w[n-2]
    for (int32_t g = 0; g < groups; ++g) {
        if (sec.ramp > 0) {
            for (size_t k = 0; k < 5; ++k)
                sec.words[k] += sec.increments[k];
            --sec.ramp;
        }
        const double S1 = floatOf(sec.words[0]), S2 = floatOf(sec.words[1]), S3 = floatOf(sec.words[2]);
        const double S4 = floatOf(sec.words[3]), S5 = floatOf(sec.words[4]);
        const double c2 = S1 - double(K), c1 = double(K2) - S2 - S1, d2 = double(K) - S4, d1 = S4 + S5 - double(K2);
        const __m128d C1 = _mm_set1_pd(c1), C2 = _mm_set1_pd(c2), E1 = _mm_set1_pd(c1 * c1 + c2),
                      E2 = _mm_set1_pd(c1 * c2), D1 = _mm_set1_pd(d1), D2 = _mm_set1_pd(d2), A = _mm_set1_pd(S3);

        float* l = left + g * 4;
        float* r = right ? right + g * 4 : l;
        const __m128 xl = _mm_loadu_ps(l), xr = _mm_loadu_ps(r);
        const __m128 lo = _mm_unpacklo_ps(xl, xr), hi = _mm_unpackhi_ps(xl, xr); // frames 0 1, 2 3
        const __m128d x[4] = {_mm_cvtps_pd(lo), _mm_cvtps_pd(_mm_movehl_ps(lo, lo)), _mm_cvtps_pd(hi),
                              _mm_cvtps_pd(_mm_movehl_ps(hi, hi))};
        __m128 y[2];
        for (int p = 0; p < 2; ++p) {
            const __m128d a0 = _mm_mul_pd(A, x[2 * p]);
            const __m128d a1 = _mm_add_pd(_mm_mul_pd(A, x[2 * p + 1]), _mm_mul_pd(C1, a0));
            const __m128d w0 = _mm_add_pd(_mm_add_pd(a0, _mm_mul_pd(C1, w1)), _mm_mul_pd(C2, w2));
            const __m128d wn = _mm_add_pd(_mm_add_pd(a1, _mm_mul_pd(E1, w1)), _mm_mul_pd(E2, w2));
            // y[n] = w[n] + d1 w[n-1] + d2 w[n-2]; y[n+1] = w[n+1] + d1 w[n] + d2 w[n-1].
            const __m128d y0 = _mm_add_pd(_mm_add_pd(w0, _mm_mul_pd(D1, w1)), _mm_mul_pd(D2, w2));
            const __m128d y1 = _mm_add_pd(_mm_add_pd(wn, _mm_mul_pd(D1, w0)), _mm_mul_pd(D2, w1));
            y[p] = _mm_movelh_ps(_mm_cvtpd_ps(y0), _mm_cvtpd_ps(y1)); // l, r of two frames
            w2 = w0;
            w1 = wn;
        }
        // Back from frames to channels.
        const __m128 outL = _mm_shuffle_ps(y[0], y[1], _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 outR = _mm_shuffle_ps(y[0], y[1], _MM_SHUFFLE(3, 1, 3, 1));
        if (right)
            _mm_storeu_ps(r, outR);
        _mm_storeu_ps(l, outL);
    }
    _mm_storel_pd(&memory[0][0], w1);
    _mm_storeh_pd(&memory[1][0], w1);
    _mm_storel_pd(&memory[0][1], w2);
    _mm_storeh_pd(&memory[1][1], w2);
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
        runSection(sec, memory[s], left, right, groups);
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
