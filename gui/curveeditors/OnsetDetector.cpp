/*
 * Finds onsets in a run of samples and grades each with a strength above 0 and up to 1. The entry
 * points that take a sample rate first resample to 44,100 Hz and map the positions back at the
 * end. In between, a magnitude envelope becomes a spectral flux curve, which is stretched to one
 * value per frame; its local peaks are moved back to where the sound sets in, graded, and merged
 * where they lie close together. A cancel is thrown out of the loops and caught at the entry
 * points, which then drop the results of that run.
 */
#include "OnsetDetector.h"

#include "RealFFT.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kHilbertLength = 16384;
constexpr std::size_t kHilbertHop = 4096;
constexpr std::size_t kWindowLength = 8192;
constexpr std::size_t kFluxLength = 1024;
constexpr std::size_t kFluxHop = 128;
constexpr int kSearchLimit = 100000;
constexpr int kRefineBefore = 2000;
constexpr int kRefineLength = 3000;
constexpr int kNoiseFrames = 800;
constexpr int kBands = 8;
constexpr float kBandCentres[kBands] = {437, 625, 875, 1250, 1750, 2500, 3500, 5000};

// One local peak of the flux curve. The distances tell how many frames away the curve first
// exceeds 1, 1.5, 2 and 2.5 times the peak, with kSearchLimit for not found. refine moves position
// and leaves the original in peakFrame; a strength still at 0 drops the candidate.
struct Candidate {
    int32_t position = 0;
    int32_t peakFrame = 0;
    float peakValue = 0.0f;
    int32_t backDistance[4] = {};
    int32_t forwardDistance[4] = {};
    float refineThreshold = 1.2f;
    float strength = 0.0f;
};

// Thrown from the loops when the caller gives up; caught at the entry points.
struct Cancelled {};

// Checked every so many steps of a loop: often enough to stop within milliseconds.
inline void checkCancel(const std::atomic<bool>* cancel)
{
    // Relaxed order is enough because the flag stands alone: no other data is read on the strength
    // of it.
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw Cancelled{};
}

// Reads outside [0, n) are 0 everywhere in the detector.
inline float at(const float* a, int64_t n, int64_t i) { return i >= 0 && i < n ? a[i] : 0.0f; }

// Catmull-Rom between p0 and p1: double arithmetic, the two half-differences in single.
inline double catmullRom(float pm1, float p0, float p1, float p2, double t)
{
    const float m0 = (p1 - pm1) * 0.5f;
    const float m1 = (p2 - p0) * 0.5f;
    const double t2 = t * t, t3 = t2 * t;
    // Passes through p0 at t = 0 and p1 at t = 1. For the points 0, 0, 1, 1 both slopes are 0.5
    // and their parts cancel at t = 0.5, which gives 0.5.
    return (3.0 * t2 - 2.0 * t3) * (double(p1) - double(p0)) + double(p0) + double(m1) * (t3 - t2) +
           double(m0) * (t - 2.0 * t2 + t3);
}

const std::array<float, kWindowLength>& hannWindow()
{
    static const std::array<float, kWindowLength> w = [] {
        std::array<float, kWindowLength> t{};
        t[0] = 0.0f;
        // The factor is 2 pi / 8192. Two such windows half a length apart add up to 1, so the
        // blocks of envelopeOf, 4096 frames apart, overlap without a ripple in level.
        for (std::size_t i = 1; i < kWindowLength; ++i)
            t[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * 0.00076699065f);
        return t;
    }();
    return w;
}

