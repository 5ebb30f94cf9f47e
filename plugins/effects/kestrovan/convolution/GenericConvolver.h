#pragma once
// A complete uniformly partitioned convolver offered by the library beside its masters: one
// block of n frames in, the same n frames out at zero latency (the block's own contribution
// included), mono or stereo. Partitions of n taps in the odd spectrum of at least 2n
// samples, summed by a generic filter from the partition planner, output by overlap-add.
//
// The variable-decay path pre-scales the input by 1/G and post-scales the output by G, G the
// running product of the factors; the gains restart every lap of P blocks, when the
// previous lap's sums (kept in a second filter) and the stored overlap are converted. One
// object runs one of the two paths between resets.

#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "convolution/GenericFilter.h"
#include "fourier/RealOddGeneric.h"

#include <cstddef>
#include <memory>

namespace kestrovan::convolution {

class Convolver {
public:
    // right null: mono. Throws std::bad_alloc or the Fourier layer's errors.
    Convolver(const float* left, const float* right, std::size_t length, std::size_t block, bool directOnly,
              bool chooseAlignment);
    virtual ~Convolver() = default;
    Convolver(const Convolver&) = delete;
    Convolver& operator=(const Convolver&) = delete;

    // frames must be the block length; any other count writes zeros and takes nothing.
    void process(float* outLeft, float* outRight, const float* inLeft, const float* inRight, std::size_t frames);
    void processDecaying(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                         std::size_t frames, const DecaySegment* segments, std::size_t count);
    void reset();
    double minDecayFactor() const;
    std::size_t blockLength() const { return m_block; }
    std::size_t partitions() const { return m_partitions; }
    bool stereo() const { return m_channels == 2; }

private:
    void block(float* const* out, const float* const* in, bool decaying);
    float* spectrum(float* blockBase, int c) const { return blockBase + c * m_stride; }

    std::size_t m_block;
    std::size_t m_size;     // transform size, 2n raised to a multiple of 8
    std::size_t m_stride;   // floats of one channel's spectrum
    std::size_t m_width;    // floats of one block (all channels)
    int m_channels;
    std::size_t m_partitions = 0;
    std::unique_ptr<fourier::RealOddGeneric> m_transform;
    std::unique_ptr<GenericFilter> m_filters[2];
    AlignedFloatsPtr m_coefficients; // partition c at block P-1-c
    AlignedFloatsPtr m_ring;
    AlignedFloatsPtr m_sum;
    AlignedFloatsPtr m_older;
    AlignedFloatsPtr m_work;
    AlignedFloatsPtr m_scaled;
    AlignedFloatsPtr m_overlap; // per channel the second half of the last block's product
    std::unique_ptr<double[]> m_factors;
    std::size_t m_counter = 0;
    bool m_firstLap = true;
    int m_current = 0; // the filter taking current-lap sums
    double m_inGain = 0.0;
    double m_outGain = 0.0;
    double m_carry = 1.0;
    double m_inForce = 1.0;
};

// Codes of createConvolver; a null response with a length above 0 or a block of 0 answer 3.
int createGenericConvolver(const float* response, std::size_t length, std::size_t block, Convolver** convolver);
int createGenericConvolverStereo(const float* left, const float* right, std::size_t length, std::size_t block,
                                 Convolver** convolver);
void destroyGenericConvolver(Convolver* convolver);

} // namespace kestrovan::convolution
