#pragma once
// The part of a 32-sample block convolver that block partitions cannot supply: the
// contribution of the current block's own samples, a triangle that restarts every 32 samples.
// For each input sample it delivers at once
//   y[t] = sum over the period's samples s <= t of x[s] * h[t - s], taps h[0..31].
// Works on groups of four samples in the 8-point odd spectrum, so the result is exact with
// no latency. One object per channel; one thread at a time.

#include "convolution/Aligned.h"
#include "fourier/RealOdd.h"

#include <cstddef>
#include <memory>

class SawtoothDirectConvolver {
public:
    static constexpr std::size_t kPeriod = 32;

    // Reads response[0..31]; taps is 32 in every use. Throws std::bad_alloc.
    SawtoothDirectConvolver(std::size_t taps, const float* response);
    virtual ~SawtoothDirectConvolver() = default;
    SawtoothDirectConvolver(const SawtoothDirectConvolver&) = delete;
    SawtoothDirectConvolver& operator=(const SawtoothDirectConvolver&) = delete;

    void reset();
    // Writes count outputs for count inputs; count <= 32 - position(): a call never crosses
    // the end of a period.
    void process(float* destination, const float* source, std::size_t count);

    std::size_t position() const { return m_position; }

private:
    std::unique_ptr<kestrovan::fourier::RealOdd4> m_transform;
    kestrovan::convolution::AlignedFloatsPtr m_windows; // window j in slot 7 - j
    kestrovan::convolution::AlignedFloatsPtr m_partial;
    kestrovan::convolution::AlignedFloatsPtr m_history; // group g in slot g
    kestrovan::convolution::AlignedFloatsPtr m_output;
    kestrovan::convolution::AlignedFloatsPtr m_scratch;
    std::size_t m_period = kPeriod;
    std::size_t m_position = 0;
};
