#pragma once
// A master convolves a left input with a left response and a right input with a right
// response, with zero latency and any frame count per call up to the maximum block length.
// Output at frame n is sum_k tap[k] * input[n - k] per channel, independent of how the stream
// is cut into calls; outputs are overwritten. One thread at a time; process never allocates.
// Calls longer than the maximum block length are taken in pieces of at most that length.
// Outputs must not overlap the inputs.

#include <cstddef>
#include <string>

namespace kestrovan::convolution {

class ConvolverMaster {
public:
    virtual ~ConvolverMaster() = default;
    // Forget all past input; the responses stay.
    virtual void reset() = 0;
    virtual void process(float* outLeft, float* outRight, const float* inLeft,
                         const float* inRight, std::size_t frames) = 0;
};

// A decay segment: a per-sample gain factor held for count samples.
struct DecaySegment {
    double factor;
    std::size_t count;
};

// The variable-decay masters: the contract above with a time-varying decay applied to the
// response along the segments passed with each call. Not a ConvolverMaster.
class ConvolverMasterVardecay {
public:
    virtual ~ConvolverMasterVardecay() = default;
    virtual void reset() = 0;
    virtual void process(float* outLeft, float* outRight, const float* inLeft,
                         const float* inRight, std::size_t frames, const DecaySegment* segments,
                         std::size_t segmentCount) = 0;
    virtual double minDecayFactor() = 0;
};

// Codes of createConvolver.
enum ConvolverStatus : int {
    kConvolverOk = 0,
    kConvolverNoVectorSupport = 1,
    kConvolverOutOfMemory = 2,
    kConvolverFftOutOfRange = 3,
    kConvolverFftUnrecoverable = 4,
};

// Null responses with a length above 0, a maximum block of 0 or a null master pointer
// answer kConvolverFftOutOfRange; any unexpected failure inside a build answers
// kConvolverFftUnrecoverable. The master pointer is null unless the answer is kConvolverOk.
int createConvolver(const float* left, const float* right, std::size_t length,
                    std::size_t maxBlock, ConvolverMaster** master);
// Picks the master class from the length and builds it; throws on failure.
ConvolverMaster* chooseConvolverMaster(const float* left, const float* right, std::size_t length,
                                       std::size_t maxBlock);
// The master's class name without its namespace, for tools and reports.
std::string convolverClassName(const ConvolverMaster& master);
// A null handle: destroy and reset do nothing, process writes zeros.
void destroyConvolver(ConvolverMaster* master);
void resetConvolver(ConvolverMaster* master);
void processConvolver(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                      std::size_t frames, ConvolverMaster* master);

} // namespace kestrovan::convolution
