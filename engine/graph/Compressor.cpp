/*
 * Splits stereo audio into four bands, compresses each band, compresses their sum once more, and
 * provides a separate noise gate for the same stereo layout. Control enters through controller
 * events that process applies before the first frame of a block. In the compressor each change
 * runs through setParameter into recompute, which refreshes the coefficients that split and
 * dynamicStep read for every frame. The gate stores its two parameters as they arrive and derives
 * its coefficients at the start of the block. Filter, detector and gain states carry over from
 * block to block until suspend resets them.
 */
#include "Compressor.h"

#include <cmath>
#include <cstring>

namespace tessiv::Vexa {

namespace {

constexpr float kInitialValues[Compressor::kParameterCount] = {0.5f,  0.1f, 0.75f, 0.025f, 0.5f,
                                                               0.01f, 0.0f, 0.0f,  0.5f};
// Before initEx the output gain sits a little below unity (0.5416667 -> -10 dB).
constexpr float kConstructedValues[Compressor::kParameterCount] = {0.5f,  0.1f, 0.5416667f, 0.025f, 0.5f,
                                                                   0.01f, 0.0f, 0.0f,       0.5f};
constexpr float kTwoPi = 6.2831855f;
// This matches what the logarithm in dynamicStep gives at 1e-10, so the level has no jump there:
// 1e-10 is 1.718 * 2^-34, and 3 * (-34 + 0.718) = -99.846.
constexpr float kSilentLevel = -99.84604f; // dB, the level of a detector below 1e-10
constexpr float kMaxReduction = 180.0f;    // dB

bool acceptsStereo(const IOConfig* config)
{
    return config && config->inputs == 2 && config->outputs == 2 && config->reserved0 == 1;
}

void reportStereo(IOConfig* config)
{
    if (!config)
        return;
    config->inputs = 2;
    config->outputs = 2;
    config->reserved0 = 1;
}

// A step of 0 ms is an infinite step: the reduction jumps to its target.
float stepPerSample(float denominator)
{
    // Reduction moves linearly in dB, 480 dB over `denominator` samples. An attack parameter of
    // 0.025 means 5 ms, or 220.5 samples at 44100 Hz, hence about 2.18 dB per sample.
    return denominator > 0.0f ? 480.0f / denominator : INFINITY;
}

} // namespace

// ---------------------------------------------------------------------------
// Compressor

Compressor::Compressor()
{
    // m_p has no initializer, so it must be filled before recompute reads it.
    std::memcpy(m_p, kConstructedValues, sizeof m_p);
    for (int k = 0; k < 5; ++k)
        m_stages[k].index = k;
    recompute();
}

bool Compressor::setIOChannels(const IOConfig* config) { return acceptsStereo(config); }

bool Compressor::getIOChannels(IOConfig* config)
{
    reportStereo(config);
    return true;
}

int Compressor::initEx(int)
{
    // Clearing first keeps a repeated initEx from listing the defaults twice.
    m_defaults.clear();
    for (int i = 0; i < kParameterCount; ++i) {
        m_defaults.push_back(EngineEvent::parameter(parameterOffset + i, kInitialValues[i]));
        setParameter(i, kInitialValues[i]);
    }
    return 1;
}

void Compressor::getParameterEvents(EngineEventList& out) { out = m_defaults; }

void Compressor::setSettings(const EngineSettings* settings)
{
    if (!settings)
        return;
    const auto rate = static_cast<float>(settings->sampleRate);
    if (rate != m_sampleRate) {
        m_sampleRate = rate;
        recompute();
    }
}

void Compressor::suspend()
{
    // Stages are reset field by field because they also hold thresholds and steps from recompute,
    // which must survive. The filters hold nothing but signal history and can be replaced whole.
    for (Stage& stage : m_stages) {
        stage.s1 = 0.0f;
        stage.s2 = 0.0f;
        stage.reduction = 0.0f;
    }
    for (SplitFilter& filter : m_filters)
        filter = SplitFilter{};
}

bool Compressor::setParameter(int index, float value)
{
    if (index < 0 || index >= kParameterCount)
        return false;
    // Written so that NaN lands on 0 as well.
    m_p[index] = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    recompute();
    return true;
}

void Compressor::recompute()
{
    const float sr = m_sampleRate;
    m_c400 = 1.0f - expf((400.0f / sr) * -kTwoPi);
    m_c1000 = 1.0f - expf((1000.0f / sr) * -kTwoPi);
    m_c5000 = 1.0f - expf((5000.0f / sr) * -kTwoPi);

    const float threshold = 96.0f * m_p[0] - 96.0f;
    // Makeup is half the reduction that a 0 dB level would get at the full slope. With threshold
    // -48 dB and slope 0.1 that is 2.4 dB, a factor of 2^0.4 = 1.32.
    m_makeup = powf(2.0f, ((0.0f - threshold) * m_p[1] * 0.5f) / 6.0f);
    m_outGain = powf(2.0f, (48.0f * m_p[2] - 36.0f) / 6.0f);

    const float detectorTime = m_p[5] * m_p[5] * 200.0f;
    // The detector cutoff is 5000 / detectorTime Hz, so parameter 1 gives 25 Hz. At 0 the exponent
    // is minus infinity, the coefficient becomes 1 and the detector follows its input at once.
    const float x = detectorTime > 0.0f ? ((5000.0f / detectorTime) / sr) * -kTwoPi : -INFINITY;
    const auto coefficient = static_cast<float>(1.0 - std::exp(static_cast<double>(x)));
    const float attackStep = stepPerSample(((m_p[3] * 200.0f) * 0.001f) * sr);
    const float releaseStep = stepPerSample((((m_p[4] * (8.0f * m_p[4])) * 200.0f) * 0.001f) * sr);
    const float tilt = 2.0f * m_p[8] - 1.0f;

    for (int k = 0; k < 5; ++k) {
        Stage& stage = m_stages[k];
        stage.sampleRate = sr;
        if (k < 4) {
            // Band offsets are -18, -6, 6 and 18 dB times the tilt, which is 0 at parameter 0.5.
            // At parameter 1 band 0 sits 24 dB below the main threshold and band 3 sits 12 dB
            // above it.
            stage.threshold = threshold + static_cast<float>(12 * k - 18) * tilt - 6.0f;
            stage.slope = m_p[1] * m_p[7];
        } else {
            stage.threshold = threshold;
            // The two slopes add up to m_p[1], so parameter 7 moves compression between bands and
            // broadband stage. At 0 the bands do not reduce at all.
            stage.slope = m_p[1] * (1.0f - m_p[7]);
        }
        stage.attack = m_p[3];
        stage.release = m_p[4];
        stage.detectorTime = m_p[5];
        stage.coefficient = coefficient;
        stage.coefficient2 = coefficient;
        stage.attackStep = attackStep;
        stage.releaseStep = releaseStep;
    }
}

// Power detector, log level, ballistics and a quadratic 2^(-S/6).
inline float Compressor::dynamicStep(Stage& stage, float d) const
{
    // Squares of samples beyond 2e18 would overflow to infinity and jam the detector.
    const float power = std::fabs(d) > 2e18f ? 4e36f : d * d;
    stage.s1 = stage.s1 + stage.coefficient * (power - stage.s1);
    stage.s2 = stage.s2 + stage.coefficient2 * (stage.s1 - stage.s2);

    float level = kSilentLevel;
    const float magnitude = std::fabs(stage.s2);
    if (!(magnitude < 1e-10f)) {
        // The float's bit pattern is a linear-mantissa log2; 3 * 2^-23 turns it into dB of amplitude.
        int32_t bits;
        std::memcpy(&bits, &magnitude, sizeof bits);
        level = static_cast<float>(bits - 0x3F800000) * 3.5762787e-7f;
    }
    // The target is never negative: with slope 0.5, a level 12 dB over the threshold asks for 6 dB
    // of reduction.
    const float target = level > stage.threshold ? stage.slope * (level - stage.threshold) : 0.0f;

    float s = stage.reduction;
    // Both branches stop at the target, which also turns an infinite step into an exact jump.
    if (target > s) {
        s = s + stage.attackStep;
        if (s > target)
            s = target;
    } else {
        s = s - stage.releaseStep;
        if (s < target)
            s = target;
    }
    // The cap keeps n at 30 or less, so the exponent 126 - n stays valid. The returned constant is
    // 2^-30, the gain for exactly 180 dB.
    if (s > kMaxReduction) {
        stage.reduction = kMaxReduction;
        return 9.313226e-10f;
    }
    // The negated comparison also catches NaN, which would otherwise reach the integer conversion
    // below.
    if (!(s >= 0.0f)) {
        stage.reduction = 0.0f;
        return 1.0f;
    }
    stage.reduction = s;
    const float sixths = s * 0.16666667f;
    const int n = static_cast<int>(sixths); // s >= 0, so truncation is floor; n <= 30
    const float f = sixths - static_cast<float>(n);
    // 2^-(n+1) straight from its exponent bits, so the frame loop makes no calls.
    const uint32_t scaleBits = static_cast<uint32_t>(126 - n) << 23;
    float scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    // The quadratic approximates 2 * 2^-f and is exact at f = 0 and f = 1, so the gain is
    // continuous across whole steps. For s = 9, n is 1 and f is 0.5, giving 1.4167 * 0.25 = 0.3542
    // against a true 0.3536.
    return (2.0f - (4.0f - f) * (0.33333334f * f)) * scale;
}

// a = LP(x); r = x - a; b = LP(r); low = LP(LP(x)); high = -(r - b).
inline void Compressor::split(SplitFilter& filter, float c, float x, float& low, float& high) const
{
    auto lp = [&filter, c](int i, float in) {
        // Averaging the current and previous input puts a zero at half the sample rate.
        // previous[i] must be updated after this line, not before.
        filter.y[i] = filter.y[i] + c * ((in + filter.previous[i]) * 0.5f - filter.y[i]);
        filter.previous[i] = in;
        return filter.y[i];
    };
    const float a = lp(0, x);
    const float r = x - a;
    const float b = lp(1, r);
    low = lp(3, lp(2, x));
    // With the sign flipped, low + high equals 2 * LP(x) - x, a first-order all-pass, so the two
    // halves of one split recombine with flat magnitude.
    high = -(r - b);
}

uint32_t Compressor::process(const EngineEventList& in, EngineEventList&, float** audio, int frames,
                             const HostTimeInfo*)
{
    uint32_t flags = 0;
    for (const EngineEvent& event : in) {
        if (event.type != EngineEvent::Controller)
            continue;
        flags |= ProcessConsumedController;
        // A number below the offset becomes a negative index, which setParameter rejects. Events
        // take effect even when the block has no frames.
        setParameter(event.number - static_cast<int32_t>(parameterOffset), event.value);
    }
    if (frames <= 0 || !audio || !audio[0] || !audio[1])
        return flags;

    float* left = audio[0];
    float* right = audio[1];
    const float mix = m_p[6];
    for (int i = 0; i < frames; ++i) {
        float l[4], r[4];
        float high;
        split(m_filters[0], m_c400, left[i], l[0], high);
        // `high` is both input and output here; split takes x by value, so the remainder can be
        // passed down the chain.
        split(m_filters[2], m_c1000, high, l[1], high);
        split(m_filters[4], m_c5000, high, l[2], l[3]);
        split(m_filters[1], m_c400, right[i], r[0], high);
        split(m_filters[3], m_c1000, high, r[1], high);
        split(m_filters[5], m_c5000, high, r[2], r[3]);
        // The dry signal is the sum of the untouched bands, not the raw input, so it has the same
        // crossover phase as the wet signal and mixing them causes no cancellation.
        const float dryL = l[0] + l[1] + l[2] + l[3];
        const float dryR = r[0] + r[1] + r[2] + r[3];

        for (int k = 0; k < 4; ++k) {
            // One gain from the mean of both channels is applied to left and right, which keeps
            // the stereo balance.
            const float gain = dynamicStep(m_stages[k], (l[k] + r[k]) * 0.5f);
            l[k] *= gain;
            r[k] *= gain;
        }
        const float wetL = l[0] + l[1] + l[2] + l[3];
        const float wetR = r[0] + r[1] + r[2] + r[3];
        const float g = dynamicStep(m_stages[4], (wetL + wetR) * 0.5f) * m_makeup;
        // Mix 0 is fully wet and 1 fully dry. Makeup reaches only the wet part, the output gain
        // both.
        left[i] = (wetL * g + (dryL - wetL * g) * mix) * m_outGain;
        right[i] = (wetR * g + (dryR - wetR * g) * mix) * m_outGain;
    }
    return flags | ProcessWroteAudio;
}

// ---------------------------------------------------------------------------
// Gate

bool Gate::setIOChannels(const IOConfig* config) { return acceptsStereo(config); }

bool Gate::getIOChannels(IOConfig* config)
{
    reportStereo(config);
    return true;
}

int Gate::initEx(int)
{
    m_defaults.clear();
    m_defaults.push_back(EngineEvent::parameter(parameterOffset, 0.71875f));
    m_defaults.push_back(EngineEvent::parameter(parameterOffset + 1, 0.0f));
    m_p0 = 0.71875f;
    m_p1 = 0.0f;
    return 1;
}

void Gate::getParameterEvents(EngineEventList& out) { out = m_defaults; }

void Gate::setSettings(const EngineSettings* settings)
{
    if (settings)
        m_samplePeriod = static_cast<float>(settings->samplePeriod);
}

void Gate::suspend()
{
    m_lp = 0.0f;
    m_env = 0.0f;
    // A suspended gate restarts fully open, whereas a new one starts at gain 0.
    m_gs = 1.0f;
}

uint32_t Gate::process(const EngineEventList& in, EngineEventList&, float** audio, int frames, const HostTimeInfo*)
{
    uint32_t flags = 0;
    for (const EngineEvent& event : in) {
        if (event.type != EngineEvent::Controller)
            continue;
        flags |= ProcessConsumedController;
        if (event.number == static_cast<int32_t>(parameterOffset))
            m_p0 = event.value;
        else if (event.number == static_cast<int32_t>(parameterOffset) + 1)
            m_p1 = event.value;
    }
    if (frames <= 0 || !audio || !audio[0] || !audio[1])
        return flags;

    const float t = m_samplePeriod;
    const float cLow = 1.0f - expf(-12566.371f * t);  // 2000 Hz
    const float cEnv = 1.0f - expf(-1256.6371f * t);  // 200 Hz
    const float cOpen = 1.0f - expf(-2513.2742f * t); // 400 Hz
    const float cClose = 1.0f - expf(-157.07964f * t); // 25 Hz
    // The default 0.71875 gives -27 dB, or 2^-4.5 = 0.0442.
    const float threshold = powf(2.0f, (96.0f * m_p0 - 96.0f) * 0.16666667f);
    const float inverse = 1.0f / threshold;
    const float k = m_p1 * m_p1 * 100.0f;

    float lp = m_lp, env = m_env, gs = m_gs;
    float* left = audio[0];
    float* right = audio[1];
    for (int i = 0; i < frames; ++i) {
        lp = lp + cLow * ((left[i] + right[i]) * 0.5f - lp);
        env = env + cEnv * (std::fabs(lp) - env);
        // At or above the threshold the gain is 1; below it, k sets how fast it falls. With m_p1 =
        // 0.5, k is 25, and an envelope 2% under the threshold gives 0.5.
        float g = (env * inverse - 1.0f) * k + 1.0f;
        g = g > 0.0f ? (g < 1.0f ? g : 1.0f) : 0.0f; // NaN closes
        gs = gs + (g - gs) * (gs < g ? cOpen : cClose);
        // Snapping to zero ends the exponential tail, which would otherwise shrink into denormal
        // values.
        if (gs < 1e-6f) {
            gs = 0.0f;
            left[i] = 0.0f;
            right[i] = 0.0f;
        } else {
            left[i] *= gs;
            right[i] *= gs;
        }
    }
    m_lp = lp;
    m_env = env;
    m_gs = gs;
    return flags | ProcessWroteAudio;
}

} // namespace tessiv::Vexa
