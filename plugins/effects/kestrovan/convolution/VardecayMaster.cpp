/*
 * Convolves two channels with a long response whose decay can be changed while it runs. Each input
 * sample is multiplied by a growing gain before a fixed convolution and the output by the inverse
 * gain, so what remains between them is the product of the decay factors in the time between. The
 * gains restart every period, and a carry factor then converts contributions still pending. Each
 * channel has a head and a tail chain, each with its own gains; the head writes the output first
 * and the tail adds to it.
 */
#include "convolution/VardecayMaster.h"

#include "convolution/DecaySegments.h"
#include "convolution/MasterCommon.h"
#include "convolution/WorkCounter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestrovan::convolution {

namespace {
constexpr std::size_t kAlign = 64;
// Over one period the input gain climbs from 2^-50 to at most 2^50 while the output gain falls the
// other way, which keeps both well inside the range of a float.
constexpr double kLowGain = 0x1p-50;
constexpr double kHighGain = 0x1p50;
constexpr std::size_t kMaxChunk = 1024;

} // namespace

// ---- segments ----

namespace {
// A NaN keeps the factor already in force. Zero, negative and tiny values become lo and anything
// above 1 becomes 1, so the division by a factor in run() stays defined.
double sanitize(double factor, double inForce, double lo)
{
    if (std::isnan(factor))
        return inForce;
    return std::clamp(factor, lo, 1.0);
}

// A huge count stands for "until further notice"; without the limit the position would wrap round
// to the start of the call.
std::size_t saturatingAdd(std::size_t a, std::size_t b)
{
    return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max() : a + b;
}
} // namespace

// Walks the segments from the start of the call, so inForce must be the factor from before the
// call. The last segment holds to the end whatever its count. With {0.9, 10}, {0.8, 5}, from = 8
// and n = 4, the result is 0.9, 0.9, 0.8, 0.8.
void segmentFactors(const DecaySegment* segments, std::size_t count, double inForce, double lo,
                    std::size_t from, std::size_t n, double* r)
{
    if (!segments || !count) {
        std::fill(r, r + n, inForce);
        return;
    }
    double cur = inForce;
    std::size_t pos = 0;
    const std::size_t end = from + n;
    for (std::size_t i = 0; i < count && pos < end; ++i) {
        cur = sanitize(segments[i].factor, cur, lo);
        const std::size_t segmentEnd = i + 1 == count ? end : std::min(saturatingAdd(pos, segments[i].count), end);
        for (std::size_t j = std::max(pos, from); j < segmentEnd; ++j)
            r[j - from] = cur;
        pos = std::max(pos, segmentEnd);
    }
}

double factorAfterCall(const DecaySegment* segments, std::size_t count, double inForce, double lo,
                       std::size_t frames)
{
    if (!segments || !count)
        return inForce;
    double cur = inForce;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A segment of count 0 passes this test, so it can set the factor for the next call: with
        // 64 frames, {0.9, 64}, {0.8, 0} plays 0.9 throughout and leaves 0.8 in force.
        if (pos >= frames && segments[i].count > 0)
            break; // starts after the call: never in force
        cur = sanitize(segments[i].factor, cur, lo);
        pos = saturatingAdd(pos, segments[i].count);
    }
    return cur;
}

// ---- DecayGains ----

DecayGains::DecayGains(std::size_t period, std::size_t startPosition, std::size_t chunk, double minFactor)
    : m_period(period), m_startPosition(startPosition), m_chunk(std::clamp<std::size_t>(chunk, 4, kMaxChunk)),
      m_minFactor(minFactor), m_ownMin(std::exp2(-100.0 / static_cast<double>(period))),
      m_scratch(makeAlignedFloats(m_chunk, kAlign)), m_factors(new double[m_chunk])
{
    // The limit 2^(-100 / period) is the factor that, held for a whole period, uses up the full
    // span of 2^100; for a period of 1024 it is about 0.935. A minFactor below it would let the
    // gains leave their range.
    reset();
}

void DecayGains::reset()
{
    m_inGain = kLowGain;
    m_outGain = kHighGain;
    m_inForce = 1.0;
    m_position = m_startPosition % m_period;
    // A chain that starts on a boundary still owes the boundary step, and run() takes it before
    // the first frame.
    m_pending = m_position == 0;
}

// Exact factors of frames [from, from + n) of the call, then the group rule: a change inside
// a group of four (counted from the chunk start) takes effect at the group's start, except in
// the chunk's last frames that make no whole group.
void DecayGains::fillFactors(const DecaySegment* segments, std::size_t count, std::size_t from, std::size_t n)
{
    double* r = m_factors.get();
    segmentFactors(segments, count, m_callFactor, m_minFactor, from, n, r);
    const std::size_t whole = n - n % 4;
    // The chain of assignments copies the group's last factor to the other three. With n = 10 and
    // a change at frame 6, frames 4 to 7 get the new factor, while 8 and 9 keep their own.
    for (std::size_t g = 0; g < whole; g += 4)
        r[g] = r[g + 1] = r[g + 2] = r[g + 3];
}