// Analytic-signal magnitude: overlapping windowed blocks turned by 90 degrees in the spectrum
// give the quadrature part, which is added up in e.
std::vector<float> envelopeOf(const float* x, int64_t n, const std::atomic<bool>* cancel)
{
    std::vector<float> e(static_cast<std::size_t>(n), 0.0f);
    {
        RealFFT fft(kHilbertLength);
        std::vector<float> buf(kHilbertLength);
        const auto& w = hannWindow();
        const int64_t half = kHilbertLength / 2;
        for (int64_t b = 0; int64_t(kHilbertHop) * b <= n + 32767; ++b) {
            // Starts one hop before the data, so frame 0 also lies under two windows, from blocks
            // 0 and 1. The input sits in the middle of the buffer with 4096 zeros on either side,
            // which leaves room for the result to spread; buffer index 4096 therefore matches
            // frame first, and index 0 matches base below.
            const int64_t first = int64_t(kHilbertHop) * b - int64_t(kHilbertHop); // input of buffer 4096
            if (first >= n)
                break; // every later block reads only zeros
            checkCancel(cancel);
            std::fill(buf.begin(), buf.end(), 0.0f);
            for (std::size_t j = 0; j < kWindowLength; ++j)
                buf[kHilbertHop + j] = at(x, n, first + int64_t(j)) * w[j];
            fft.forward(buf.data(), buf.data());
            // Multiplies each bin by i: re + i im becomes -im + i re, a turn by 90 degrees. Real
            // parts lie at k and imaginary parts at half + k.
            for (int64_t k = 1; k < half; ++k) {
                const float re = buf[k], im = buf[half + k];
                buf[k] = -im;
                buf[half + k] = re;
            }
            fft.inverse(buf.data(), buf.data());
            const int64_t base = int64_t(kHilbertHop) * b - 8192;
            const int64_t jFrom = std::max<int64_t>(0, -base);
            const int64_t jTo = std::min<int64_t>(kHilbertLength, n - base);
            for (int64_t j = jFrom; j < jTo; ++j)
                e[base + j] += buf[j] * (1.0f / 16384.0f);
        }
    }
    // The quadrature part is squared, so the direction of the 90 degree turn makes no difference
    // to the result.
    for (int64_t k = 0; k < n; ++k)
        e[k] = std::sqrt(x[k] * x[k] + e[k] * e[k]);
    return e;
}

// Spectral flux of the envelope, one value per 128 frames, then smoothed.
std::vector<float> fluxCurve(const float* env, int64_t n, const std::atomic<bool>* cancel)
{
    std::vector<float> curve;
    RealFFT fft(kFluxLength);
    std::vector<float> cur(kFluxLength), prev(kFluxLength, 0.0f);
    const int64_t half = kFluxLength / 2;
    for (int64_t m = 0; int64_t(kFluxHop) * m <= n + 511; ++m) {
        if (m % 256 == 0)
            checkCancel(cancel);
        // Block m is centred on frame 128 * m, which lets upsampled place curve value m at that
        // frame. The loop bound admits a block as long as it still reaches at least one frame.
        const int64_t first = int64_t(kFluxHop) * m - 512;
        for (int64_t j = 0; j < int64_t(kFluxLength); ++j)
            cur[j] = at(env, n, first + j);
        fft.forward(cur.data(), cur.data());
        for (int64_t k = 1; k < half; ++k) {
            const float re = cur[k], im = cur[half + k];
            cur[k] = std::sqrt(re * re + im * im);
            cur[half + k] = 0.0f;
        }
        float sum = 0.0f;
        bool rose = false;
        // Just the bins that grew since the last block add to the sum; a decaying sound gives 0.
        // The first block is compared with zeros, so sound present at the very start counts as a
        // rise.
        for (int64_t k = 0; k <= half; ++k) {
            const float d = cur[k] - prev[k];
            if (d > 0.0f) {
                sum += d;
                rose = true;
            }
        }
        curve.push_back(rose ? sum * (1.0f / 1024.0f) : 0.0f);
        std::swap(cur, prev);
    }
    float s = 0.0f;
    for (float& v : curve) {
        // Moves halfway to each new value: 1, 0, 0 becomes 0.5, 0.25, 0.125.
        s = s + (v - s) * 0.5f;
        v = s;
    }
    return curve;
}

std::vector<float> upsampled(const std::vector<float>& curve, int64_t n, const std::atomic<bool>* cancel)
{
    std::vector<float> c(static_cast<std::size_t>(n));
    const float* cv = curve.data();
    const int64_t m = static_cast<int64_t>(curve.size());
    for (int64_t k = 0; k < n; ++k) {
        if (k % 65536 == 0)
            checkCancel(cancel);
        // The factors come to k / 128, undoing the hop of fluxCurve: frame 320 gives 2.5, halfway
        // between curve values 2 and 3.
        const float u = static_cast<float>(k) * 2.0f * 4.0f * (1.0f / 1024.0f);
        const int64_t U = static_cast<int64_t>(u);
        const double t = double(u) - double(U);
        c[k] = static_cast<float>(catmullRom(at(cv, m, U - 1), at(cv, m, U), at(cv, m, U + 1), at(cv, m, U + 2), t));
    }
    return c;
}

