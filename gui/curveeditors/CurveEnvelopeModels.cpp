/*
 * Turns the envelope parameters of two sound generators into segments to draw, each with a target
 * level, a duration and a curvature. In the amplitude models a parameter becomes a rate code or an
 * attenuation, the rate an increment per clock, and the attenuation steps to cover then give
 * seconds. Each segment starts where the one before it ended. The pitch model follows the same
 * path in whole numbers. The functions share constants but no mutable state.
 */
#include "CurveEnvelopeModels.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace curvemodels {

namespace {

constexpr double kMDClock = 49715.91;      // Hz of the MD generator's attenuation steps
constexpr double kEGSClock = 49096.355;    // Hz of the EGS generator
constexpr double kEGSSample = 2.036811e-5; // one EGS sample in seconds
constexpr double kLn2 = 0.69314718055994530942;

// Stored values are finite: anything else is a division by zero or the logarithm
// of a non-positive number, and counts as nothing.
float finite(double v)
{
    if (!std::isfinite(v))
        return 0.0f;
    constexpr double kLimit = std::numeric_limits<float>::max();
    // The clamp comes before the cast because converting a double beyond float's range is
    // undefined.
    return float(v > kLimit ? kLimit : v < -kLimit ? -kLimit : v);
}

// The MD generator's rate as seconds per attenuation step: the exponent table of
// the chip, (4 + the low two bits) × 2^(r/4) per 2^11 clocks.
double mdG(int32_t r)
{
    const int64_t shift = 11 - int64_t(r / 4);
    // Rates from 48 up would need a negative shift; mdIncrement handles those itself. Very low
    // rates shift every bit out and also give 0, whose infinite time finite() turns into 0. Rate 4
    // gives 32768 >> 10 = 32, about 1.63e-4 steps per clock.
    if (shift < 0 || shift > 62)
        return 0.0;
    const int64_t mantissa = int64_t((r & 3) | 4) * 8192;
    return double(mantissa >> shift) * (1.0 / 65536.0) * 0.33341476;
}

double mdSecondsPerStep(double increment) { return 1.0 / increment / kMDClock; }

// Entries that never end are drawn with this time (0: the average of the others).
void mdEndless(MDCurveEntry& e, float level, double displayTime)
{
    e.type = kModelStraight;
    e.time = kMDInfinite;
    e.level = level;
    e.curve = 0.0f;
    e.displayTime = finite(displayTime);
}

// 64 steps halve the amplitude, so curve is the natural logarithm of end over start: 128 steps
// give about -1.386. At rate 1 or below the steps only set displayTime.
void mdDecay(MDCurveEntry& e, int32_t rate, double steps, float level)
{
    e.level = level;
    e.displayTime = 0.0f;
    if (rate <= 1) {
        mdEndless(e, level, steps * mdSecondsPerStep(mdG(rate)));
        return;
    }
    e.type = kModelExponential;
    e.curve = finite(-(steps / 64.0) * kLn2);
    e.time = finite(mdSecondsPerStep(mdIncrement(rate)) * steps);
}

// Four codes double the increment, and code 48 gives exactly one step per sample.
double egsIncrement(int32_t q) { return ((q & 3) * 0.25 + 1.0) * std::ldexp(1.0, q >> 2) * std::ldexp(1.0, -12); }

} // namespace

// Casting NaN or an out-of-range double is undefined, so NaN gives 0 and the ends saturate. The
// rest truncates toward zero: -1.9 gives -1.
int32_t parameterInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// The pieces rise into each other: rate 47 gives about 0.292, rate 48 gives 1/3, and from 60 up it
// stays at 8/3.
double mdIncrement(int32_t r)
{
    if (r < 4)
        return 8.140009e-5;
    if (r >= 48 && r <= 59)
        return ((r & 3) * 1024.0 / 4095.0 + 1.0) * std::ldexp(1.0, r / 4 - 12) / 3.0;
    if (r > 59)
        return 2.6666667;
    return mdG(r);
}

// The subtraction brings a = 1024 to 0, and the factor restores a = 0 to 1.
double mdLevel(double a) { return (std::pow(0.5, a / 64.0) - std::ldexp(1.0, -16)) * 1.0000153; }

