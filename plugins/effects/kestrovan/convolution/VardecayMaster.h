#pragma once
// The long master with a variable decay: the contribution of input frame m to output frame n
// is multiplied by the product of the decay factors of frames m+1..n. Each chain pre-scales
// its input by a running gain 1/G, convolves with the unchanged response and post-scales its
// output by G. The gains are renormalised once per period of the chain (the head's
// half-cycle, the tail's capacity) and what is still pending from before is converted then:
// the head processor keeps the previous half-cycle's terms apart, the tail's way filters keep
// previous-lap sums apart, and the tail output of the first 1568 frames after a boundary,
// which still stems from older input only, takes the carry-over gain.
//
// Factors change at groups of four frames counted from a chunk's start (exactly within a
// chunk's last three frames); factors outside [minDecayFactor, 1] are clamped and a NaN keeps
// the factor in force, so the histories never hold infinities or NaN.

#include "convolution/LongMasters.h"

namespace kestrovan::convolution {

// The gains and the factor bookkeeping of one chain.
class DecayGains {
public:
    DecayGains(std::size_t period, std::size_t startPosition, std::size_t chunk, double minFactor);
    void reset();
    // Runs frames in chunks that end at period boundaries; onBoundary(carry) renormalises,
    // chain(first, n, scaledInput) processes one chunk whose input the gains scaled, and
    // scaleOutput(out, n) applies the output gain to what the chain produced.
    template <class Boundary, class Chain>
    void run(const float* in, std::size_t frames, const DecaySegment* segments, std::size_t count,
             Boundary&& onBoundary, Chain&& chain);
    void scaleOutput(float* out, std::size_t n);
    double minDecayFactor() const { return m_ownMin; }
    float* scratch() { return m_scratch.get(); }
    std::size_t chunk() const { return m_chunk; }

private:
    void fillFactors(const DecaySegment* segments, std::size_t count, std::size_t from, std::size_t n);
    void endCall(const DecaySegment* segments, std::size_t count, std::size_t frames);

    std::size_t m_period;
    std::size_t m_startPosition;
    std::size_t m_chunk;
    double m_minFactor; // the master's: every chain clamps alike
    double m_ownMin;
    AlignedFloatsPtr m_scratch;
    std::unique_ptr<double[]> m_factors;
    double m_inGain = 0.0;
    double m_outGain = 0.0;
    double m_inForce = 1.0;
    double m_callFactor = 1.0;
    std::size_t m_position = 0;
    bool m_pending = false;
};

class BlockParser01Vardecay final : public BlockParser01 {
public:
    BlockParser01Vardecay(const float* response, std::size_t length, BlockProcessor& processor,
                          std::size_t maxBlock, int phase, double minFactor);
    void reset() override;
    void processDecaying(float* out, const float* in, std::size_t frames, const DecaySegment* segments,
                         std::size_t count);
    double minDecayFactor() const { return m_gains.minDecayFactor(); }

private:
    DecayGains m_gains;
};

class BlockParser2Vardecay final : public BlockParser2 {
public:
    static constexpr std::size_t kCarryWindow = 1568;
    BlockParser2Vardecay(Kar16Processor& processor, std::size_t maxBlock, int phase, double minFactor);
    void reset() override;
    void processDecaying(float* out, const float* in, std::size_t frames, const DecaySegment* segments,
                         std::size_t count);
    double minDecayFactor() const { return m_gains.minDecayFactor(); }

private:
    DecayGains m_gains;
    AlignedFloatsPtr m_tailOut;
    float m_carry = 0.0f;
    std::size_t m_sinceBoundary = kCarryWindow;
};

class ConvolverMasterLongVardecay final : public ConvolverMasterVardecay {
public:
    // Responses shorter than 1600 taps are zero-padded. Throws std::bad_alloc.
    ConvolverMasterLongVardecay(const float* left, const float* right, std::size_t length, std::size_t maxBlock);
    void reset() override;
    void process(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                 std::size_t frames, const DecaySegment* segments, std::size_t segmentCount) override;
    double minDecayFactor() override { return m_minDecayFactor; }
    std::size_t tailPeriod() const { return m_tailProcessor[0]->capacity(); }

private:
    std::unique_ptr<LongMasterShared> m_shared;
    std::unique_ptr<Filter23ProcessorVardecay> m_headProcessor[2];
    std::unique_ptr<BlockParser01Vardecay> m_headParser[2];
    std::unique_ptr<Kar16Processor> m_tailProcessor[2];
    std::unique_ptr<BlockParser2Vardecay> m_tailParser[2];
    double m_minDecayFactor = 0.0;
};

// Codes and checks as createConvolver; always a ConvolverMasterLongVardecay.
int createConvolverVardecay(const float* left, const float* right, std::size_t length, std::size_t maxBlock,
                            ConvolverMasterVardecay** master);
void destroyConvolverVardecay(ConvolverMasterVardecay* master);
void resetConvolverVardecay(ConvolverMasterVardecay* master);
// A null handle writes zeros.
void processConvolverVardecay(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                              std::size_t frames, const DecaySegment* segments, std::size_t segmentCount,
                              ConvolverMasterVardecay* master);
// 0 for a null handle.
double convolverMinDecayFactor(ConvolverMasterVardecay* master);

} // namespace kestrovan::convolution
