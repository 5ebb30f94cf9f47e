#pragma once
// Calls above a master's maximum block length are taken in pieces of at most that length,
// so no master writes past the buffers it sized from it.

#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "fourier/FourierTransform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace kestrovan::convolution {

template <class Piece>
void inPieces(std::size_t maxBlock, float* outLeft, float* outRight, const float* inLeft,
              const float* inRight, std::size_t frames, Piece&& piece)
{
    while (frames) {
        const std::size_t n = std::min(frames, maxBlock);
        piece(outLeft, outRight, inLeft, inRight, n);
        outLeft += n;
        outRight += n;
        inLeft += n;
        inRight += n;
        frames -= n;
    }
}

// The creators' common frame: the feature test, the argument checks (missing taps would be
// read; a block of 0 leaves long calls no progress) and the failures turned into codes.
template <class Build>
int buildConvolver(const float* left, const float* right, std::size_t length, std::size_t maxBlock,
                   bool handleGiven, Build&& build)
{
    if (!handleGiven)
        return kConvolverFftOutOfRange;
    std::uint32_t features = 0;
    getProcessorFeatures(&features);
    if (!(features & 2))
        return kConvolverNoVectorSupport;
    if ((length > 0 && (!left || !right)) || maxBlock == 0)
        return kConvolverFftOutOfRange;
    try {
        build();
        return kConvolverOk;
    } catch (const std::bad_alloc&) {
        return kConvolverOutOfMemory;
    } catch (const fourier::Fft_out_of_range_error&) {
        return kConvolverFftOutOfRange;
    } catch (const fourier::Fft_unrecoverable_error&) {
        return kConvolverFftUnrecoverable;
    } catch (...) {
        // Nothing may leave here: the room's worker thread builds masters.
        return kConvolverFftUnrecoverable;
    }
}

} // namespace kestrovan::convolution
