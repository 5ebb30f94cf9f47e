/*
 * Steps one chip-envelope entry sample by sample. start() turns the entry's start level, target
 * and curve into a first term and a constant ratio, and each next() reads the current term and
 * multiplies it by that ratio, so the samples must be taken in order and start() must run again
 * for every entry. Attack terms are attenuations and pass through exp2 on the way out, while a
 * hold returns its start level.
 */
#include "CurveModelShapes.h"

#include "CurveEnvelopeModels.h"

#include <algorithm>
#include <cmath>

namespace curvemodels {

namespace {

// Attenuation of a level in the chip's units: -scale * log2 of the level lifted by the
// generator's floor, so that 0 maps to a finite attenuation.
float attenuation(double x, float floorExponent, float scale)
{
    // The floor keeps log2 finite at level 0: with exponent -16 and scale 64 the result is 1024,
    // with -15.75 and 256 it is 4032. Level 1 gives 0.
    const float eps = std::exp2(floorExponent);
    return -scale * std::log2(float(x) * (1.0f - eps) + eps);
}

} // namespace

void ModelShape::start(Kind kind, uint8_t type, double s, double t, double c, uint32_t length, uint32_t knee)
{
    m_type = type;
    m_n = 0;
    m_s = s;
    m_c = float(c);
    // The clamp keeps the unsigned length - m_knee below from wrapping.
    m_knee = std::min(knee, length);
    m_straight = false;
    const float floorExponent = kind == kMD ? -16.0f : -15.75f;
    m_scale = kind == kMD ? 64.0f : 256.0f;
    switch (type) {
    case kModelExponential: {
        if (c == 0.0) {
            m_straight = true;
            break;
        }
        // Sample n is s - k + k * exp(c * n / length), which is s at n = 0 and would reach t at n
        // = length.
        const double k = (t - s) / (std::exp(c) - 1.0);
        m_base = s - k;
        m_term = k;
        m_ratio = length ? std::exp(c / double(length)) : 1.0;
        break;
    }
    case kModelHold:
        break;
    case kModelAttack: {
        const float a0 = m_c + attenuation(s, floorExponent, m_scale);
        const float aN = m_c + attenuation(t, floorExponent, m_scale);
        m_a = a0;
        m_q = length ? std::pow(aN / a0, 1.0f / float(length)) : 1.0f;
        break;
    }
    case kModelTwoStageAttack: {
        // From s down to the knee level 2^-10, then on to the target.
        const float as = 5.0f + attenuation(s, floorExponent, m_scale);
        m_a = as;
        // 2565 is the knee's attenuation, 10 * 256, plus this stage's offset of 5.
        m_q = std::pow(2565.0f / as, 1.0f / float(std::max<uint32_t>(m_knee, 1)));
        m_b2 = 2560.0f + m_c;
        const float at = m_c + attenuation(t, floorExponent, m_scale);
        m_q2 = std::pow(at / m_b2, 1.0f / float(std::max<uint32_t>(length - m_knee, 1)));
        break;
    }
    default:
        m_straight = true;
        break;
    }
}

double ModelShape::next()
{
    double v = m_s;
    switch (m_type) {
    case kModelExponential:
        v = m_base + m_term;
        m_term *= m_ratio;
        break;
    case kModelAttack:
        v = std::exp2(-(m_a - m_c) / m_scale);
        m_a *= m_q;
        break;
    case kModelTwoStageAttack:
        if (m_n < m_knee) {
            v = std::exp2(-(m_a - 5.0f) / 256.0f);
            m_a *= m_q;
        } else {
            v = std::exp2(-(m_b2 - m_c) / 256.0f);
            m_b2 *= m_q2;
        }
        break;
    default:
        break;
    }
    ++m_n;
    return std::isfinite(v) ? v : 0.0;
}

} // namespace curvemodels
