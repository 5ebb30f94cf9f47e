/*
 * Moves a level from a start value to a target over a whole number of samples, as a line, a bent
 * exponential, a staircase or a hold. init must come first, since it clears the running state;
 * startSpan then turns the time into a sample count and a per-sample step. After that, render
 * writes samples, while advance and advanceBounded move the level without output. The caller keeps
 * the level between calls, but the exponential runs on term. Only advanceBounded counts remaining
 * down.
 */
#include "CurveSegment.h"

#include <algorithm>
#include <cmath>

namespace tessiv::Vexa {

bool isExponentialCurve(uint8_t type)
{
    return type == kCurveExp0 || type == kCurveExp1 || type == kCurveExp2 || type == kCurveExp10;
}

uint32_t curveSegmentRound(double samples, bool multipleOfFour)
{
    double n = std::floor(samples + 0.5);
    if (!(n > 0.0)) // also NaN
        return 0;
    if (n >= double(kCurveMaxSamples))
        return kCurveMaxSamples;
    uint32_t k = uint32_t(n);
    // Nearest multiple of four, halves going up: 5 gives 4, 6 gives 8, and 1 gives 0, so a very
    // short time can vanish.
    if (multipleOfFour)
        k = (k + 2) & ~uint32_t(3);
    return k;
}

uint32_t curveSegmentSamples(double seconds, double rate, bool multipleOfFour)
{
    if (!(seconds > 0.0))
        return 0;
    return curveSegmentRound(seconds * rate, multipleOfFour);
}

double curveSegmentPower(double step, uint32_t count)
{
    double result = 1.0;
    // Squares step once per bit of count and multiplies in the set bits: count 5 takes step and
    // step^4.
    while (count) {
        if (count & 1u)
            result *= step;
        step *= step;
        count >>= 1;
    }
    return result;
}

void CurveSegment::init(float t, float lvl, float c, uint8_t ty)
{
    step = term = offset = 0.0;
    delta = 0.0f;
    remaining = 0;
    fullScaleTime = endsWhenSilent = 0;
    time = t;
    level = lvl;
    // Bends beyond the limit look like a step anyway; NaN bends are straight.
    curve = std::isnan(c) ? 0.0f : std::clamp(c, -kCurveMaxBend, kCurveMaxBend);
    type = ty;
}

void CurveSegment::init(const CurveSegmentDef& def)
{
    init(def.time, def.level, def.curve, def.type);
}

bool CurveSegment::start(double& out, bool multipleOfFour, double s, double rate)
{
    return startSpan(out, multipleOfFour, s, double(level), double(time), rate);
}

bool CurveSegment::startSpan(double& out, bool multipleOfFour, double s, double target, double seconds,
                             double rate)
{
    out = s;
    const double t = std::isnan(target) ? 0.0 : std::clamp(target, -1.0, 1.0);
    delta = float(t - s);
    // With fullScaleTime, seconds is the time for a fall of 1.0: from 1.0 to 0.25 at 2 s takes 1.5
    // s. A rise gives a negative time, hence no samples and a jump to the target.
    const double d = fullScaleTime ? (s - t) * seconds : seconds;
    const uint32_t n = curveSegmentSamples(d, rate, multipleOfFour);
    remaining = n;
    if (n == 0) {
        out = t;
        return true;
    }
    const double dl = delta;
    if (isExponentialCurve(type)) {
        if (std::fabs(dl) < 0.001) {
            // This overwrites type, so a later start keeps the hold until init sets the shape
            // again.
            type = kCurveHold;
        } else if (std::fabs(curve) < 1e-4f) {
            // A bend near 0 would make the divisor exp(curve) - 1 below vanish.
            type = kCurveLinear;
            step = dl / n;
        } else {
            // Sample k is offset + term x step^k: k = 0 gives s, and k = n gives s + dl, the
            // target.
            term = dl / (std::exp(double(curve)) - 1.0);
            step = std::exp(double(curve) / n);
            offset = s - term;
        }
    } else if (type == kCurveStepped || type == kCurveLinear) {
        if (type == kCurveStepped && !(seconds >= 0.1))
            type = kCurveLinear;
        if (std::fabs(dl) < 0.001)
            type = kCurveHold;
        else
            step = dl / n;
    }
    return false;
}

// Writes whole groups only; the last count % 4 samples are left untouched.
bool CurveSegment::render(float* out, uint32_t count, double& lvl)
{
    const uint32_t groups = count / 4;
    if (groups == 0)
        return silent(lvl);
    // Every value hangs on the running state at its group of four alone, and the end
    // in silence is found per group, so a render cut anywhere on the groups gives the
    // samples of an uncut one.
    uint32_t g = 0;
    bool quiet = false;
    if (isExponentialCurve(type)) {
        // One running term, advanced by step^4 per group: no exp per sample.
        const double s2 = step * step;
        const double s3 = s2 * step;
        const double s4 = s2 * s2;
        const double off = offset;
        double t = term;
        float last = 0.0f;
        while (g < groups && !quiet) {
            float* o = out + g * 4;
            o[0] = float(off + t);
            o[1] = float(off + t * step);
            o[2] = float(off + t * s2);
            o[3] = last = float(off + t * s3);
            t *= s4;
            ++g;
            quiet = silent(last);
        }
        term = t;
        // The level is the last sample written, while term already stands one sample further.
        lvl = last;
    } else if (type == kCurveLinear || type == kCurveStepped) {
        double x = lvl;
        const double inc = step;
        while (g < groups && !quiet) {
            float* o = out + g * 4;
            // Stepped output snaps to fifteenths, 0.5 becoming 8/15, but x runs on unrounded so no
            // rounding error builds up.
            for (int j = 0; j < 4; ++j, x += inc)
                o[j] = type == kCurveLinear ? float(x) : float(std::floor(15.0 * x + 0.5) / 15.0);
            ++g;
            quiet = silent(x);
        }
        lvl = x;
    } else if (type == kCurveHold) {
        std::fill(out, out + 4, float(lvl));
        g = 1;
        quiet = silent(lvl);
        if (!quiet)
            std::fill(out + 4, out + groups * 4, float(lvl));
        g = quiet ? 1 : groups;
    } else {
        return silent(lvl);
    }
    // Past the first silent group the segment is over: what a later call would write.
    if (quiet)
        std::fill(out + g * 4, out + groups * 4, 0.0f);
    return silent(lvl);
}

bool CurveSegment::advance(uint32_t count, double& lvl)
{
    if (type == kCurveLinear) {
        lvl += double(count) * step;
    } else if (type == kCurveExp10) {
        term *= curveSegmentPower(step, count);
        lvl = term + offset;
    }
    return silent(lvl);
}

// Cuts count to what was left: 128 asked with 100 remaining gives 100 and false. Landing exactly
// on the end also returns false.
bool CurveSegment::advanceBounded(uint32_t& count, double& lvl)
{
    bool more;
    if (remaining == 0) {
        count = 0;
        more = false;
    } else if (count >= remaining) {
        advance(remaining, lvl);
        count = remaining;
        remaining = 0;
        more = false;
    } else {
        advance(count, lvl);
        remaining -= count;
        more = true;
    }
    lvl = std::clamp(lvl, 0.0, 1.0);
    return more;
}

} // namespace tessiv::Vexa
