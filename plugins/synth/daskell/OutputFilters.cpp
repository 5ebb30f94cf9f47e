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
    for (int32_t i = 0; i < count; ++i) {
        int32_t raw;
        std::memcpy(&raw, samples + i, sizeof raw);
        const float x = static_cast<float>(raw) * gain;
        y = a * x - b * y;
        samples[i] = static_cast<float>(y);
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
