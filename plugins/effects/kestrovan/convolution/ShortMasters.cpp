/*
 * Convolves a stereo stream with short and medium responses, without latency. Level32::run cuts
 * the stream into 32-sample blocks and calls back into its owner, which supplies the slot for a
 * finished block's spectrum and prepares the sum for the next block. The short master's owner
 * covers the whole response that way; the mid-short one only reaches back within a 128-sample
 * period, and Convolver4Way adds what earlier periods contribute. The head writes the output and
 * the 128-sample level adds to it, so the head must run first.
 */
#include "convolution/ShortMasters.h"

#include "convolution/Kernels.h"
#include "convolution/MasterCommon.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestrovan::convolution {

namespace {

// Taps [first, first + count) of a response, zero past its end, into a zeroed buffer.
AlignedFloatsPtr tapsFrom(const float* response, std::size_t length, std::size_t first,
                          std::size_t count, std::size_t at = 0)
{
    AlignedFloatsPtr buffer = makeAlignedFloats(at + count, 64);
    std::memset(buffer.get(), 0, (at + count) * sizeof(float));
    // The test also keeps length - first from wrapping. With 100 taps, first 96 and count 64, four
    // taps are copied and 60 zeros follow.
    if (first < length)
        std::memcpy(buffer.get() + at, response + first, std::min(count, length - first) * sizeof(float));
    return buffer;
}

void addInto(float* out, const float* in, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] += in[i];
}

// The own-block frame: 32 zeros, then taps 0..31.
void ownBlockFrame(const fourier::RealOdd32& transform, float* spectrum, const float* response,
                   std::size_t length)
{
    // With 32 zeros in front, output 32 + t of the 64-point product is the sum of x[s] * h[t - s]
    // for s <= t. Wrapped terms end at index 94 - 64 = 30, so the upper half is exact.
    const AlignedFloatsPtr frame = tapsFrom(response, length, 0, 32, 32);
    transform.forwardFull(spectrum, frame.get());
}

} // namespace

// ---- Level32 ----

Level32::Level32(const float* left, const float* right, std::size_t length)
{
    const float* responses[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        // The sawtooth reads 32 taps whatever the response's length, hence the padded copy.
        const AlignedFloatsPtr head = tapsFrom(responses[c], length, 0, kBlock);
        m_sawtooth[c] = std::make_unique<SawtoothDirectConvolver>(kBlock, head.get());
    }
    m_transform = std::make_unique<fourier::RealOdd32>();
    m_accumulators = makeAlignedFloats(2 * kSpectrum, 64);
    for (int c = 0; c < 2; ++c) {
        m_staging[c] = makeAlignedFloats(kBlock, 64);
        m_tail[c] = makeAlignedFloats(kBlock, 64);
    }
    reset();
}

void Level32::reset()
{
    for (int c = 0; c < 2; ++c) {
        m_sawtooth[c]->reset();
        std::memset(m_staging[c].get(), 0, kBlock * sizeof(float));
        std::memset(m_tail[c].get(), 0, kBlock * sizeof(float));
    }
    // The first block uses the accumulators before accumulate() has run, so they must start as
    // silence.
    std::memset(m_accumulators.get(), 0, 2 * kSpectrum * sizeof(float));
    m_fill = 0;
}

template <class Blocks>
void Level32::run(Blocks& blocks, float* outLeft, float* outRight, const float* inLeft,
                  const float* inRight, std::size_t frames)
{
    // At a block's start the accumulators hold the spectrum of what earlier blocks add to it. 50
    // frames from fill 0 make one whole block and open another with 18; the next 50 complete it
    // with 14, run a whole block and open one with 4. The sawtooth's position equals m_fill
    // throughout: whole blocks bypass it while it stands at 0.
    float* out[2] = {outLeft, outRight};
    const float* in[2] = {inLeft, inRight};
    while (frames) {
        std::size_t n;
        if (m_fill > 0) {
            // Completing an open block: its earlier frames are out already.
            n = std::min(frames, kBlock - m_fill);
            for (int c = 0; c < 2; ++c) {
                float* staged = m_staging[c].get() + m_fill;
                std::memcpy(staged, in[c], n * sizeof(float));
                m_sawtooth[c]->process(out[c], staged, n);
                addInto(out[c], m_tail[c].get() + m_fill, n);
            }
            m_fill += n;
            if (m_fill == kBlock) {
                // The block's spectrum is stored only now that all 32 samples are staged; until
                // then the sawtooth alone accounts for them.
                for (int c = 0; c < 2; ++c)
                    m_transform->forwardHalf(blocks.slot(c), m_staging[c].get());
                blocks.accumulate();
                m_fill = 0;
            }
        } else if (frames >= kBlock) {
            n = kBlock;
            for (int c = 0; c < 2; ++c) {
                std::memcpy(m_staging[c].get(), in[c], kBlock * sizeof(float));
                float* slot = blocks.slot(c);
                m_transform->forwardHalf(slot, m_staging[c].get());
                // Adding the own-block product to the earlier blocks' sum lets one inverse
                // transform yield the finished output. The accumulator is then spent, and
                // accumulate() has to set it anew.
                complexMultiplyAccumulate(accumulator(c), slot, blocks.own(c), kSpectrum, 1);
                m_transform->inverseHalf(out[c], accumulator(c));
            }
            blocks.accumulate();
        } else {
            n = frames;
            for (int c = 0; c < 2; ++c) {
                // The earlier blocks' share is fixed once a block opens, so it is inverted once
                // for all 32 samples, and later calls read it from m_tail at m_fill.
                m_transform->inverseHalf(m_tail[c].get(), accumulator(c));
                std::memcpy(m_staging[c].get(), in[c], n * sizeof(float));
                m_sawtooth[c]->process(out[c], m_staging[c].get(), n);
                addInto(out[c], m_tail[c].get(), n);
            }
            m_fill = n;
        }
        for (int c = 0; c < 2; ++c) {
            out[c] += n;
            in[c] += n;
        }
        frames -= n;
    }
}

