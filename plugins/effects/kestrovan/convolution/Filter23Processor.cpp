/*
 * Convolves 32-sample blocks with the early taps of a long response, always keeping the earlier
 * blocks' share of the next output ready in one accumulator spectrum. A block runs either through
 * processBlock, or through pullBlock at its start and pushBlock once its samples are complete.
 * Both ways store the input spectrum, let step() rebuild the accumulator and then advance the
 * counter that selects history slots and partial products, so blocks must come strictly in order.
 * The variable-decay class hooks into the same path through runStep and beforeOutput.
 */
#include "convolution/Filter23Processor.h"

#include "convolution/Kernels.h"
#include "convolution/WorkCounter.h"

#include <algorithm>
#include <cstring>

namespace kestrovan::convolution {

namespace {
constexpr std::size_t kAlign = 64;
constexpr std::size_t S = Filter23Processor::kSpectrum;
constexpr std::size_t G = Filter2_3::kGroup;
const std::uint64_t kDirect[] = {kPlanDirect};

// RAII switch: products count only inside the head's steps.
struct [[maybe_unused]] CountingProducts {
#ifdef KESTROVAN_COUNT_WORK
    CountingProducts() { work::g_headProducts = true; }
    ~CountingProducts() { work::g_headProducts = false; }
#else
    CountingProducts() {}
#endif
};
} // namespace

Filter2_3::Filter2_3()
    : m_a(makeGenericFilter(G * S, S, kDirect, kAlign)), m_b(makeGenericFilter(G * S, S, kDirect, kAlign)),
      m_scratch(makeAlignedFloats(80 * S, kAlign))
{
    std::memset(m_scratch.get(), 0, 80 * S * sizeof(float));
}

// Only the partial products are cleared. The D differences in the lower slots are built once, by
// the processor's constructor, and must survive a reset.
void Filter2_3::zeroPartials() { std::memset(partial(0, 0), 0, 48 * S * sizeof(float)); }

Filter23Processor::Filter23Processor(const float* response, std::size_t length,
                                     const fourier::RealOdd32& transform, int phase)
    : m_transform(transform), m_accumulator(makeAlignedFloats(S, kAlign)), m_own(makeAlignedFloats(S, kAlign)),
      m_frames(makeAlignedFloats(kFrames * S, kAlign)), m_history(makeAlignedFloats(2 * kHalf * S, kAlign)), m_phase(phase)
{
    m_frame0 = m_frames.get() + (kFrames - 1) * S;
    // Taps 32i..32i+63 for frame i, 32 zeros then taps 0..31 for the own block.
    const std::size_t span = kFrames * kBlock + kBlock;
    // Both uses share one buffer of 1600 floats: the own block reads floats 0..63, and frame 47
    // reads 1536..1599, the last ones.
    AlignedFloatsPtr taps = makeAlignedFloats(kBlock + span, kAlign);
    std::memset(taps.get(), 0, (kBlock + span) * sizeof(float));
    std::memcpy(taps.get() + kBlock, response, std::min(length, span) * sizeof(float));
    transform.forwardFull(m_own.get(), taps.get());
    for (std::size_t i = 0; i < kFrames; ++i)
        transform.forwardFull(frame(i), taps.get() + kBlock + kBlock * i);
    for (std::size_t m = 0; m < G; ++m)
        blockDifference(m_engine.dLast() - m * S, nullptr, frame(m), frame(m + G), S);
    std::memset(m_history.get(), 0, 2 * kHalf * S * sizeof(float));
    reset();
}

void Filter23Processor::reset()
{
    std::memset(m_accumulator.get(), 0, S * sizeof(float));
    // Phase 0 clears neither history nor partials, because its first half-cycle reads only what it
    // has already written.
    if (m_phase == 0) {
        m_c = 0;
    } else {
        // Starting mid-cycle: the slots and partial products it reads but never wrote.
        m_c = G;
        std::memset(m_history.get(), 0, G * S * sizeof(float));
        m_engine.zeroPartials();
    }
    m_firstLap = true;
}

void Filter23Processor::store(const float* block)
{
    KESTROVAN_COUNT(transforms, 1);
    m_transform.forwardHalf(current() + cPrime() * S, block);
}

void Filter23Processor::step(float* prior)
{
    [[maybe_unused]] CountingProducts counting;
    const std::size_t c = cPrime();
    float* X = current();
    float* acc = m_accumulator.get();
    Filter2_3& k = m_engine;
    if (c >= G) {
        // E times D yields the wanted cross terms minus two unwanted products, which P0 (kept from
        // step a) and P1 (formed here) add back. For c' = 17, a is 1: P1 takes 16 products and the
        // E sum 2.
        const std::size_t a = c - G;
        k.b().fullSum(k.partial(a, 1), X + G * S, frame(G), X, frame(0), a);
        blockDifference(k.e(a), nullptr, X + (G + a) * S, X + a * S, S);
        k.a().currentLapSum(acc, k.e(0), k.dLast(), a);
        addTwo(acc, k.partial(a, 0), S);
    } else if (m_firstLap) {
        k.b().currentLapSum(k.partial(c, 0), X, frame(0), c);
        std::memcpy(acc, k.partial(c, 0), S * sizeof(float));
    } else {
        // Here P1 dates from step c'+16 of the half-cycle before, and the E slots above c' are
        // still that half's. The products number 16 for the full sum, c'+1 for P0 and 15-c' for
        // P2, 32 in all.
        float* Y = other();
        float* older = prior ? prior : acc;
        k.a().fullSum(older, Y, frame(2 * G), k.e(0), k.dLast(), c);
        k.b().currentLapSum(k.partial(c, 0), X, frame(0), c);
        k.b().previousLapSum(k.partial(c, 2), Y + G * S, frame(G), c);
        if (prior) {
            // P1 and P2 belong to the previous half-cycle, P0 to this one.
            addTwo(prior, k.partial(c, 1), S);
            std::memcpy(acc, k.partial(c, 0), S * sizeof(float));
        } else {
            addThree(acc, k.partial(c, 0), S);
        }
    }
}

void Filter23Processor::advance()
{
    if (++m_c == kHalf)
        m_firstLap = false;
    if (m_c == 2 * kHalf)
        m_c = 0;
}

void Filter23Processor::pushBlock(const float* staged)
{
    store(staged);
    runStep();
    advance();
}

// The stored spectrum times the own taps completes the output. That product does not leak into the
// next block, because runStep overwrites the accumulator afterwards.
void Filter23Processor::processBlock(float* out, const float* in)
{
    store(in);
    float* slot = current() + cPrime() * S;
    {
        [[maybe_unused]] CountingProducts counting;
        beforeOutput(cPrime());
        complexMultiplyAccumulate(m_accumulator.get(), slot, m_own.get(), S, 1);
    }
    KESTROVAN_COUNT(transforms, 1);
    m_transform.inverseHalf(out, m_accumulator.get());
    runStep();
    advance();
}

// The counter stays put, as the later pushBlock of the same block advances it. Call this once per
// block: beforeOutput may change the accumulator in place.
void Filter23Processor::pullBlock(float* out)
{
    beforeOutput(cPrime());
    KESTROVAN_COUNT(transforms, 1);
    m_transform.inverseHalf(out, m_accumulator.get());
}

// ---- Filter23ProcessorVardecay ----

Filter23ProcessorVardecay::Filter23ProcessorVardecay(const float* response, std::size_t length,
                                                     const fourier::RealOdd32& transform, int phase)
    : Filter23Processor(response, length, transform, phase), m_previousHalf(makeAlignedFloats(S, kAlign))
{
    // During base construction the virtual call reaches only the base reset, so the kept half must
    // be cleared here.
    reset();
}

void Filter23ProcessorVardecay::reset()
{
    Filter23Processor::reset();
    if (m_previousHalf)
        std::memset(m_previousHalf.get(), 0, S * sizeof(float));
    m_nextGain = 0.0f;
    m_gainInForce = 0.0f;
}

void Filter23ProcessorVardecay::runStep()
{
    step(!firstLap() && cPrime() < G ? m_previousHalf.get() : nullptr);
}

// The half-cycle starting at c' = 0 is a new gain period: what the accumulator holds then
// stems from the previous one, as do the kept terms used up to c' = 16.
void Filter23ProcessorVardecay::beforeOutput(std::size_t c)
{
    float* acc = accumulatorData();
    if (c == 0) {
        // A gain set after this point waits for the next period, 32 blocks later.
        m_gainInForce = m_nextGain;
        scale(acc, nullptr, S, m_gainInForce);
    } else if (c <= G && !firstLap()) {
        // The kept terms come from step c-1, so steps 0..15 serve blocks 1..16, which is why G
        // itself is included.
        scaledAdd(acc, m_previousHalf.get(), S, m_gainInForce);
    }
}

} // namespace kestrovan::convolution