void computeMDModel(MDCurveModel& model, const int32_t (&p)[5])
{
    // Rate codes in 64-bit: parameters arrive as any integer.
    auto code = [](int64_t base, int64_t times, int32_t v) {
        // Larger parameters are slower: with base 62 and times 2, 0 gives rate 62 and 31 gives 0,
        // which never ends.
        const int64_t r = base - times * int64_t(v);
        return int32_t(r > 1000000 ? 1000000 : r < -1000000 ? -1000000 : r);
    };
    const int32_t a = code(62, 2, p[0]), d1 = code(62, 2, p[1]), d2 = code(62, 2, p[3]), r = code(62, 4, p[4]);
    const int64_t sustainRaw = (15 - int64_t(p[2])) * 32;
    const double s = double(sustainRaw);

    model = MDCurveModel{};
    model.count = 5;
    MDCurveEntry* e = model.entries;
    e[0].type = kModelHold;

    // Attack to attenuation 0.
    const float top = finite(mdLevel(0.0));
    if (a <= 1) {
        const double g = mdG(a);
        mdEndless(e[1], top, g < 1.0 ? 73.475945 / g / kMDClock : 0.001477916);
    } else {
        e[1].type = kModelAttack;
        e[1].level = top;
        const double increment = mdIncrement(a);
        // From increment 1 up a step still takes one clock; faster attacks then come from the
        // smaller o below.
        const double k = increment < 1.0 ? mdSecondsPerStep(increment) : 2.0114285e-5;
        double curve = 9.0, time = 0.0;
        if (a >= 48 && a <= 59) {
            static const double kShift[12] = {16, 14, 12, 10, 8, 7, 6, 5, 4, 3.5, 3, 2.5};
            const double o = kShift[a - 48];
            curve = o / 2.0 + 1.0;
            // Each step scales attenuation plus curve by (o - 1) / o, from 1023 down to 0. At rate
            // 48, o is 16 and curve 9, so ln(9 / 1032) / ln(15 / 16) is about 73.5 steps, or 4.4
            // ms.
            time = std::log(curve / (1023.0 + curve)) / std::log((o - 1.0) / o) * k;
        } else if (a > 59) {
            curve = 2.0;
            time = a > 61 ? 0.0 : increment < 1.0 ? 9.001409 * mdSecondsPerStep(increment) : 0.0001810569;
        } else {
            // The same formula with o = 16 and curve 9: 9 / 1032 is 0.008720931.
            time = std::log(0.008720931) / std::log(15.0 / 16.0) * k;
        }
        e[1].curve = finite(curve);
        e[1].time = finite(time);
    }

    // First decay to the sustain level; an endless one is shown over its steps (32 at S = 0).
    const float sustain = finite(mdLevel(s));
    if (d1 <= 1)
        mdEndless(e[2], sustain, (sustainRaw == 0 ? 32.0 : s) * mdSecondsPerStep(mdG(d1)));
    else
        mdDecay(e[2], d1, s, sustain);
    // 480 is the attenuation at sustain parameter 0, so this decay covers what the first left
    // over, and the release goes on from there to 1023.
    mdDecay(e[3], d2, 480.0 - s, 0.005509097f);
    mdDecay(e[4], r, 1023.0 - 480.0, 1.6615994e-7f);
}

// Higher levels attenuate less: 0 gives 63, 50 gives 24 and 99 gives 0. Levels 16 and 17 share 42.
int32_t egsAttenuationCode(int32_t l)
{
    if (l <= 4)
        return int32_t(63 - 2 * int64_t(l) > 1000000 ? 1000000 : 63 - 2 * int64_t(l));
    if (l <= 16)
        return 58 - l;
    if (l <= 19)
        return 59 - l;
    return 39 - ((l - 20) >> 1);
}

// 256 steps halve the amplitude, and the subtraction brings level 0 (63 × 64 = 4032) to silence.
double egsLevel(double a) { return (std::pow(0.5, a / 256.0) - 1.8145856e-5) * 1.0000181; }

