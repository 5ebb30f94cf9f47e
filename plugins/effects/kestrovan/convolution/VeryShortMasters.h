#pragma once
// Masters for responses of at most 80 taps: uniform partitions of P = 4 or 8 samples in the
// odd spectrum, recomputing the partly filled block's output on every call. The history is a
// straight array with a periodic move-back, so each output block is one unbroken dot product
// over the N partitions of both channels.

#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "fourier/RealOdd.h"

#include <cstddef>
#include <memory>

namespace kestrovan::convolution {

template <std::size_t P, class Transform>
class VeryShortMaster : public ConvolverMaster {
public:
    VeryShortMaster(const float* left, const float* right, std::size_t length, std::size_t maxBlock);
    void reset() override;
    void process(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                 std::size_t frames) override;

    std::size_t partitions() const { return m_partitions; }

private:
    void processPiece(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                      std::size_t frames);
    float* historyBlock(std::size_t m) { return m_history.get() + 4 * P * m; }
    void transformBlock(std::size_t m, const float* left, const float* right);

    std::unique_ptr<Transform> m_transform;
    std::size_t m_b;
    std::size_t m_partitions;
    std::size_t m_span;          // output span and move-back distance
    std::size_t m_historyLength; // sample positions
    std::size_t m_maxBlock;
    AlignedFloatsPtr m_staging;     // P left samples, then P right samples
    AlignedFloatsPtr m_accumulator; // one block's summed products, left then right
    AlignedFloatsPtr m_responseSpectra;
    AlignedFloatsPtr m_history;
    AlignedFloatsPtr m_output; // left at 0, right at m_span
    std::size_t m_position;
};

class ConvolverMasterVeryShort final : public VeryShortMaster<4, fourier::RealOdd4> {
public:
    using VeryShortMaster::VeryShortMaster;
};

class ConvolverMasterVeryShort2 final : public VeryShortMaster<8, fourier::RealOdd8> {
public:
    using VeryShortMaster::VeryShortMaster;
};

} // namespace kestrovan::convolution
