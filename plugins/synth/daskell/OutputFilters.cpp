#include "OutputFilters.h"

#include <cmath>
#include <cstring>

void LPFilter::update()
{
    const double k = std::exp(-6.283185307179586 * m_cutoff / m_sampleRate);
    m_b = static_cast<float>(-k);
    m_a = static_cast<float>(1.0 - k);
}

void LPFilter::process(float* samples, int32_t count)
{
    if (!samples || count <= 0)
        return;
    const double a = m_a;
    const double b = m_b;
    double y = m_state;
    for (int32_t i = 0; i < count; ++i) {
        y = a * samples[i] - b * y;
        samples[i] = static_cast<float>(y);
    }
    m_state = y;
}

void LPFilter::processIntegers(float* samples, int32_t count, float gain)
{
    if (!samples || count <= 0)
        return;
    const double a = m_a;
    const double b = m_b;
    double y = m_state;
    // A zero input gives y = 0 - b y = -(b y): one multiply on the dependency chain
    // instead of a multiply and a subtraction. Across a run of zeros the sign flips
    // each sample, so the run multiplies z = +-y and the signs are put back on output.
    // Only where nothing can turn infinite or NaN (a NaN's sign would differ): no
    // integer times the gain overflows, and |b| < 1 keeps the state bounded. Never for
    // a product of 0 (0 - 0 is +0, not -0).
    const bool quick = std::fabs(gain) < 1e20f && std::isfinite(a) && std::fabs(b) < 1.0 && std::isfinite(y);
    int32_t i = 0;
    while (i < count) {
        int32_t raw;
        std::memcpy(&raw, samples + i, sizeof raw);
        if (raw == 0 && quick) {
            double z = y;
            uint32_t flip = 0;
            int32_t j = i;
            for (;;) {
                const double t = b * z;
                if (t == 0.0)
                    break;
                z = t;
                flip ^= 0x80000000u;
                const float f = static_cast<float>(z);
                uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                bits ^= flip;
                std::memcpy(samples + j, &bits, sizeof bits);
                if (++j == count)
                    break;
                std::memcpy(&raw, samples + j, sizeof raw);
                if (raw != 0)
                    break;
            }
            y = flip ? -z : z;
            if (j > i) {
                i = j;
                continue;
            }
        }
        const float x = static_cast<float>(raw) * gain;
        y = a * x - b * y;
        samples[i] = static_cast<float>(y);
        ++i;
    }
    m_state = y;
}

void HPFilter::process(float* samples, int32_t count)
{
    if (!samples || count <= 0)
        return;
    const double a = m_a;
    const double b = m_b;
    double low = m_state;
    for (int32_t i = 0; i < count; ++i) {
        const double x = samples[i];
        low = a * x - b * low;
        samples[i] = static_cast<float>(x - low);
    }
    m_state = low;
}

void LPFilterInverse::process(float* samples, int32_t count)
{
    if (!samples || count <= 0)
        return;
    const double a = m_a;
    if (a == 0.0)
        return;
    const double b = m_b;
    double previous = m_state;
    for (int32_t i = 0; i < count; ++i) {
        const double d = samples[i] / a;
        samples[i] = static_cast<float>(d + b * previous);
        previous = d;
    }
    m_state = previous;
}