// First d in [from, kSearchLimit) with c[k + dir * d] > threshold; kSearchLimit when none.
int32_t searchAbove(const float* c, int64_t n, int64_t k, int dir, float threshold, int32_t from)
{
    for (int32_t d = from; d < kSearchLimit; ++d) {
        const int64_t i = k + int64_t(dir) * d;
        if (i < 0 || i >= n) {
            if (threshold < 0.0f)
                return d; // outside counts as 0, which beats a negative threshold
            return kSearchLimit;
        }
        if (c[i] > threshold)
            return d;
    }
    return kSearchLimit;
}

std::vector<Candidate> pickPeaks(const float* c, int64_t n, const std::atomic<bool>* cancel)
{
    std::vector<Candidate> out;
    for (int64_t k = 0; k < n; ++k) {
        if (k % 65536 == 0)
            checkCancel(cancel);
        const float prev = k >= 1 ? c[k - 1] : 0.0f;
        const float next = k + 1 < n ? c[k + 1] : 0.0f;
        // Strict on the left and not on the right, so a plateau counts once, at its first frame:
        // in 1, 3, 3, 2 just the first 3 is a peak.
        if (!(c[k] > prev && c[k] >= next))
            continue;
        Candidate cand;
        cand.position = static_cast<int32_t>(k);
        cand.peakValue = c[k];
        const float w = c[k];
        const float thresholds[4] = {w, 1.5f * w, 2.0f * w, 2.5f * w};
        // With a positive peak the thresholds rise, so each search may start where the
        // previous one stopped.
        const bool rising = w > 0.0f;
        for (int i = 0; i < 4; ++i) {
            const int32_t b0 = rising && i > 0 ? cand.backDistance[i - 1] : 0;
            const int32_t f0 = rising && i > 0 ? cand.forwardDistance[i - 1] : 0;
            // If nothing exceeded the lower threshold within the limit, nothing exceeds a higher
            // one either, so the scan is skipped.
            cand.backDistance[i] = b0 >= kSearchLimit ? kSearchLimit : searchAbove(c, n, k, -1, thresholds[i], b0);
            cand.forwardDistance[i] = f0 >= kSearchLimit ? kSearchLimit : searchAbove(c, n, k, +1, thresholds[i], f0);
        }
        out.push_back(cand);
    }
    return out;
}

// Moves a peak back to where the filter bank first rises above the noise in front of it.
void refine(Candidate& cand, const float* x, int64_t n)
{
    static const std::array<float, kBands> gains = [] {
        std::array<float, kBands> g{};
        g[0] = 2.0f * 0.031125948f;
        for (int b = 1; b < kBands; ++b)
            g[b] = 2.0f * std::sin(3.1415927f * kBandCentres[b] / 44100.0f);
        return g;
    }();
    float frames[kRefineLength];
    // The stretch runs from 2000 frames before the peak to 999 after it. Its first 800 frames
    // measure the noise, so the peak can move back by at most 1200 frames. The band gains assume
    // 44,100 Hz.
    const int64_t from = int64_t(cand.position) - kRefineBefore;
    for (int j = 0; j < kRefineLength; ++j)
        frames[j] = at(x, n, from + j);

    float score[kRefineLength - kNoiseFrames] = {};
    float band[kRefineLength];
    for (int b = 0; b < kBands; ++b) {
        const float g = gains[b];
        // Starting the low-pass at the first frame keeps a constant offset from setting off a
        // burst that would raise the noise level.
        float low = frames[0], bp = 0.0f;
        for (int j = 0; j < kRefineLength; ++j) {
            bp = bp + g * (frames[j] - low - 1.0f * bp);
            low = low + g * bp;
            band[j] = bp;
        }
        // The lower bound keeps digital silence from giving a zero divisor and faint noise from
        // scoring hugely.
        float floorLevel = 0.0005f;
        for (int j = 0; j < kNoiseFrames; ++j)
            floorLevel = std::max(floorLevel, std::fabs(band[j]));
        const float inv = 1.0f / floorLevel;
        for (int j = kNoiseFrames; j < kRefineLength; ++j) {
            // Scores the excess in units of the noise level: with a level of 0.01, a value of 0.03
            // adds 2. The bands add up in score.
            const float a = std::fabs(band[j]);
            if (a > floorLevel)
                score[j - kNoiseFrames] += (a - floorLevel) * inv;
        }
    }
    const float best = *std::max_element(std::begin(score), std::end(score));
    const int32_t unrefined = cand.position;
    int32_t refined = unrefined;
    float threshold = 1.2f;
    for (;;) {
        // The bar drops by 0.23 until the best score reaches it: a best of 0.6 fails at 1.2, 0.97
        // and 0.74 and passes at 0.51, leaving refineThreshold at 0.28. The scan below must end,
        // since best itself reaches the bar. If the bar falls to 0 or less, the position stays
        // unrefined.
        if (best >= threshold) {
            int j = 0;
            while (score[j] < threshold)
                ++j;
            refined = static_cast<int32_t>(from + kNoiseFrames + j);
            cand.refineThreshold = threshold - 0.23f;
            break;
        }
        threshold -= 0.23f;
        if (!(threshold > 0.0f)) {
            cand.refineThreshold = threshold;
            break;
        }
    }
    cand.peakFrame = unrefined;
    cand.position = static_cast<int32_t>(std::clamp<int64_t>(refined, 0, n - 1));
}

