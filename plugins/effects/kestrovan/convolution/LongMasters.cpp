/*
 * Runs a long stereo convolution by splitting each channel's response into a head, a tail and,
 * when buffered, further tail stages for the far taps. Two parsers turn calls of arbitrary length
 * into fixed blocks: the head parser answers at once, using direct convolution for partly filled
 * blocks, while the tail parser adds output its processor has prepared earlier. The master builds
 * shared tables, processors and parsers in that order, and on each call runs both heads before the
 * tails and stages, which work on the same output.
 */
#include "convolution/LongMasters.h"

#include "convolution/WorkCounter.h"

#include <algorithm>
#include <cstring>

namespace kestrovan::convolution {

namespace {
constexpr std::size_t kAlign = 64;

void addInto(float* out, const float* in, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] += in[i];
}

// Taps 0..31 of a response, zero past its end.
AlignedFloatsPtr firstTaps(const float* response, std::size_t length)
{
    AlignedFloatsPtr taps = makeAlignedFloats(32, kAlign);
    std::memset(taps.get(), 0, 32 * sizeof(float));
    std::memcpy(taps.get(), response, std::min<std::size_t>(length, 32) * sizeof(float));
    return taps;
}

} // namespace

// ---- BlockParser01 ----

BlockParser01::BlockParser01(const float* response, std::size_t length, BlockProcessor& processor)
    : m_processor(processor), m_output(makeAlignedFloats(kBlock, kAlign)),
      m_staging(makeAlignedFloats(kBlock, kAlign))
{
    const AlignedFloatsPtr taps = firstTaps(response, length);
    m_sawtooth = std::make_unique<SawtoothDirectConvolver>(kBlock, taps.get());
    std::memset(m_output.get(), 0, kBlock * sizeof(float));
    std::memset(m_staging.get(), 0, kBlock * sizeof(float));
}

// m_output needs no clearing: with m_fill at 0, process goes through pullBlock before it next
// reads that buffer.
void BlockParser01::reset()
{
    m_processor.reset();
    m_sawtooth->reset();
    m_fill = 0;
}

// The output of a partial block is the direct convolution of its own samples plus the share pulled
// from the processor when the block was opened. With a kBlock of 32, m_fill = 20 and 50 frames, it
// finishes the open block with 12, sends 32 through processBlock, then opens a new block with the
// last 6.
void BlockParser01::process(float* out, const float* in, std::size_t frames)
{
    float* staging = m_staging.get();
    while (frames) {
        std::size_t n;
        if (m_fill > 0) {
            n = std::min(frames, kBlock - m_fill);
            std::memcpy(staging + m_fill, in, n * sizeof(float));
            m_sawtooth->process(out, staging + m_fill, n);
            addInto(out, m_output.get() + m_fill, n);
            m_fill += n;
            if (m_fill == kBlock) {
                // The block's output has already been delivered piece by piece, so the processor
                // only takes in the finished input.
                m_processor.pushBlock(staging);
                m_fill = 0;
            }
        } else if (frames >= kBlock) {
            // Whole blocks take their own product in the spectrum; the sawtooth is skipped.
            n = kBlock;
            std::memcpy(staging, in, kBlock * sizeof(float));
            m_processor.processBlock(out, staging);
        } else {
            n = frames;
            m_processor.pullBlock(m_output.get());
            std::memcpy(staging, in, n * sizeof(float));
            m_sawtooth->process(out, staging, n);
            addInto(out, m_output.get(), n);
            m_fill = n;
        }
        out += n;
        in += n;
        frames -= n;
    }
}

// ---- BlockParser2 ----

BlockParser2::BlockParser2(Kar16Processor& processor) : m_processor(processor)
{
    m_processor.currentBlocks(&m_outWindow, &m_inWindow);
}

void BlockParser2::reset()
{
    m_fill = 0;
    m_processor.reset();
    // The window pointers belong to the processor and are fetched again after its reset, as the
    // old ones may no longer be its current blocks.
    m_processor.currentBlocks(&m_outWindow, &m_inWindow);
}

// Output is read from a window obtained before the current input block is complete, so the tail
// can depend only on earlier blocks. When a block fills, processBlock replaces both window
// pointers.
void BlockParser2::process(float* out, const float* in, std::size_t frames)
{
    while (frames) {
        const std::size_t n = std::min(frames, kBlock - m_fill);
        std::memcpy(m_inWindow + m_fill, in, n * sizeof(float));
        addInto(out, m_outWindow + m_fill, n);
        m_fill += n;
        if (m_fill == kBlock) {
            m_processor.processBlock(&m_outWindow, &m_inWindow);
            m_fill = 0;
        }
        out += n;
        in += n;
        frames -= n;
    }
}