// ---- ConvolverMasterShort ----

ConvolverMasterShort::ConvolverMasterShort(const float* left, const float* right, std::size_t length,
                                           std::size_t maxBlock)
    : m_level(left, right, length), m_maxBlock(maxBlock)
{
    m_container.reset(newKaratsubaConvolver(left, right, length, Level32::kBlock, false, true));
    m_own = makeAlignedFloats(2 * Level32::kSpectrum, 64);
    ownBlockFrame(m_level.transform(), m_own.get(), left, length);
    ownBlockFrame(m_level.transform(), m_own.get() + Level32::kSpectrum, right, length);
    m_partitions = m_container->partitionCount();
    m_stride = m_container->stride();
    m_ring[0] = m_container->ringBase();
    m_ring[1] = m_container->rightRingBase();
    reset();
}

void ConvolverMasterShort::reset()
{
    m_level.reset();
    m_counter = 0;
    m_firstLap = true;
}

void ConvolverMasterShort::accumulate()
{
    // Until the ring has gone round once, slots written before the last reset are not read.
    if (m_firstLap)
        m_container->currentLapSum(m_level.accumulator(0), m_counter);
    else
        m_container->fullSum(m_level.accumulator(0), m_counter);
    // The counter names the slot the next block will overwrite. With 5 partitions, the fifth block
    // after a reset ends the first lap, and the sixth goes into slot 0.
    if (++m_counter == m_partitions) {
        m_counter = 0;
        m_firstLap = false;
    }
}

void ConvolverMasterShort::process(float* outLeft, float* outRight, const float* inLeft,
                                   const float* inRight, std::size_t frames)
{
    // m_maxBlock must not be 0, or the loop would take empty pieces forever.
    inPieces(m_maxBlock, outLeft, outRight, inLeft, inRight, frames,
             [this](float* oL, float* oR, const float* iL, const float* iR, std::size_t n) {
                 m_level.run(*this, oL, oR, iL, iR, n);
             });
}

// ---- ConvolverMidShort01 ----

ConvolverMidShort01::ConvolverMidShort01(const float* left, const float* right, std::size_t length)
    : m_level(left, right, length)
{
    constexpr std::size_t S = Level32::kSpectrum;
    m_spectra = makeAlignedFloats(8 * S, 64);
    const float* responses[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        float* frames = m_spectra.get() + 4 * S * c;
        m_frames[c] = frames;
        // Frame d holds taps 32d to 32d + 63 and serves the input block d + 1 blocks back; d = 2
        // ends at tap 127, the farthest reach inside a period.
        for (std::size_t d = 0; d < 3; ++d) {
            const AlignedFloatsPtr frame = tapsFrom(responses[c], length, 32 * d, 64);
            m_level.transform().forwardFull(frames + (2 - d) * S, frame.get());
        }
        ownBlockFrame(m_level.transform(), frames + 3 * S, responses[c], length);
        m_history[c] = makeAlignedFloats(4 * S, 64);
        std::memset(m_history[c].get(), 0, 4 * S * sizeof(float));
    }
    reset();
}

void ConvolverMidShort01::reset()
{
    m_level.reset();
    // The right channel's period starts 64 frames late: its first two slots are silence.
    m_counter[0] = 0;
    m_counter[1] = 2;
    // These slots are summed before the right channel writes them. The left channel needs no
    // clearing: from counter 0 it reads only slots it has already filled.
    std::memset(m_history[1].get(), 0, 2 * Level32::kSpectrum * sizeof(float));
}

