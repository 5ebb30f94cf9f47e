#include "PreDecimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

bool zeros(const float* samples, uint64_t count)
{
    uint32_t any = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        any |= bits;
    }
    return any == 0;
}

// One half-band stage over the deinterleaved input: out[k] for k < count. The same
// operations in the same order for every output, so that how the input was cut into
// runs never changes a bit. Pairs is a template argument so that the taps stay in
// registers.
template <int Pairs>
void halfBandOf(const float* even, const float* odd, const float* taps, uint64_t count, float* out)
{
    constexpr int last = 2 * Pairs - 1;
    uint64_t k = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 t[Pairs];
    for (int m = 0; m < Pairs; ++m)
        t[m] = _mm_set1_ps(taps[m]);
    for (; k + 4 <= count; k += 4) {
        __m128 acc = _mm_mul_ps(half, _mm_loadu_ps(odd + k + Pairs - 1));
        for (int m = 0; m < Pairs; ++m) {
            const __m128 both = _mm_add_ps(_mm_loadu_ps(even + k + m), _mm_loadu_ps(even + k + last - m));
            acc = _mm_add_ps(acc, _mm_mul_ps(t[m], both));
        }
        _mm_storeu_ps(out + k, acc);
    }
#endif
    for (; k < count; ++k) {
        float acc = 0.5f * odd[k + Pairs - 1];
        for (int m = 0; m < Pairs; ++m)
            acc = acc + taps[m] * (even[k + m] + even[k + last - m]);
        out[k] = acc;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight outputs a step where the processor has AVX; each lane does what the SSE and
// scalar forms do (no fused multiply-add), so the bits do not depend on the machine.
template <int Pairs>
__attribute__((target("avx"))) void halfBandWideOf(const float* even, const float* odd, const float* taps,
                                                   uint64_t count, float* out)
{
    constexpr int last = 2 * Pairs - 1;
    const uint64_t wide = count / 8 * 8;
    const __m256 half = _mm256_set1_ps(0.5f);
    __m256 t[Pairs];
    for (int m = 0; m < Pairs; ++m)
        t[m] = _mm256_set1_ps(taps[m]);
    for (uint64_t k = 0; k < wide; k += 8) {
        __m256 acc = _mm256_mul_ps(half, _mm256_loadu_ps(odd + k + Pairs - 1));
        for (int m = 0; m < Pairs; ++m) {
            const __m256 both = _mm256_add_ps(_mm256_loadu_ps(even + k + m), _mm256_loadu_ps(even + k + last - m));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(t[m], both));
        }
        _mm256_storeu_ps(out + k, acc);
    }
    // The code that follows (here and in the resampler) is plain SSE: leaving the
    // upper halves dirty would slow every SSE instruction after.
    _mm256_zeroupper();
    halfBandOf<Pairs>(even + wide, odd + wide, taps, count - wide, out + wide);
}
#endif

using HalfBand = void (*)(const float*, const float*, const float*, uint64_t, float*);

template <int... P>
constexpr std::array<HalfBand, sizeof...(P)> halfBands(std::integer_sequence<int, P...>)
{
    return {&halfBandOf<P + 1>...};
}

#if defined(__x86_64__) || defined(__i386__)
template <int... P>
constexpr std::array<HalfBand, sizeof...(P)> wideHalfBands(std::integer_sequence<int, P...>)
{
    return {&halfBandWideOf<P + 1>...};
}
#endif

#ifdef DASKELL_TEST_AIDS
bool g_narrow = false;
#endif

const std::array<HalfBand, PreDecimator::kMaxPairs>& halfBandKernels()
{
#ifdef DASKELL_TEST_AIDS
    static const auto narrow = halfBands(std::make_integer_sequence<int, PreDecimator::kMaxPairs>());
    if (g_narrow)
        return narrow;
#endif
    static const std::array<HalfBand, PreDecimator::kMaxPairs> kernels = [] {
#if defined(__x86_64__) || defined(__i386__)
        if (__builtin_cpu_supports("avx"))
            return wideHalfBands(std::make_integer_sequence<int, PreDecimator::kMaxPairs>());
#endif
        return halfBands(std::make_integer_sequence<int, PreDecimator::kMaxPairs>());
    }();
    return kernels;
}

// Splits count samples into even- and odd-numbered ones.
void deinterleave(const float* from, uint64_t count, float* even, float* odd)
{
    uint64_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_loadu_ps(from + i);
        const __m128 b = _mm_loadu_ps(from + i + 4);
        _mm_storeu_ps(even + i / 2, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(odd + i / 2, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; i + 2 <= count; i += 2) {
        even[i / 2] = from[i];
        odd[i / 2] = from[i + 1];
    }
    if (i < count)
        even[i / 2] = from[i];
}

} // namespace

#ifdef DASKELL_TEST_AIDS
void daskell_testhooks::narrowHalfBands(bool on)
{
    g_narrow = on;
}
#endif

int PreDecimator::stagesFor(double inputRate, double outputRate)
{
    if (!(inputRate > 0.0) || !(outputRate > 0.0) || outputRate > kMaxOutputRate)
        return 0;
    int stages = 0;
    for (double rate = inputRate / 2.0; stages < kMaxStages && rate >= kLeftRatio * outputRate; rate /= 2.0)
        ++stages;
    return stages;
}

uint64_t PreDecimator::capacity(int stage) const
{
    return span(kMaxPairs) + (kChunk >> stage) + 4;
}

bool PreDecimator::allocate(uint64_t channels)
{
    // Picked here, off the audio thread, since the choice runs a static initialiser.
    m_kernels = halfBandKernels().data();
    channels = std::min(channels, kMaxChannels);
    if (m_storage && m_allocated >= channels)
        return true;
    uint64_t at = 0;
    for (int s = 0; s < kMaxStages; ++s) {
        m_stageOffset[s] = at;
        at += capacity(s);
    }
    m_stageOffset[kMaxStages] = at;
    m_channelBlock = at;
    m_storage.reset(new (std::nothrow) float[channels * at]());
    m_allocated = channels;
    const uint64_t half = capacity(0) / 2 + 4;
    m_even.reset(new (std::nothrow) float[half]());
    m_odd.reset(new (std::nothrow) float[half]());
    if (!m_storage || !m_even || !m_odd) {
        m_storage.reset();
        return false;
    }
    return true;
}

float* PreDecimator::buffer(int stage, uint64_t channel) const
{
    return m_storage.get() + channel * m_channelBlock + m_stageOffset[stage];
}

double PreDecimator::response(int stage, double f) const
{
    const Stage& s = m_stage[stage];
    double h = 0.5;
    for (int m = 0; m < s.pairs; ++m)
        h += 2.0 * double(s.taps[m]) * std::cos(2.0 * kPi * f * double(2 * s.pairs - 1 - 2 * m));
    return h;
}

// Kaiser-windowed half-band: the fewest pairs (each with the best window shape) whose
// float taps keep the pass band (up to passEdge, a fraction of the stage's input
// rate) within the ripple. A half-band's response at 1/2 - f is 1 minus that at f,
// so the band that folds onto the pass band is then stopped as well.
void PreDecimator::designStage(Stage& s, double passEdge)
{
    constexpr int kGrid = 128;
    const double ripple = std::pow(10.0, -kStopBandDb / 20.0);
    double cosines[kGrid + 1][kMaxPairs];  // cos(2 pi f n) for the odd n
    for (int i = 0; i <= kGrid; ++i)
        for (int j = 0; j < kMaxPairs; ++j)
            cosines[i][j] = std::cos(2.0 * kPi * passEdge * i / kGrid * double(2 * j + 1));
    Stage best;
    double bestWorst = 2.0;
    for (int pairs = 1; pairs <= kMaxPairs && bestWorst > ripple; ++pairs) {
        for (double beta = 1.0; beta <= 20.0; beta += 0.25) {
            Stage trial;
            trial.pairs = pairs;
            const double half = 2.0 * pairs;
            double raw[kMaxPairs];
            double sum = 0.0;
            for (int m = 0; m < pairs; ++m) {
                const double n = double(2 * pairs - 1 - 2 * m);
                const double r = n / half;
                const double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
                raw[m] = std::sin(kPi * n / 2.0) / (kPi * n) * w;
                sum += 2.0 * raw[m];
            }
            // The taps off the centre sum to one half: unit gain at 0 Hz.
            for (int m = 0; m < pairs; ++m)
                trial.taps[m] = float(raw[m] * 0.5 / sum);
            double worst = 0.0;
            for (int i = 0; i <= kGrid && worst < bestWorst; ++i) {
                double h = 0.5;
                for (int m = 0; m < pairs; ++m)
                    h += 2.0 * double(trial.taps[m]) * cosines[i][pairs - 1 - m];
                worst = std::max(worst, std::fabs(h - 1.0));
            }
            if (worst < bestWorst) {
                bestWorst = worst;
                best = trial;
            }
        }
    }
    const uint64_t kept = s.length;
    s = best;
    s.length = kept;
}

void PreDecimator::design(double inputRate, double outputRate, int stages, bool skipZeros)
{
    stages = std::clamp(stages, 0, kMaxStages);
    int pairsBefore[kMaxStages];
    for (int s = 0; s < kMaxStages; ++s)
        pairsBefore[s] = s < m_stages ? m_stage[s].pairs : 0;
    const int stagesBefore = m_stages;
    m_stages = stages;
    double rate = inputRate;
    // Each stage keeps everything below half the final output rate.
    const double passBand = 0.5 * outputRate;
    for (int s = 0; s < stages; ++s) {
        // Rounded up onto a grid of 1/32 octave, so that a slight rate change (a
        // detuned clock) reuses the taps; a wider pass band only adds margin.
        const double edge = std::exp2(std::ceil(std::log2(std::min(passBand / rate, 0.24)) * 32.0) / 32.0);
        if (m_stage[s].passEdge != edge) {
            designStage(m_stage[s], std::min(edge, 0.24));
            m_stage[s].passEdge = edge;
        }
        rate /= 2.0;
    }
    bool same = stages == stagesBefore;
    for (int s = 0; s < stages && same; ++s)
        same = m_stage[s].pairs == pairsBefore[s];
    if (!same)
        clear(skipZeros);
}

void PreDecimator::clear(bool skipZeros)
{
    for (int s = 0; s < m_stages; ++s) {
        Stage& st = m_stage[s];
        const uint64_t full = span(st.pairs) - 1;
        st.length = skipZeros ? full / 2 : full;
    }
    if (!m_storage)
        return;
    for (uint64_t c = 0; c < m_allocated; ++c)
        clearChannel(c);
}

void PreDecimator::clearChannel(uint64_t channel)
{
    if (!m_storage || channel >= m_allocated)
        return;
    for (int s = 0; s < m_stages; ++s)
        std::memset(buffer(s, channel), 0, sizeof(float) * m_stage[s].length);
}

bool PreDecimator::quiet(uint64_t channel) const
{
    if (!m_storage || channel >= m_allocated)
        return true;
    for (int s = 0; s < m_stages; ++s)
        if (!zeros(buffer(s, channel), m_stage[s].length))
            return false;
    return true;
}

uint64_t PreDecimator::delay() const
{
    uint64_t d = 0;
    for (int s = 0; s < m_stages; ++s)
        d += uint64_t(2 * m_stage[s].pairs - 1) << s;
    return d;
}

uint64_t PreDecimator::outputsFor(uint64_t frames) const
{
    for (int s = 0; s < m_stages; ++s) {
        const uint64_t total = m_stage[s].length + frames;
        const uint64_t span = PreDecimator::span(m_stage[s].pairs);
        frames = total >= span ? (total - span) / 2 + 1 : 0;
    }
    return frames;
}

void PreDecimator::run(uint64_t channel, const float* input, uint64_t frames, float* out)
{
    if (m_stages == 0) {
        std::memcpy(out, input, sizeof(float) * frames);
        return;
    }
    if (!m_storage || channel >= m_allocated)
        return;
    std::memcpy(buffer(0, channel) + m_stage[0].length, input, sizeof(float) * frames);
    for (int s = 0; s < m_stages; ++s) {
        const Stage& st = m_stage[s];
        float* buf = buffer(s, channel);
        const uint64_t total = st.length + frames;
        const uint64_t span = PreDecimator::span(st.pairs);
        const uint64_t made = total >= span ? (total - span) / 2 + 1 : 0;
        if (made > 0) {
            float* even = m_even.get();
            float* odd = m_odd.get();
            deinterleave(buf, total, even, odd);
            float* to = s + 1 < m_stages ? buffer(s + 1, channel) + m_stage[s + 1].length : out;
            m_kernels[std::size_t(st.pairs - 1)](even, odd, st.taps, made, to);
            std::memmove(buf, buf + 2 * made, sizeof(float) * (total - 2 * made));
        }
        frames = made;
    }
}

void PreDecimator::commit(uint64_t frames)
{
    for (int s = 0; s < m_stages; ++s) {
        Stage& st = m_stage[s];
        const uint64_t total = st.length + frames;
        const uint64_t span = PreDecimator::span(st.pairs);
        const uint64_t made = total >= span ? (total - span) / 2 + 1 : 0;
        st.length = total - 2 * made;
        frames = made;
    }
}

void PreDecimator::referenceStage(const float* taps, int pairs, const double* in, uint64_t frames, bool skipZeros,
                                  double* out, uint64_t& made)
{
    const int64_t reach = 2 * pairs - 1;
    made = 0;
    // Output k is centred on input 2k (skip) or on 2k - reach (its window ends at 2k).
    for (int64_t centre = skipZeros ? 0 : -reach;; centre += 2) {
        if (centre + reach >= int64_t(frames))
            break;
        auto at = [&](int64_t i) { return i >= 0 ? in[i] : 0.0; };
        double acc = 0.5 * at(centre);
        for (int m = 0; m < pairs; ++m) {
            const int64_t off = 2 * m - reach;
            acc += double(taps[m]) * (at(centre + off) + at(centre - off));
        }
        out[made++] = acc;
    }
}