void DecayGains::endCall(const DecaySegment* segments, std::size_t count, std::size_t frames)
{
    m_inForce = factorAfterCall(segments, count, m_inForce, m_minFactor, frames);
}

// For each chunk, chain must call scaleOutput once with the same n: that advances the output gain,
// from which the next boundary takes its carry.
template <class Boundary, class Chain>
void DecayGains::run(const float* in, std::size_t frames, const DecaySegment* segments, std::size_t count,
                     Boundary&& onBoundary, Chain&& chain)
{
    m_callFactor = m_inForce;
    for (std::size_t done = 0; done < frames;) {
        if (m_pending) {
            // Pending contributions move to the new gains through 2^-50 times the output gain.
            onBoundary(static_cast<float>(kLowGain * m_outGain));
            m_inGain = kLowGain;
            m_outGain = kHighGain;
            m_pending = false;
        }
        // Stopping at the boundary gives every chunk a single gain epoch and makes the position
        // meet the period exactly.
        const std::size_t n = std::min({frames - done, m_period - m_position, m_chunk});
        fillFactors(segments, count, done, n);
        const double* r = m_factors.get();
        float* x = m_scratch.get();
        for (std::size_t j = 0; j < n; ++j) {
            // The frame's own factor goes into both gains and cancels, so a sample passes at full
            // level in its own frame. With a constant 0.5 its contribution three frames later is
            // scaled by 0.125.
            m_inGain /= r[j];
            x[j] = static_cast<float>(in[done + j] * m_inGain);
        }
        chain(done, n, x);
        done += n;
        m_position += n;
        if (m_position == m_period) {
            m_position = 0;
            // The boundary step waits for the next frame, which may come in a later call.
            m_pending = true;
        }
    }
    endCall(segments, count, frames);
}

void DecayGains::scaleOutput(float* out, std::size_t n)
{
    const double* r = m_factors.get();
    for (std::size_t j = 0; j < n; ++j) {
        m_outGain *= r[j];
        out[j] = static_cast<float>(out[j] * m_outGain);
    }
    // The two gains stay exact inverses, so they never drift apart.
    m_inGain = 1.0 / m_outGain;
}

// ---- parsers ----

BlockParser01Vardecay::BlockParser01Vardecay(const float* response, std::size_t length,
                                             BlockProcessor& processor, std::size_t maxBlock, int phase,
                                             double minFactor)
    : BlockParser01(response, length, processor),
      m_gains(processor.samplesPerHalfCycle(), phase ? processor.samplesPerHalfCycle() / 2 : 0, maxBlock,
              minFactor)
{
}

// The base and the gains must restart together, or the gain boundaries would no longer match the
// periods of the convolution.
void BlockParser01Vardecay::reset()
{
    BlockParser01::reset();
    m_gains.reset();
}

void BlockParser01Vardecay::processDecaying(float* out, const float* in, std::size_t frames,
                                            const DecaySegment* segments, std::size_t count)
{
    m_gains.run(
        in, frames, segments, count, [&](float carry) { processor().setDecayGain(carry); },
        [&](std::size_t first, std::size_t n, const float* x) {
            // scaleOutput multiplies whatever out holds, so this chain has to come before anything
            // is added to out.
            process(out + first, x, n);
            m_gains.scaleOutput(out + first, n);
        });
}

BlockParser2Vardecay::BlockParser2Vardecay(Kar16Processor& processor, std::size_t maxBlock, int phase,
                                           double minFactor)
    : BlockParser2(processor), m_gains(processor.capacity(), phase ? 512 : 1024, maxBlock, minFactor),
      m_tailOut(makeAlignedFloats(m_gains.chunk(), kAlign))
{
}

void BlockParser2Vardecay::reset()
{
    BlockParser2::reset();
    m_gains.reset();
    m_carry = 0.0f;
    // A full count means that no carry applies until the first boundary.
    m_sinceBoundary = kCarryWindow;
}

void BlockParser2Vardecay::processDecaying(float* out, const float* in, std::size_t frames,
                                           const DecaySegment* segments, std::size_t count)
{
    float* y = m_tailOut.get();
    m_gains.run(
        in, frames, segments, count,
        [&](float carry) {
            processor().setDecayGain(carry);
            m_carry = carry;
            m_sinceBoundary = 0;
        },
        [&](std::size_t first, std::size_t n, const float* x) {
            // The tail is built in its own buffer because out already holds the finished head,
            // which must not be scaled again.
            std::memset(y, 0, n * sizeof(float));
            process(y, x, n);
            // Right after a boundary the tail still plays input from before it.
            for (std::size_t j = 0; j < n && m_sinceBoundary + j < kCarryWindow; ++j)
                y[j] *= m_carry;
            // The count goes on across chunks and calls, so a window longer than one chunk is
            // still covered in full; the cap ends it.
            m_sinceBoundary = std::min(m_sinceBoundary + n, kCarryWindow);
            m_gains.scaleOutput(y, n);
            for (std::size_t j = 0; j < n; ++j)
                out[first + j] += y[j];
        });
}

