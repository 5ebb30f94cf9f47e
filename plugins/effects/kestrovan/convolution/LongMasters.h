#pragma once
// Masters for responses above 4736 taps. Per channel a head chain (32-tap sawtooth part and
// the two-way Karatsuba head processor, taps 0..1567 by cycle position) writes the output
// with zero latency, and a tail chain (the 16-way processor on taps from 544 on) adds what
// the head does not cover; block parsers cut any frame count into 32-sample blocks. The
// right channel runs 16 blocks into its cycles so that the costly steps of the two channels
// fall into different blocks. In buffered mode the 16-way processor stops at kTailStart and
// tail stages with partitions growing with distance take the rest.

#include "convolution/ConvolverMaster.h"
#include "convolution/Filter23Processor.h"
#include "convolution/Karatsuba16Way.h"
#include "convolution/SawtoothDirectConvolver.h"
#include "convolution/TailStage.h"
#include "convolution/TwiddleTables.h"
#include "fourier/FourierTransform.h"
#include "fourier/RealOdd.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kestrovan::convolution {

// Head parser: writes the output.
class BlockParser01 {
public:
    static constexpr std::size_t kBlock = 32;
    BlockParser01(const float* response, std::size_t length, BlockProcessor& processor);
    virtual ~BlockParser01() = default;
    virtual void reset();
    virtual void process(float* out, const float* in, std::size_t frames);

protected:
    BlockProcessor& processor() { return m_processor; }

private:
    std::unique_ptr<SawtoothDirectConvolver> m_sawtooth;
    BlockProcessor& m_processor;
    AlignedFloatsPtr m_output;
    AlignedFloatsPtr m_staging;
    std::size_t m_fill = 0;
};

// Tail parser: adds to the output; input goes straight into the processor's ring.
class BlockParser2 {
public:
    static constexpr std::size_t kBlock = 32;
    explicit BlockParser2(Kar16Processor& processor);
    virtual ~BlockParser2() = default;
    virtual void reset();
    virtual void process(float* out, const float* in, std::size_t frames);

protected:
    Kar16Processor& processor() { return m_processor; }

private:
    Kar16Processor& m_processor;
    float* m_inWindow = nullptr;
    float* m_outWindow = nullptr;
    std::size_t m_fill = 0;
};

// A response of at least minLength taps: the caller's, or a zero-padded copy.
struct PaddedResponse {
    PaddedResponse(const float* response, std::size_t length, std::size_t minLength);
    AlignedFloatsPtr copy;
    const float* data;
    std::size_t size;
};

// Shared objects of a long master, built once and only read afterwards.
struct LongMasterShared {
    LongMasterShared();
    fourier::RealOdd32 transform;
    RadixFourTwiddles twiddles;
    OddTwistTables twist;
    std::unique_ptr<fourier::FourierTransformComplex> dft64;
};

class ConvolverMasterLong final : public ConvolverMaster {
public:
    static constexpr std::size_t kMinLength = 1600;
    static constexpr std::size_t kTailStart = 16384;
    // buffered: the tail sums run four cycles ahead (chosen above 16000 taps). Responses
    // shorter than 1600 taps are zero-padded. Throws std::bad_alloc.
    ConvolverMasterLong(const float* left, const float* right, std::size_t length, std::size_t maxBlock,
                        bool buffered);
    void reset() override;
    void process(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                 std::size_t frames) override;
    bool buffered() const { return m_buffered; }
    const Kar16Processor& tail(int c) const { return *m_tailProcessor[c]; }

private:
    std::unique_ptr<LongMasterShared> m_shared;
    std::unique_ptr<Filter23Processor> m_headProcessor[2];
    std::unique_ptr<BlockParser01> m_headParser[2];
    std::unique_ptr<Kar16Processor> m_tailProcessor[2];
    std::unique_ptr<BlockParser2> m_tailParser[2];
    std::vector<std::unique_ptr<fourier::RealOddGeneric>> m_stageTransforms;
    std::vector<std::unique_ptr<TailStage>> m_stages[2];
    bool m_buffered;
};

} // namespace kestrovan::convolution