// ---- ConvolverMasterLong ----

PaddedResponse::PaddedResponse(const float* response, std::size_t length, std::size_t minLength)
    : data(response), size(length)
{
    // A long enough response is used in place, so the caller's buffer must outlive this object; a
    // shorter one is copied and zero-padded. An empty response may be null, as the copy is
    // skipped.
    if (length < minLength) {
        copy = makeAlignedFloats(minLength, kAlign);
        std::memset(copy.get(), 0, minLength * sizeof(float));
        if (length)
            std::memcpy(copy.get(), response, length * sizeof(float));
        data = copy.get();
        size = minLength;
    }
}

LongMasterShared::LongMasterShared()
    : twiddles(256, kAlign), twist(2048, 8, kAlign), dft64(fourier::newFourierTransform(64, kAlign))
{
}

ConvolverMasterLong::ConvolverMasterLong(const float* left, const float* right, std::size_t length,
                                         std::size_t, bool buffered)
    : m_buffered(buffered)
{
    const PaddedResponse responses[2] = {{left, length, kMinLength}, {right, length, kMinLength}};
    m_shared = std::make_unique<LongMasterShared>();
    for (int c = 0; c < 2; ++c)
        m_headProcessor[c] = std::make_unique<Filter23Processor>(responses[c].data, responses[c].size,
                                                                 m_shared->transform, c);
    for (int c = 0; c < 2; ++c)
        m_headParser[c] = std::make_unique<BlockParser01>(responses[c].data, responses[c].size,
                                                          *m_headProcessor[c]);
    // Past kTailStart the partitions grow: far fewer products per sample and no Karatsuba
    // sums kept for the far taps.
    const std::size_t karatsubaEnd = buffered ? std::min(responses[0].size, kTailStart) : responses[0].size;
    for (int c = 0; c < 2; ++c)
        m_tailProcessor[c] = std::make_unique<Kar16Processor>(
            responses[c].data, karatsubaEnd, c == 1, &m_shared->twiddles, &m_shared->twist,
            m_shared->dft64.get(), false, buffered);
    if (karatsubaEnd < responses[0].size) {
        const std::vector<TailStageSpan> spans = planTailStages(karatsubaEnd, responses[0].size);
        for (std::size_t k = 0; k < spans.size(); ++k) {
            const TailStageSpan& s = spans[k];
            // One transform per stage serves both channels. It lives on the heap, so the reference
            // given to the stages survives growth of the vector. For the seams below, a block of
            // 4096 gives offsets 0 and 2048 at k = 0, and 1024 and 3072 at k = 1.
            m_stageTransforms.push_back(std::make_unique<fourier::RealOddGeneric>(2 * s.block, kAlign));
            // Seams of the stages and channels apart, so one block meets at most one forward
            // transform.
            for (int c = 0; c < 2; ++c)
                m_stages[c].push_back(std::make_unique<TailStage>(
                    responses[c].data, s.first, s.end, s.block,
                    (c * s.block / 2 + k * 1024) % s.block, *m_stageTransforms.back()));
        }
    }
    // Each tail parser asks its processor for the current windows on construction, so the
    // processors must exist by now.
    for (int c = 0; c < 2; ++c)
        m_tailParser[c] = std::make_unique<BlockParser2>(*m_tailProcessor[c]);
}

// The parsers reset the processors they drive, so only the stages need a call of their own.
void ConvolverMasterLong::reset()
{
    for (int c = 0; c < 2; ++c)
        m_headParser[c]->reset();
    for (int c = 0; c < 2; ++c)
        m_tailParser[c]->reset();
    for (auto& stages : m_stages)
        for (auto& stage : stages)
            stage->reset();
}

// The tail parser adds to what out already holds, so the heads go first. The input is read again
// after the heads have written, so the input and output buffers must not overlap.
void ConvolverMasterLong::process(float* outLeft, float* outRight, const float* inLeft,
                                  const float* inRight, std::size_t frames)
{
    float* out[2] = {outLeft, outRight};
    const float* in[2] = {inLeft, inRight};
    for (int c = 0; c < 2; ++c) {
        work::setChannel(c);
        m_headParser[c]->process(out[c], in[c], frames);
    }
    for (int c = 0; c < 2; ++c) {
        work::setChannel(c);
        m_tailParser[c]->process(out[c], in[c], frames);
        for (auto& stage : m_stages[c])
            stage->process(out[c], in[c], frames);
    }
}

} // namespace kestrovan::convolution