// Whether level h holds for everything but the refinement (its position and threshold).
bool passesUnrefined(const Candidate& c, float h)
{
    // The demands grow with the square of h. At h = 1, r is 6 and f is 5, so nothing higher may
    // lie within 15,000 frames before the peak or 10,000 after it; at h = 0.5 these become 4200
    // and 2800.
    const float r = 6.0f * h * h;
    const float f = 0.8f * r + 0.2f;
    return 0.1f * h <= c.peakValue && float(c.backDistance[0]) >= 3000.0f * f &&
           float(c.backDistance[1]) >= 4500.0f * r && float(c.backDistance[2]) >= 5500.0f * r &&
           float(c.backDistance[3]) >= 7000.0f * r && float(c.forwardDistance[0]) >= 2000.0f * f;
}

float grade(const Candidate& c, int64_t n)
{
    for (float h = 1.0f; h > 0.0f; h -= 0.0049f) {
        // Tries levels from 1 downwards, and the first that holds is the strength. A
        // refineThreshold of 0.28 caps it at 0.78, and a candidate near the end of the data gets a
        // lower level because 4000 * h frames must follow it.
        if (float(c.position) + 4000.0f * h < float(n) && passesUnrefined(c, h) && h - 0.5f <= c.refineThreshold)
            return h;
    }
    return 0.0f;
}

float lowestLevel()
{
    // Repeats the same single-precision subtractions as grade, so the result is exactly the last
    // level grade tries; a direct formula could round differently.
    float h = 1.0f, last = h;
    for (; h > 0.0f; h -= 0.0049f)
        last = h;
    return last;
}

// The cubic resampling to 44,100 Hz with the slow drift taken out (and the sign turned).
template <typename T>
std::vector<float> resampled(const T* in, uint64_t count, float rate, float scale, bool toInt16, double& ratioOut,
                             const std::atomic<bool>* cancel)
{
    const float nf = std::floor(static_cast<float>(count) * 44100.0f / rate + 0.5f);
    ratioOut = double(rate / 44100.0f);
    // A rate of 0 (or not a number) leaves no frame to analyse rather than infinitely many.
    if (!(nf > 0.0f) || !std::isfinite(nf) || !(ratioOut > 0.0))
        return {};
    const auto n = static_cast<uint64_t>(nf);
    const double ratio = ratioOut;
    const int64_t f = static_cast<int64_t>(count);
    auto p = [&](int64_t i) { return i >= 0 && i < f ? static_cast<float>(in[i]) : 0.0f; };
    std::vector<float> out(n);
    // Starting at the first sample rather than 0 avoids a false step at the beginning: a constant
    // input comes out as 0.
    float c = p(0) * scale;
    for (uint64_t i = 0; i < n; ++i) {
        if (i % 65536 == 0)
            checkCancel(cancel);
        const double x = double(i) * ratio;
        const double fl = std::floor(x);
        const auto index = static_cast<int64_t>(fl);
        const double t = x - fl;
        double v = catmullRom(p(index - 1), p(index), p(index + 1), p(index + 2), t);
        float value;
        if (toInt16) {
            // Truncated and wrapped to 16 bits, as the frames of a 16-bit file would be; the
            // cubic stays within twice full scale, so the integer always fits.
            const auto wrapped = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(std::trunc(v)) & 0xFFFF));
            value = static_cast<float>(wrapped) * scale;
        } else {
            value = static_cast<float>(v);
        }
        // c follows the signal by 1 percent per frame, so the difference keeps the quick changes
        // and loses the drift.
        c = c + (value - c) * 0.01f;
        out[i] = c - value;
    }
    return out;
}