void ConvolverMidShort01::accumulate()
{
    constexpr std::size_t S = Level32::kSpectrum;
    for (int c = 0; c < 2; ++c) {
        const std::size_t k = m_counter[c];
        float* acc = m_level.accumulator(c);
        std::memset(acc, 0, S * sizeof(float));
        if (k == 3) {
            // Earlier periods are the 128-sample level's work.
            m_counter[c] = 0;
            continue;
        }
        // After block k this prepares block k + 1. For k = 1, slot 0 meets frame 1 and slot 1
        // meets frame 0; the frames' reversed order makes that a plain upward walk from frame slot
        // 2 - k.
        complexMultiplyAccumulate(acc, m_history[c].get(), m_frames[c] + (2 - k) * S, S, k + 1);
        m_counter[c] = k + 1;
    }
}

void ConvolverMidShort01::process(float* outLeft, float* outRight, const float* inLeft,
                                  const float* inRight, std::size_t frames)
{
    m_level.run(*this, outLeft, outRight, inLeft, inRight, frames);
}

// ---- Convolver4Way ----

Convolver4Way::Convolver4Way(const float* response, std::size_t length, fourier::RealOddGeneric& transform)
    : m_transform(transform)
{
    std::vector<std::uint64_t> plan;
    planPartitions(&m_partitions, &plan, length, kBlock, false, true, false);
    if (m_partitions == 0)
        m_partitions = 1;
    // At least one partition is needed, as M - 1 below would otherwise wrap.
    const std::size_t M = m_partitions;
    m_lowerFilter.reset(makeGenericFilter(M * kBlock, kBlock, plan.data(), 64));
    m_upperFilter.reset(makeGenericFilter(M * kBlock, kBlock, plan.data(), 64));
    if (!m_lowerFilter || !m_upperFilter)
        throw std::bad_alloc();
    m_history = makeAlignedFloats(2 * M * kBlock, 64);
    m_response = makeAlignedFloats(2 * M * kBlock, 64);
    m_scratch = makeAlignedFloats(2 * kBlock, 64);
    std::memset(m_history.get(), 0, 2 * M * kBlock * sizeof(float));
    std::memset(m_scratch.get(), 0, 2 * kBlock * sizeof(float));
    {
        const AlignedFloatsPtr padded = tapsFrom(response, length, 0, 2 * M * kBlock);
        // Partition i spans taps 128i to 128i + 255, overlapping its neighbour by half, since a
        // block of 128 inputs reaches 128 outputs over 255 different lags.
        for (std::size_t i = 0; i < M; ++i) {
            float* spectrum = m_scratch.get();
            m_transform.forward(spectrum, padded.get() + kBlock * i, 2 * kBlock);
            m_transform.normalize(spectrum);
            // Partition 0 ends up in the last slot, which is where push() and pull() point Y.
            const std::size_t slot = M - 1 - i;
            std::memcpy(lower(m_response.get()) + slot * kBlock, spectrum, kBlock * sizeof(float));
            std::memcpy(upper(m_response.get()) + slot * kBlock, spectrum + kBlock, kBlock * sizeof(float));
        }
    }
    reset();
}

void Convolver4Way::reset()
{
    m_counter = 0;
    m_firstLap = true;
}

void Convolver4Way::push(const float* input)
{
    // m_counter counts half steps: even means a push is due, odd a pull. With two partitions,
    // pushes happen at 0 and 2 and pulls at 1 and 3, so the calls must alternate strictly.
    const std::size_t s = m_counter / 2;
    float* scratch = m_scratch.get();
    m_transform.forward(scratch, input, kBlock);
    std::memcpy(lower(m_history.get()) + s * kBlock, scratch, kBlock * sizeof(float));
    std::memcpy(upper(m_history.get()) + s * kBlock, scratch + kBlock, kBlock * sizeof(float));
    // The spectrum must be in the history by now, because the sum goes over the lower half of
    // scratch. It stays there until pull() adds the upper half.
    float* X = lower(m_history.get());
    float* Y = lower(m_response.get()) + (m_partitions - 1) * kBlock;
    if (m_firstLap)
        m_lowerFilter->currentLapSum(scratch, X, Y, s);
    else
        m_lowerFilter->fullSum(scratch, X, Y, X, Y, s);
    ++m_counter;
}

