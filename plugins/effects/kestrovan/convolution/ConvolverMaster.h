#pragma once
// A master convolves a left input with a left response and a right input with a right
// response, with zero latency and any frame count per call up to the maximum block length.
// Output at frame n is sum_k tap[k] * input[n - k] per channel, independent of how the stream
// is cut into calls; outputs are overwritten. One thread at a time; process never allocates.

#include <cstddef>

namespace kestrovan::convolution {

class ConvolverMaster {
public:
    virtual ~ConvolverMaster() = default;
    // Forget all past input; the responses stay.
    virtual void reset() = 0;
    virtual void process(float* outLeft, float* outRight, const float* inLeft,
                         const float* inRight, std::size_t frames) = 0;
};

// Codes of createConvolver.
enum ConvolverStatus : int {
    kConvolverOk = 0,
    kConvolverNoVectorSupport = 1,
    kConvolverOutOfMemory = 2,
    kConvolverFftOutOfRange = 3,
    kConvolverFftUnrecoverable = 4,
};

int createConvolver(const float* left, const float* right, std::size_t length,
                    std::size_t maxBlock, ConvolverMaster** master);
void destroyConvolver(ConvolverMaster* master);
void resetConvolver(ConvolverMaster* master);
void processConvolver(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                      std::size_t frames, ConvolverMaster* master);

} // namespace kestrovan::convolution