void mapBack(std::vector<OnsetPoint>& out, double ratio)
{
    // Rounds to the nearest source frame: at 48,000 Hz, position 44,100 maps back to 48,000.
    for (OnsetPoint& o : out)
        o.position = static_cast<int64_t>(std::floor(double(o.position) * ratio + 0.5));
}

} // namespace

namespace {

void detectWithin(const float* frames, std::size_t frameCount, std::vector<OnsetPoint>& out, const std::atomic<bool>* cancel)
{
    const auto n = static_cast<int64_t>(frameCount);
    if (n <= 0)
        return;
    std::vector<float> c;
    {
        const std::vector<float> env = envelopeOf(frames, n, cancel);
        c = upsampled(fluxCurve(env.data(), n, cancel), n, cancel);
    }
    std::vector<Candidate> candidates = pickPeaks(c.data(), n, cancel);
    c = {};
    // Every test of a level is easier at a lower level, so a candidate that fails the
    // lowest level without refinement stays at strength 0 whatever refinement gives.
    const float lowest = lowestLevel();
    for (Candidate& cand : candidates) {
        checkCancel(cancel);
        if (!passesUnrefined(cand, lowest))
            continue;
        refine(cand, frames, n);
        cand.strength = grade(cand, n);
    }
    for (const Candidate& cand : candidates) {
        if (cand.strength <= 0.0f)
            continue;
        // Points within 15 frames are merged and the stronger stays, or the later one if equal:
        // 1000 at 0.4 gives way to 1012 at 0.6. A refined position may also fall before the last
        // one, which this test treats as close too.
        if (!out.empty() && cand.position <= out.back().position + 15) {
            if (out.back().strength > cand.strength)
                continue;
            out.pop_back();
        }
        out.push_back({cand.position, cand.strength});
    }
}

} // namespace

// Takes frames already at 44,100 Hz and returns positions unmapped. Unlike the two entry points
// below, it does not clear out first.
void detectOnsets(const float* frames, std::size_t frameCount, std::vector<OnsetPoint>& out,
                  const std::atomic<bool>* cancel)
{
    const std::size_t before = out.size();
    try {
        detectWithin(frames, frameCount, out, cancel);
    } catch (const Cancelled&) {
        out.resize(before);
    } catch (const std::bad_alloc&) {
        out.resize(before);
    }
}

namespace {

template <typename T>
void detectAt(const T* samples, uint64_t frameCount, std::vector<OnsetPoint>& out, float sampleRate, bool int16,
              const std::atomic<bool>* cancel)
{
    out.clear();
    if (frameCount == 0)
        return;
    // A very low rate asks for more memory than there is: no onsets then, and the caller
    // goes on.
    try {
        double ratio = 0.0;
        // 16-bit samples are scaled so that 16,384 becomes 0.5. The detector's fixed levels, such
        // as the 0.0005 noise floor, assume a full scale of 1.
        const std::vector<float> x =
            resampled(samples, frameCount, sampleRate, int16 ? 1.0f / 32768.0f : 1.0f, int16, ratio, cancel);
        if (x.empty())
            return;
        detectWithin(x.data(), x.size(), out, cancel);
        mapBack(out, ratio);
    } catch (const Cancelled&) {
        out.clear();
    } catch (const std::bad_alloc&) {
        out.clear();
    }
}

} // namespace

void detectOnsetsInt16(const int16_t* samples, uint64_t frameCount, std::vector<OnsetPoint>& out,
                       float sampleRate, const std::atomic<bool>* cancel)
{
    detectAt(samples, frameCount, out, sampleRate, true, cancel);
}

// Samples go in unscaled, so their level affects the strengths: the same sound at a lower level
// gives lower flux peaks.
void detectOnsetsFloat(const float* samples, uint64_t frameCount, std::vector<OnsetPoint>& out,
                       float sampleRate, const std::atomic<bool>* cancel)
{
    detectAt(samples, frameCount, out, sampleRate, false, cancel);
}