void Convolver4Way::pull(float* output)
{
    // Reached only when the first block after a reset opens: there is no earlier input, and the
    // counter must stay at 0 for the push that follows.
    if (m_counter == 0) {
        std::memset(output, 0, kBlock * sizeof(float));
        return;
    }
    const std::size_t k = m_counter / 2;
    float* scratch = m_scratch.get();
    float* X = upper(m_history.get());
    float* Y = upper(m_response.get()) + (m_partitions - 1) * kBlock;
    if (m_firstLap)
        m_upperFilter->currentLapSum(scratch + kBlock, X, Y, k);
    else
        m_upperFilter->fullSum(scratch + kBlock, X, Y, X, Y, k);
    m_transform.inverseUpperHalf(output, scratch, kBlock);
    if (++m_counter == 2 * m_partitions) {
        m_counter = 0;
        m_firstLap = false;
    }
}

// ---- ConvolverMidShort2 ----

ConvolverMidShort2::ConvolverMidShort2(const float* response, std::size_t length,
                                       fourier::RealOddGeneric& transform, int phase)
    : m_convolver(response, length, transform), m_phase(phase)
{
    m_staging = makeAlignedFloats(Convolver4Way::kBlock, 64);
    m_output = makeAlignedFloats(Convolver4Way::kBlock, 64);
    std::memset(m_staging.get(), 0, Convolver4Way::kBlock * sizeof(float));
    std::memset(m_output.get(), 0, Convolver4Way::kBlock * sizeof(float));
    reset();
}

void ConvolverMidShort2::reset()
{
    constexpr std::size_t half = Convolver4Way::kBlock / 2;
    // Phase 1 acts as if 64 silent frames had gone by: half the block is staged as zeros, and the
    // unread half of the output is silent because no pull filled it. This must match the two
    // blocks by which the head advances the right channel. Phase 0 needs no clearing, as it pulls
    // before it reads.
    if (m_phase) {
        m_fill = half;
        std::memset(m_staging.get(), 0, half * sizeof(float));
        std::memset(m_output.get() + half, 0, half * sizeof(float));
    } else {
        m_fill = 0;
    }
    m_convolver.reset();
}

void ConvolverMidShort2::process(float* output, const float* input, std::size_t frames)
{
    constexpr std::size_t B = Convolver4Way::kBlock;
    float* staging = m_staging.get();
    float* block = m_output.get();
    while (frames) {
        std::size_t n;
        if (m_fill > 0) {
            n = std::min(frames, B - m_fill);
            std::memcpy(staging + m_fill, input, n * sizeof(float));
            addInto(output, block + m_fill, n);
            m_fill += n;
            if (m_fill == B) {
                m_convolver.push(staging);
                m_fill = 0;
            }
        } else if (frames >= B) {
            n = B;
            // The pull comes first: it delivers what earlier blocks add to this one, and only then
            // may this block enter the history. With 64-frame calls after a reset, the left
            // channel pulls while the right pushes, then the other way round, which evens out the
            // load.
            m_convolver.pull(block);
            addInto(output, block, B);
            m_convolver.push(input);
        } else {
            n = frames;
            m_convolver.pull(block);
            addInto(output, block, n);
            std::memcpy(staging, input, n * sizeof(float));
            m_fill = n;
        }
        output += n;
        input += n;
        frames -= n;
    }
}

// ---- ConvolverMasterMidShort ----

ConvolverMasterMidShort::ConvolverMasterMidShort(const float* left, const float* right,
                                                 std::size_t length, std::size_t maxBlock)
    : m_transform(std::make_unique<fourier::RealOddGeneric>(2 * Convolver4Way::kBlock, 64)),
      m_head(std::make_unique<ConvolverMidShort01>(left, right, length)), m_maxBlock(maxBlock)
{
    m_level128[0] = std::make_unique<ConvolverMidShort2>(left, length, *m_transform, 0);
    m_level128[1] = std::make_unique<ConvolverMidShort2>(right, length, *m_transform, 1);
}

void ConvolverMasterMidShort::reset()
{
    // Head and 128-sample levels must restart together, since they split the taps at the same
    // period boundaries.
    m_head->reset();
    m_level128[0]->reset();
    m_level128[1]->reset();
}

void ConvolverMasterMidShort::process(float* outLeft, float* outRight, const float* inLeft,
                                      const float* inRight, std::size_t frames)
{
    inPieces(m_maxBlock, outLeft, outRight, inLeft, inRight, frames,
             [this](float* oL, float* oR, const float* iL, const float* iR, std::size_t n) {
                 // The 128-sample levels read the input after the head has written the output, so
                 // the output buffers must not overlap the inputs.
                 m_head->process(oL, oR, iL, iR, n);
                 m_level128[0]->process(oL, iL, n);
                 m_level128[1]->process(oR, iR, n);
             });
}

} // namespace kestrovan::convolution