// ---- ConvolverMasterLongVardecay ----

ConvolverMasterLongVardecay::ConvolverMasterLongVardecay(const float* left, const float* right,
                                                         std::size_t length, std::size_t maxBlock)
{
    const PaddedResponse padded[2] = {{left, length, ConvolverMasterLong::kMinLength},
                                      {right, length, ConvolverMasterLong::kMinLength}};
    const float* responses[2] = {padded[0].data, padded[1].data};
    // From here on length is the padded size, which all four processors must agree on.
    length = padded[0].size;
    m_shared = std::make_unique<LongMasterShared>();
    // The channel index also serves as the phase: the right channel's gains start at a different
    // position from the left's, so that their boundaries need not fall in the same frame.
    for (int c = 0; c < 2; ++c)
        m_headProcessor[c] =
            std::make_unique<Filter23ProcessorVardecay>(responses[c], length, m_shared->transform, c);
    for (int c = 0; c < 2; ++c)
        m_tailProcessor[c] = std::make_unique<Kar16Processor>(responses[c], length, c == 1, &m_shared->twiddles,
                                                              &m_shared->twist, m_shared->dft64.get(), true, false);
    // The longer period bounds the factors: every chain clamps to the same range.
    const double headMin = std::exp2(-100.0 / static_cast<double>(m_headProcessor[0]->samplesPerHalfCycle()));
    const double tailMin = std::exp2(-100.0 / static_cast<double>(m_tailProcessor[0]->capacity()));
    // The larger limit wins: a period of 128 alone would allow 0.582, but one of 1024 only 0.935.
    // With separate limits, head and tail would decay at different rates for the same request.
    m_minDecayFactor = std::max(headMin, tailMin);
    for (int c = 0; c < 2; ++c)
        m_headParser[c] = std::make_unique<BlockParser01Vardecay>(responses[c], length, *m_headProcessor[c],
                                                                  maxBlock, c, m_minDecayFactor);
    for (int c = 0; c < 2; ++c)
        m_tailParser[c] = std::make_unique<BlockParser2Vardecay>(*m_tailProcessor[c], maxBlock, c, m_minDecayFactor);
}

void ConvolverMasterLongVardecay::reset()
{
    for (int c = 0; c < 2; ++c)
        m_headParser[c]->reset();
    for (int c = 0; c < 2; ++c)
        m_tailParser[c]->reset();
}

void ConvolverMasterLongVardecay::process(float* outLeft, float* outRight, const float* inLeft,
                                          const float* inRight, std::size_t frames,
                                          const DecaySegment* segments, std::size_t segmentCount)
{
    float* out[2] = {outLeft, outRight};
    const float* in[2] = {inLeft, inRight};
    // Both heads finish before a tail starts, and the tails read the input again, so the output
    // buffers must not overlap the inputs.
    for (int c = 0; c < 2; ++c) {
        work::setChannel(c);
        m_headParser[c]->processDecaying(out[c], in[c], frames, segments, segmentCount);
    }
    for (int c = 0; c < 2; ++c) {
        work::setChannel(c);
        m_tailParser[c]->processDecaying(out[c], in[c], frames, segments, segmentCount);
    }
}

int createConvolverVardecay(const float* left, const float* right, std::size_t length, std::size_t maxBlock,
                            ConvolverMasterVardecay** master)
{
    // Cleared first, so a constructor that throws leaves a null handle. The lambda writes through
    // master and must not run when the flag passed is false.
    if (master)
        *master = nullptr;
    return buildConvolver(left, right, length, maxBlock, master != nullptr,
                          [&] { *master = new ConvolverMasterLongVardecay(left, right, length, maxBlock); });
}

// Deleting null does nothing; deleting through the base type relies on its virtual destructor.
void destroyConvolverVardecay(ConvolverMasterVardecay* master) { delete master; }

void resetConvolverVardecay(ConvolverMasterVardecay* master)
{
    if (master)
        master->reset();
}

void processConvolverVardecay(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                              std::size_t frames, const DecaySegment* segments, std::size_t segmentCount,
                              ConvolverMasterVardecay* master)
{
    if (master) {
        master->process(outLeft, outRight, inLeft, inRight, frames, segments, segmentCount);
        return;
    }
    // Without a master the output is silence, and either channel may be null here.
    if (outLeft)
        std::memset(outLeft, 0, frames * sizeof(float));
    if (outRight)
        std::memset(outRight, 0, frames * sizeof(float));
}

// 0.0 can only mean that there is no master, since a real limit is a positive power of two.
double convolverMinDecayFactor(ConvolverMasterVardecay* master) { return master ? master->minDecayFactor() : 0.0; }

} // namespace kestrovan::convolution
