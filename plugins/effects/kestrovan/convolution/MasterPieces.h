#pragma once
// Calls above a master's maximum block length are taken in pieces of at most that length,
// so no master writes past the buffers it sized from it.

#include <algorithm>
#include <cstddef>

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

} // namespace kestrovan::convolution
