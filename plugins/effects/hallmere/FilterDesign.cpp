/*
 * Works out the coefficients of first- and second-order filter sections from frequency, gain, Q or
 * decay. The first-order designs meet in designShelf, which fits one section to three given gains;
 * its callers only work out those gains. The second-order shelves share one set of polynomial
 * terms but store them in two different layouts, so a section belongs to the loop written for its
 * layout.
 */
#include "FilterDesign.h"

#include <algorithm>
#include <cmath>

namespace hallmere {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHighestFrequency = 0.49;
constexpr double kTanAtHighest = 31.820515953773853; // tan(π·0.49)
constexpr float kCosAtHighest = -0.9980267f;
constexpr float kSinAtHighest = 0.06279046f;

// The angle is held at 0.49 because the sine falls to 0 at f = 0.5 and turns negative beyond,
// where alpha in the second-order designs would vanish or change sign.
void angle(float f, float& cosw, float& sinw)
{
    if (f > float(kHighestFrequency)) {
        cosw = kCosAtHighest;
        sinw = kSinAtHighest;
        return;
    }
    const double w = 2.0 * kPi * double(f);
    cosw = float(std::cos(w));
    sinw = float(std::sin(w));
}

} // namespace

FirstOrderSection designShelf(double A, double f, double C, double D)
{
    const double t = f > kHighestFrequency ? kTanAtHighest : std::tan(kPi * f);
    // With T the tangent of half the angle, H = (A·t + j·D·m·T)/(t + j·m·T): T = 0 gives A and T →
    // ∞ gives D. Asking for |H| = C at T = t yields m² = (C² − A²)/(D² − C²). For A = 4, C = 2, D
    // = 1 that is 12/3, so m = 2; f = 0.25 then has t = 1, x = 2 and y = z = 1/3. The 1e-30 terms
    // turn 0/0 into 1 when the three gains are equal.
    const double r = (std::fabs(C * C - A * A) + 1e-30) / (std::fabs(D * D - C * C) + 1e-30);
    const double m = std::sqrt(r);
    FirstOrderSection s;
    s.x = float((A * t + D * m) / (m + t));
    s.y = float((m - t) / (m + t));
    s.z = float((A * t - D * m) / (A * t + D * m));
    return s;
}

FirstOrderSection designShelfDecay(double p, double f, double q, double r, double n)
{
    // 0.001 is −60 dB, so p is the reciprocal of a decay time in frames: with p = 1/48000 a
    // segment of 4800 frames gets 0.001^0.1 ≈ 0.5.
    return designShelf(std::pow(0.001, p * n), f, std::pow(0.001, q * n), std::pow(0.001, r * n));
}

FirstOrderSection designLowShelf(float f, float G)
{
    if (G == std::sqrt(G))
        return {};
    return designShelf(G, f, std::sqrt(G), 1.0);
}

FirstOrderSection designHighShelf(float f, float G)
{
    // G equals its own root at 0 and at 1; both get the default section, which passes the signal
    // unchanged.
    if (G == std::sqrt(G))
        return {};
    return designShelf(1.0, f, std::sqrt(G), G);
}

FirstOrderSection designMatchedLowpass(double f, double p)
{
    double nyquistBase;
    if (f > kHighestFrequency) {
        if (std::fabs(p) < 0.01)
            return {0.9994479f, -0.6899285f, 0.69086206f};
        nyquistBase = 0.699928582359657;
    } else {
        if (std::fabs(p) < 0.01)
            p = 0.01;
        // The analogue one-pole's gain at half the sample rate, 1/√(1 + (0.5/f)²); f = 0.25 gives
        // about 0.447.
        nyquistBase = f / std::sqrt(f * f + 0.25);
    }
    return designShelf(1.0, f, std::pow(0.7071067811865476, -p), std::pow(nyquistBase, -p));
}

SecondOrderSection designSecondOrder(int32_t type, float f, float Q)
{
    float cosw, sinw;
    angle(f, cosw, sinw);
    return designSecondOrder(type, cosw, sinw, 1.0f / Q);
}