// p holds four rates, then four levels. The last level is also where segment 1 starts, and g
// carries each target on as the next start.
void computeEGSModel(EGSCurveModel& model, const int32_t (&p)[8])
{
    model = EGSCurveModel{};
    EGSCurveEntry* e = model.entries;
    double g = double(egsAttenuationCode(p[7])) * 64.0;
    e[0].type = kModelHold;
    e[0].level = finite(egsLevel(g));
    for (int k = 1; k <= 4; ++k) {
        EGSCurveEntry& en = e[k];
        // Rate 99 becomes 4059 >> 6 = 63. The clamp on the next line keeps the increment finite
        // and above zero, since times divide by it.
        const int32_t q = int32_t((41 * int64_t(p[k - 1])) >> 6);
        const double v = egsIncrement(q > 4000 ? 4000 : q < -4000 ? -4000 : q);
        const double l = double(egsAttenuationCode(p[k + 3])) * 64.0;
        en.level = finite(egsLevel(l));
        double time = 0.0, curve = 0.0, knee = 0.0;
        if (l == g) {
            en.type = kModelStraight;
            time = kEGSSample;
        } else if (l > g) {
            // From level 99 to 91 at rate 75 (code 48), 256 steps at one per sample take about 5.2
            // ms, with curve -ln 2.
            en.type = kModelExponential;
            curve = -((l - g) / 256.0) * kLn2;
            time = (l - g) / v / kEGSClock;
        } else {
            // Below code 48 the width stays 256 and each step lasts longer; from 48 up a step is
            // one sample and the width shrinks, to about 18.3 at code 63.
            const double w = q < 48 ? 1.0 : v;
            const double vPrime = q < 48 ? v : 1.0;
            const double width = 256.0 / w;
            const double h = width / 2.0 + 1.0;
            const double ratio = (width - 1.0) / width;
            const double s = 1.0 / vPrime / kEGSClock;
            // At 2560 and above, attenuation plus 5 shrinks by 7/8 per sample whatever the rate,
            // so an attack crossing 2560 is timed in two parts. From 4032 the knee comes after
            // about 3.4 samples, and time includes it.
            if (l < 2560.0 && g >= 2560.0) {
                knee = std::log(2565.0 / (g + 5.0)) / std::log(7.0 / 8.0) * kEGSSample;
                en.type = kModelTwoStageAttack;
                curve = h;
                time = knee + std::log((l + h) / (2560.0 + h)) / std::log(ratio) * s;
            } else if (l < 2560.0) {
                en.type = kModelAttack;
                curve = h;
                time = std::log((l + h) / (g + h)) / std::log(ratio) * s;
            } else {
                en.type = kModelAttack;
                curve = 5.0;
                time = std::log((5.0 + l) / (g + 5.0)) / std::log(7.0 / 8.0) * kEGSSample;
            }
        }
        en.time = finite(time);
        en.curve = finite(curve);
        en.kneeTime = finite(knee);
        g = l;
    }
}

// Level 0 gives 16384. Steps are 128 around the centre and grow to 1536 at the ends, which hold at
// 0 and 32640.
int32_t egsPitch(int32_t level)
{
    const int64_t l = level;
    const int64_t a = l + 50;
    if (a < 0)
        return 0;
    if (a >= 100)
        return 32640;
    int64_t v;
    if (a <= 2)
        v = 1536 * a;
    else if (a <= 4)
        v = 1280 * l + 64384;
    else if (a <= 6)
        v = 1024 * l + 52736;
    else if (a <= 8)
        v = 640 * l + 36096;
    else if (a <= 12)
        v = 384 * l + 25472;
    else if (a <= 16)
        v = 256 * l + 20608;
    else if (a <= 85)
        v = (l + 128) * 128;
    else if (a == 86)
        v = 21248;
    else if (a <= 90)
        v = 384 * l + 7296;
    else if (a <= 92)
        v = 640 * l - 3072;
    else if (a <= 94)
        v = 1024 * l - 19328;
    else if (a <= 96)
        v = 1280 * l - 30720;
    else
        v = 1536 * l - 42624;
    return int32_t(v);
}

// The result is at least 1, because computeEGSPitchModel divides by it.
int32_t egsPitchRate(int32_t e)
{
    if (e <= 0)
        return 1;
    if (e >= 99)
        return 255;
    if (e <= 26)
        return e / 2 + 2;
    if (e <= 29)
        return (e + 1) / 2 + 2;
    if (e <= 31)
        return 18;
    if (e <= 41)
        return e - 13;
    if (e <= 47)
        return (3 * e - 126) / 2 + 30;
    if (e <= 52)
        return (3 * e - 144) / 2 + 38;
    if (e <= 55)
        return (3 * e - 159) / 2 + 46;
    if (e <= 57)
        return 2 * e - 61;
    if (e <= 69)
        return 2 * e - 62;
    if (e <= 75)
        return 3 * e - 131;
    if (e <= 79)
        return 4 * e - 206;
    if (e <= 84)
        return 5 * e - 285;
    if (e <= 90)
        return 6 * e - 369;
    if (e <= 92)
        return 7 * e - 459;
    if (e <= 95)
        return 9 * e - 644;
    if (e == 96)
        return 232;
    if (e == 97)
        return 243;
    return 254; // 98
}

void computeEGSPitchModel(EGSPitchCurveModel& model, const int32_t (&p)[8])
{
    model = EGSPitchCurveModel{};
    EGSPitchCurveEntry* e = model.entries;
    e[0].startLevel = e[0].targetLevel = egsPitch(p[7]);
    for (int k = 1; k <= 4; ++k) {
        EGSPitchCurveEntry& en = e[k];
        en.startLevel = egsPitch(k == 1 ? p[7] : p[k + 2]);
        en.targetLevel = egsPitch(p[k + 3]);
        // The quotient is cut to a whole number before doubling: from 16384 to 32640 at rate 255,
        // 16256 / 255 gives 63, so the time is 128.
        if (en.startLevel == en.targetLevel)
            en.time = 2;
        else
            en.time = std::abs(en.targetLevel - en.startLevel) / egsPitchRate(p[k - 1]) * 2 + 2;
        if (k == 1)
            en.time -= 1;
    }
}

} // namespace curvemodels
