// Measuring helpers for the PSG, OPK and socket tests: exact periods of rendered
// integer signals.
#pragma once

#include "ChipTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace psgtest {

// n frames of output `out` from a fresh zeroed buffer set.
inline std::vector<int32_t> renderOutput(ChipEmu& emu, size_t n, unsigned out = 0)
{
    chiptest::Buffers b = chiptest::render(emu, n);
    return b.data[out];
}

inline bool allOf(const std::vector<int32_t>& x, int32_t value)
{
    for (int32_t v : x)
        if (v != value)
            return false;
    return true;
}

// True when x[i + lag] == x[i] for every i from `start` on.
inline bool repeatsAt(const std::vector<int32_t>& x, size_t start, size_t lag)
{
    if (lag == 0 || start + lag >= x.size())
        return false;
    for (size_t i = start; i + lag < x.size(); ++i)
        if (x[i] != x[i + lag])
            return false;
    return true;
}

// Smallest lag (1..maxLag) at which x repeats from `start` on; 0 when none.
inline size_t smallestPeriod(const std::vector<int32_t>& x, size_t start, size_t maxLag)
{
    for (size_t lag = 1; lag <= maxLag; ++lag)
        if (repeatsAt(x, start, lag))
            return lag;
    return 0;
}

// The sequence repeats after exactly `period` values: it repeats at `period` and at
// no period / p for the given prime factors p of `period`.
inline bool hasExactPeriod(const std::vector<int32_t>& x, size_t start, size_t period,
                           std::initializer_list<size_t> primeFactors)
{
    if (!repeatsAt(x, start, period))
        return false;
    for (size_t p : primeFactors)
        if (repeatsAt(x, start, period / p))
            return false;
    return true;
}

// Every `step`-th value from `first` on.
inline std::vector<int32_t> everyNth(const std::vector<int32_t>& x, size_t first, size_t step)
{
    std::vector<int32_t> out;
    for (size_t i = first; i < x.size(); i += step)
        out.push_back(x[i]);
    return out;
}

} // namespace psgtest
