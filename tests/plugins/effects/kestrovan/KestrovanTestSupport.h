#pragma once
// Aligned random buffers and error measures shared by the convolution library's tests.

#include "convolution/Aligned.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace kestrovan::test {

// 64-byte aligned floats with guard floats after them, freed on scope exit.
class AlignedFloats {
public:
    explicit AlignedFloats(std::size_t n, std::size_t guard = 16)
        : m_n(n), m_guard(guard), m_data(convolution::alignedFloats(n + guard, 64))
    {
        std::fill(m_data, m_data + n + guard, 0.0f);
    }
    ~AlignedFloats() { convolution::alignedFree(m_data); }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;

    float* data() { return m_data; }
    const float* data() const { return m_data; }
    float& operator[](std::size_t i) { return m_data[i]; }
    std::size_t size() const { return m_n; }

    void fillRandom(std::mt19937& rng)
    {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (std::size_t i = 0; i < m_n; ++i)
            m_data[i] = u(rng);
    }
    // Marks the guard area; untouched() tells whether anything wrote past size().
    void setGuard(float value) { std::fill(m_data + m_n, m_data + m_n + m_guard, value); }
    bool guardIntact(float value) const
    {
        return std::all_of(m_data + m_n, m_data + m_n + m_guard, [&](float v) { return v == value; });
    }

private:
    std::size_t m_n;
    std::size_t m_guard;
    float* m_data;
};

inline double maxAbs(const double* v, std::size_t n)
{
    double m = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        m = std::max(m, std::abs(v[i]));
    return m;
}

// max |got - ref| over the peak of |ref|.
template <typename T>
double errorOverPeak(const T* got, const double* ref, std::size_t n)
{
    double err = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        err = std::max(err, std::abs(static_cast<double>(got[i]) - ref[i]));
    const double peak = maxAbs(ref, n);
    return peak > 0.0 ? err / peak : err;
}

} // namespace kestrovan::test
