#pragma once
// Brings a stereo signal at 88.2/96 kHz down by 2, at 176.4/192 kHz down by 4, and back up,
// through fixed low-pass FIR tables that keep the band to about 20 kHz. The filters are
// master convolvers; their delays (taps / 2 each, in host frames) are what the Room takes out
// of its pre-delay.
//
// Both directions keep a running phase across calls: the frames kept are those whose running
// index is a multiple of the factor, and interpolate zero-stuffs at the same positions. So a
// stream cut into calls of any length gives the same output as one call, and interpolate
// writes exactly the call's frame count.

#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace kestrovan::exceptions {

class FIRResampler20khz_init_error : public std::runtime_error {
public:
    FIRResampler20khz_init_error() : std::runtime_error("Resampler_init_error") {}
};

} // namespace kestrovan::exceptions

namespace kestrovan::resample {

struct ResamplingPlan {
    std::uint64_t factor = 1;
    bool applies = false;
    std::uint64_t interpolationTaps = 0;
    std::uint64_t decimationTaps = 0;
};

ResamplingPlan planResampling(std::uint64_t hostRate, bool longTables, bool decimationFilter);

class FIRResampler20khz {
public:
    // blockSize: the largest call; throws FIRResampler20khz_init_error for an unsupported
    // rate or a block size of 0, std::bad_alloc when memory runs out.
    FIRResampler20khz(std::uint64_t hostRate, std::uint64_t blockSize, bool longTables,
                      bool decimationFilter);
    virtual ~FIRResampler20khz();
    FIRResampler20khz(const FIRResampler20khz&) = delete;
    FIRResampler20khz& operator=(const FIRResampler20khz&) = delete;

    // n host frames in; the kept frames out (about n / factor), their number in outCount.
    void decimate(float* outLeft, float* outRight, std::size_t* outCount, const float* inLeft,
                  const float* inRight, std::size_t n);
    // n host frames out, from the decimated frames that fall in them (as many as decimate
    // gave for the same n); outCount is n.
    void interpolate(float* outLeft, float* outRight, std::size_t* outCount, const float* inLeft,
                     const float* inRight, std::size_t n);
    // Forget all past input and restart both phases.
    void reset();

    std::uint64_t factor() const { return m_factor; }

private:
    std::unique_ptr<convolution::ConvolverMaster> m_interpolation;
    std::unique_ptr<convolution::ConvolverMaster> m_decimation;
    convolution::AlignedFloatsPtr m_work[2];
    std::uint64_t m_blockSize = 0;
    std::uint64_t m_shift = 0;
    std::uint64_t m_factor = 1;
    std::uint64_t m_decimatePhase = 0;
    std::uint64_t m_interpolatePhase = 0;
};

} // namespace kestrovan::resample