SecondOrderSection designSecondOrder(int32_t type, float cosw, float sinw, float invQ)
{
    const float alpha = sinw * invQ * 0.5f;
    const float a0 = 1.0f + alpha;
    SecondOrderSection s;
    switch (type) {
    case Lowpass:
        s.v[0] = (1.0f - cosw) * 0.5f / a0;
        s.v[1] = 2.0f;
        s.v[2] = 1.0f;
        break;
    case Highpass:
        s.v[0] = (1.0f + cosw) * 0.5f / a0;
        s.v[1] = -2.0f;
        s.v[2] = 1.0f;
        break;
    case Bandpass:
        s.v[0] = alpha / a0;
        s.v[1] = 0.0f;
        s.v[2] = -1.0f;
        break;
    case Notch:
        s.v[0] = 1.0f / a0;
        s.v[1] = -2.0f * cosw;
        s.v[2] = 1.0f;
        break;
    case Allpass:
        s.v[0] = (1.0f - alpha) / a0;
        s.v[1] = -2.0f * cosw / (1.0f - alpha);
        s.v[2] = (1.0f + alpha) / (1.0f - alpha);
        break;
    default: // flat: the numerator is the denominator
        s.v[0] = 1.0f;
        s.v[1] = -2.0f * cosw / a0;
        s.v[2] = (1.0f - alpha) / a0;
        break;
    }
    s.v[3] = 2.0f * cosw / a0;
    s.v[4] = -(1.0f - alpha) / a0;
    return s;
}

namespace {

// b0, b1, b2, a0, a1, a2 of the slope-1 shelf.
void shelfTerms(float f, float A, int32_t s, double out[6])
{
    float cosw, sinw;
    angle(f, cosw, sinw);
    const double c = cosw;
    const double beta = 2.0 * std::sqrt(double(A)) * (double(sinw) / std::sqrt(2.0));
    // s = 0 counts as a low shelf. Flipping the sign of A − 1 turns the same formulas into the
    // high shelf.
    const double sg = s >= 0 ? 1.0 : -1.0;
    const double Ap = A + 1.0, Am = (A - 1.0) * sg;
    out[0] = A * (Ap - Am * c + beta);
    out[1] = 2.0 * A * (Am - Ap * c);
    out[2] = A * (Ap - Am * c - beta);
    out[3] = Ap + Am * c + beta;
    out[4] = -2.0 * (Am + Ap * c);
    out[5] = Ap + Am * c - beta;
}

} // namespace

SecondOrderSection designSecondOrderShelf(float f, float A, int32_t s)
{
    double t[6];
    shelfTerms(f, A, s, t);
    SecondOrderSection r;
    r.v[0] = float(t[0] / t[3]);
    r.v[1] = float(t[1] / t[0]);
    r.v[2] = float(t[2] / t[0]);
    r.v[3] = float(-t[4] / t[3]);
    r.v[4] = float(-t[5] / t[3]);
    return r;
}

SecondOrderSection designSecondOrderShelfDb(float f, float dB, int32_t s)
{
    double t[6];
    shelfTerms(f, float(std::pow(10.0, double(dB) / 40.0)), s, t);
    SecondOrderSection r;
    // The poles come first here, so a loop that reads the layout of designSecondOrderShelf cannot
    // run this section.
    r.v[0] = float(-t[4] / t[3]);
    r.v[1] = float(-t[5] / t[3]);
    r.v[2] = float(t[0] / t[3]);
    r.v[3] = float(t[1] / t[3]);
    r.v[4] = float(t[2] / t[3]);
    return r;
}

void clearSection(SecondOrderSection& section)
{
    section = SecondOrderSection{};
}

void resetSection(FirstOrderSection& section)
{
    section.x = 1.0f;
    section.z = 0.0f;
}

const char* filterTypeName(int32_t type)
{
    switch (type) {
    case Lowpass: return "Lowpass";
    case Highpass: return "Highpass";
    case Bandpass: return "Bandpass";
    case Notch: return "Notch";
    default: return "Allpass";
    }
}

int32_t filterTypeFromValue(float v)
{
    // The negated test also catches NaN. Above it, 0.6 gives type 2, while 1.0 would give 4 and is
    // held at 3, so Allpass is never returned.
    if (!(v > 0.0f))
        return 0;
    return std::min(int32_t(4.0f * std::min(v, 1.0f)), int32_t(3));
}

float filterTypeValue(int32_t type)
{
    // The middle of the type's quarter, so types 0 to 3 survive the way back: 2 gives 0.625, and 4
    // · 0.625 truncates to 2.
    return (float(type) + 0.5f) * 0.25f;
}

} // namespace hallmere
