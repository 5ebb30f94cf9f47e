/*
 * Convolves one channel with the response from tap 544 on, in cycles of 1024 samples that
 * Kar16Processor runs as 32 steps. Forward slices turn the collected input into 1024 complex bins
 * held in one pair of planes. Each way step then finishes the transform of its 64 bins, sums that
 * way's products over the partitions and writes the inverse back into the same planes, from which
 * the inverse slices make the output. All sixteen rows must therefore run in order, once per
 * cycle, between the forward and the inverse slices. The three convolvers differ in how a way step
 * sums its partitions, and each keeps its ring positions and first-lap flags between calls.
 */
#include "convolution/Karatsuba16Way.h"

#include "convolution/Kernels.h"
#include "convolution/WorkCounter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kestrovan::convolution {

namespace {
constexpr std::size_t kAlign = 64;
// A plane of 1024 bins is four quarters of 256, each cut into four sub-blocks of 64. Way 6 is
// quarter 1, step 2, so its bins start at 256 + 128 = 384.
constexpr std::size_t kQuarter = 256;
constexpr std::size_t kSub = 64;

void zero(float* p, std::size_t n) { std::memset(p, 0, n * sizeof(float)); }
} // namespace

// ---- GenericFilterContainer16 ----

GenericFilterContainer16::GenericFilterContainer16(std::size_t total, std::size_t perPartition,
                                                   const std::uint64_t* plan, std::size_t alignment)
{
    // One filter per way, because the three-way plans keep partial sums between calls; a filter
    // shared by two ways would mix their data.
    for (auto& f : m_filters) {
        f.reset(makeGenericFilter(total, perPartition, plan, alignment));
        if (!f)
            throw std::bad_alloc();
    }
}

// ---- KaratsubaConvolver16Way ----

KaratsubaConvolver16Way::KaratsubaConvolver16Way(const float* response, std::size_t length,
                                                 bool directOnly, const RadixFourTwiddles* twiddles,
                                                 const OddTwistTables* twist,
                                                 fourier::FourierTransformComplex* dft64,
                                                 bool vardecay, std::size_t headPartitions)
    : m_twiddles(twiddles), m_twist(twist), m_dft64(dft64)
{
    if (!twiddles || !twist || !dft64)
        throw std::bad_alloc();
    const std::size_t headTaps = headPartitions * kCycle;
    // A response that ends inside the head partitions still gets one tail tap, so the tail filters
    // have at least one partition to work on.
    const std::size_t tail = length > headTaps ? length - headTaps : 1;
    // Each way sees one sixteenth of the bins, so the plan counts in units of 16 taps and 64 units
    // make one 1024-tap partition. A tail of 10000 taps gives 625 units, which need at least 10
    // partitions.
    const std::size_t units = (tail + 15) / 16;
    std::vector<std::uint64_t> plan;
    planPartitions(&m_tailPartitions, &plan, units, 64, directOnly, true, vardecay);
    // The coefficient arrays hold head and tail partitions, the histories only tail ones. Without
    // a head both counts agree, which lets m_index serve as the history slot and wrap at
    // m_partitions.
    m_partitions = m_tailPartitions + headPartitions;
    m_container = std::make_unique<GenericFilterContainer16>(m_tailPartitions * kWayFloats, kWayFloats,
                                                             plan.data(), kAlign);
    m_planeRe = makeAlignedFloats(kCycle, kAlign);
    m_planeIm = makeAlignedFloats(kCycle, kAlign);
    m_wayRe = makeAlignedFloats(kSub, kAlign);
    m_wayIm = makeAlignedFloats(kSub, kAlign);
    m_accum = makeAlignedFloats(kWayFloats, kAlign);
    for (std::size_t w = 0; w < kWays; ++w) {
        m_coeffArray[w] = makeAlignedFloats(m_partitions * kWayFloats, kAlign);
        // Partitions are stored backwards from the last slot, the order in which the filters index
        // Y. With 3 partitions, partition 0 is in slot 2 and partition 2 in slot 0.
        m_coeffs[w] = m_coeffArray[w].get() + (m_partitions - 1) * kWayFloats;
        m_history[w] = makeAlignedFloats(m_tailPartitions * kWayFloats, kAlign);
    }
    zero(m_planeRe.get(), kCycle);
    zero(m_planeIm.get(), kCycle);
    setImpulse(response, length);
}

void KaratsubaConvolver16Way::setImpulse(const float* response, std::size_t length)
{
    // The plan may choose more partitions than the response fills; their slots stay zero and add
    // nothing to the sums.
    for (std::size_t w = 0; w < kWays; ++w)
        zero(m_coeffArray[w].get(), m_partitions * kWayFloats);
    for (std::size_t i = 0; i < m_partitions && kCycle * i < length; ++i) {
        const float* window = response + kCycle * i;
        AlignedFloatsPtr padded;
        // Windows overlap by half. With 3000 taps, window 0 is read in place, window 1 copies 1976
        // taps and gets 72 zeros, window 2 copies 952, and the loop stops before 3072.
        if (length < kCycle * (i + 2)) {
            // The last window runs past the response: zero-pad a copy.
            padded = makeAlignedFloats(2 * kCycle, 32);
            zero(padded.get(), 2 * kCycle);
            std::memcpy(padded.get(), window, (length - kCycle * i) * sizeof(float));
            window = padded.get();
        }
        // w[n] - i w[n + 1024] carries all 2048 window samples into one complex block.
        for (std::size_t s = 0; s < m_twist->slices(); ++s)
            m_twist->forwardPassConjugate(m_planeRe.get(), m_planeIm.get(), window, window + kCycle, s);
        // The ways must go in ascending order, since the first way of a quarter prepares the other
        // three. Using forwardWay here as well gives coefficients and input spectra the same bin
        // order and layout.
        for (std::size_t w = 0; w < kWays; ++w) {
            float* slot = m_coeffs[w] - i * kWayFloats;
            forwardWay(w, slot);
            // The 1024-point inverse is unnormalised.
            scale(slot, nullptr, kWayFloats, 1.0f / 1024.0f);
        }
    }
    // The planes served as scratch for the response. They must be silent again, because a
    // staggered processor starts with inverse slices, before any input has been transformed.
    zero(m_planeRe.get(), kCycle);
    zero(m_planeIm.get(), kCycle);
}

void KaratsubaConvolver16Way::reset()
{
    // The histories are not cleared: m_firstLap keeps their old slots out of the sums until each
    // has been overwritten.
    m_index = 0;
    m_firstLap = true;
    zero(m_planeRe.get(), kCycle);
    zero(m_planeIm.get(), kCycle);
}

void KaratsubaConvolver16Way::forwardStage(const float* input, std::size_t group)
{
    m_twist->forwardPassReal(m_planeRe.get(), m_planeIm.get(), input, group);
}

void KaratsubaConvolver16Way::inverseStage(float* output, std::size_t group)
{
    m_twist->inversePassReal(output, m_planeRe.get(), m_planeIm.get(), group);
}

// The quarter's radix-4 step of a 256-point transform, one sub-block per way; the four ways of
// a quarter run in step order, so every way's 64 values are final when its own step is done.
KESTROVAN_ALSO_AVX void KaratsubaConvolver16Way::forwardWay(std::size_t way, float* destination)
{
    float* re = m_planeRe.get() + kQuarter * (way / 4);
    float* im = m_planeIm.get() + kQuarter * (way / 4);
    const std::size_t step = way % 4;
    const float* ca = m_twiddles->a();
    const float* sa = ca + kSub;
    const float* cb = m_twiddles->b();
    const float* sb = cb + kSub;
    // Step 0 does the butterfly for the whole quarter in place but applies only its own twiddle.
    // Steps 1 and 2 apply theirs when they run, so running one of them before step 0 would
    // transform raw first-stage data.
    if (step == 0) {
        for (std::size_t j = 0; j < kSub; ++j) {
            const float a0r = re[j], a1r = re[kSub + j], a2r = re[2 * kSub + j], a3r = re[3 * kSub + j];
            const float a0i = im[j], a1i = im[kSub + j], a2i = im[2 * kSub + j], a3i = im[3 * kSub + j];
            // (a0 + i a1 - a2 - i a3) V^-j
            const float xr = a0r - a1i - a2r + a3i, xi = a0i + a1r - a2i - a3r;
            re[j] = xr * ca[j] + xi * sa[j];
            im[j] = xi * ca[j] - xr * sa[j];
            re[kSub + j] = a0r + a1i - a2r - a3i;
            im[kSub + j] = a0i - a1r - a2i + a3r;
            re[2 * kSub + j] = a0r - a1r + a2r - a3r;
            im[2 * kSub + j] = a0i - a1i + a2i - a3i;
            re[3 * kSub + j] = a0r + a1r + a2r + a3r;
            im[3 * kSub + j] = a0i + a1i + a2i + a3i;
        }
    } else if (step < 3) {
        // Step 1 turns by V^j and step 2 by V^2j. Step 3 is the plain sum of the four inputs and
        // needs no twiddle.
        const float* c = step == 1 ? ca : cb;
        const float* s = step == 1 ? sa : sb;
        float* r = re + step * kSub;
        float* m = im + step * kSub;
        for (std::size_t j = 0; j < kSub; ++j) {
            const float xr = r[j], xi = m[j];
            r[j] = xr * c[j] - xi * s[j];
            m[j] = xr * s[j] + xi * c[j];
        }
    }
    float* wr = m_wayRe.get();
    float* wi = m_wayIm.get();
    m_dft64->forward(wr, wi, re + step * kSub, im + step * kSub, false);
    // Packs the bins as four real parts, then four imaginary parts. Bin 5 (g = 1, t = 1) goes to
    // floats 9 and 13.
    for (std::size_t g = 0; g < kSub / 4; ++g)
        for (std::size_t t = 0; t < 4; ++t) {
            destination[8 * g + t] = wr[4 * g + t];
            destination[8 * g + 4 + t] = wi[4 * g + t];
        }
}

// Undoes forwardWay in the same planes. Steps 0 to 2 write only sub-blocks whose forward step is
// already done, so a way's inverse can run before the next way's forward; only step 3, the last,
// touches all four.
KESTROVAN_ALSO_AVX void KaratsubaConvolver16Way::inverseWay(std::size_t way, const float* source)
{
    float* re = m_planeRe.get() + kQuarter * (way / 4);
    float* im = m_planeIm.get() + kQuarter * (way / 4);
    const std::size_t step = way % 4;
    float* wr = m_wayRe.get();
    float* wi = m_wayIm.get();
    for (std::size_t g = 0; g < kSub / 4; ++g)
        for (std::size_t t = 0; t < 4; ++t) {
            wr[4 * g + t] = source[8 * g + t];
            wi[4 * g + t] = source[8 * g + 4 + t];
        }
    m_dft64->inverse(re + step * kSub, im + step * kSub, wr, wi, false);
    const float* ca = m_twiddles->a();
    const float* sa = ca + kSub;
    const float* cb = m_twiddles->b();
    const float* sb = cb + kSub;
    float* r0 = re;
    float* i0 = im;
    float* r1 = re + kSub;
    float* i1 = im + kSub;
    float* r2 = re + 2 * kSub;
    float* i2 = im + 2 * kSub;
    float* r3 = re + 3 * kSub;
    float* i3 = im + 3 * kSub;
    for (std::size_t j = 0; j < kSub; ++j) {
        switch (step) {
        case 0: { // times V^j
            const float xr = r0[j], xi = i0[j];
            r0[j] = xr * ca[j] - xi * sa[j];
            i0[j] = xr * sa[j] + xi * ca[j];
            break;
        }
        case 1: { // t = x1 V^-j; x0 <- x0 + t, x1 <- t - x0
            const float tr = r1[j] * ca[j] + i1[j] * sa[j];
            const float ti = i1[j] * ca[j] - r1[j] * sa[j];
            const float xr = r0[j], xi = i0[j];
            r0[j] = xr + tr;
            i0[j] = xi + ti;
            r1[j] = tr - xr;
            i1[j] = ti - xi;
            break;
        }
        case 2: { // times V^-2j
            const float xr = r2[j], xi = i2[j];
            r2[j] = xr * cb[j] + xi * sb[j];
            i2[j] = xi * cb[j] - xr * sb[j];
            break;
        }
        // After step 1, sub-block 0 holds the sum and sub-block 1 the difference of the first two
        // outputs, so this completes the radix-4 inverse. It is unnormalised: for a0 = 1 and the
        // rest 0 at j = 0, s0 = 2, s1 = 0, s2 = s3 = 1, which gives 4, 0, 0, 0.
        default: {
            const float s0r = r0[j], s0i = i0[j], s1r = r1[j], s1i = i1[j];
            const float s2r = r2[j], s2i = i2[j], s3r = r3[j], s3i = i3[j];
            const float dr = s3r - s2r, di = s3i - s2i;
            r0[j] = s0r + s2r + s3r;
            i0[j] = s0i + s2i + s3i;
            r2[j] = s2r + s3r - s0r;
            i2[j] = s2i + s3i - s0i;
            r1[j] = dr - s1i; // + i S1
            i1[j] = di + s1r;
            r3[j] = dr + s1i; // - i S1
            i3[j] = di - s1r;
            break;
        }
        }
    }
}

void KaratsubaConvolver16Way::advanceIndex()
{
    // The flag changes only at the wrap, so a lap uses one kind of sum from its first slot to its
    // last, as the filters require.
    if (++m_index == m_partitions) {
        m_index = 0;
        m_firstLap = false;
    }
}

void KaratsubaConvolver16Way::processWay(std::size_t row)
{
    KESTROVAN_COUNT(waySteps, 1);
    float* slots = history(row);
    forwardWay(row, slots + m_index * kWayFloats);
    // In the first lap the slots after m_index hold nothing from this run. Later they hold the
    // previous lap: with 3 partitions at slot 1, slots 1 and 0 meet partitions 0 and 1, and slot 2
    // meets partition 2.
    if (m_firstLap)
        wayFilter(row)->currentLapSum(accum(), slots, coefficients(row), m_index);
    else
        wayFilter(row)->fullSum(accum(), slots, coefficients(row), slots, coefficients(row), m_index);
    inverseWay(row, accum());
    // All ways share one slot number per cycle, so it moves only after the last row.
    if (row == kWays - 1)
        advanceIndex();
}

// ---- KaratsubaConvolver16WayBuffered ----

namespace {
const std::uint64_t kDirectPlan[] = {kPlanDirect};
}

KaratsubaConvolver16WayBuffered::KaratsubaConvolver16WayBuffered(
    const float* response, std::size_t length, bool directOnly, const RadixFourTwiddles* twiddles,
    const OddTwistTables* twist, fourier::FourierTransformComplex* dft64)
    : KaratsubaConvolver16Way(response, length, directOnly, twiddles, twist, dft64, false, kHead),
      m_headContainer(kHead * kWayFloats, kWayFloats, kDirectPlan, kAlign)
{
    for (auto& ring : m_headRing)
        ring = makeAlignedFloats(kHead * kWayFloats, kAlign);
    for (auto& result : m_tailResult)
        result = makeAlignedFloats(kWays * kWayFloats, kAlign);
    // Needed before first use: the member initialisers leave the m_tailFirstLap flags false, and
    // reset sets them to true.
    reset();
}

void KaratsubaConvolver16WayBuffered::reset()
{
    KaratsubaConvolver16Way::reset();
    // Unlike the histories, the rings must be cleared: in the first cycles the tail steps copy
    // slots that no head step has written yet.
    for (auto& ring : m_headRing)
        zero(ring.get(), kHead * kWayFloats);
    // Head steps add these results from the first cycle on, before the tail steps have stored any.
    for (auto& result : m_tailResult)
        zero(result.get(), kWays * kWayFloats);
    m_tailIndex.fill(0);
    m_tailFirstLap.fill(true);
    m_headFirstLap = true;
    m_cycleMod4 = 0;
}

void KaratsubaConvolver16WayBuffered::processWay(std::size_t row)
{
    KESTROVAN_COUNT(waySteps, 1);
    // Rotating the rows keeps a quarter's ways in step order and puts each way's head step
    // before its tail steps in the cycle that runs them.
    const std::size_t e = (row + kHead * m_cycleMod4) % kWays;
    float* ring = m_headRing[e].get();
    forwardWay(e, ring + m_cycleMod4 * kWayFloats);
    GenericFilter* head = m_headContainer.filter(e);
    if (m_headFirstLap)
        head->currentLapSum(accum(), ring, coefficients(e), m_cycleMod4);
    else
        head->fullSum(accum(), ring, coefficients(e), ring, coefficients(e), m_cycleMod4);
    // The tail sum for this cycle was stored earlier. It must be read before the tail step of the
    // same way reuses the buffer, which happens in the last of that way's four rows.
    const float* ahead = m_tailResult[m_cycleMod4].get() + e * kWayFloats;
    for (std::size_t i = 0; i < kWayFloats; ++i)
        accum()[i] += ahead[i];
    inverseWay(e, accum());

    // Tail step: way m takes the spectra of the last four cycles, oldest first, and stores
    // the sums of partitions 4 and later for the next four cycles.
    const std::size_t m = kHead * m_cycleMod4 + (row >> 2);
    // In cycle 1, rows 4 to 7 serve way 5 with r = 2, 3, 0, 1. Slot 1 is this cycle's own
    // spectrum, written by the head step at row 1, and so comes last.
    const std::size_t r = (m_cycleMod4 + row + 1) % kHead;
    float* slots = history(m);
    std::memcpy(slots + m_tailIndex[m] * kWayFloats, m_headRing[m].get() + r * kWayFloats,
                kWayFloats * sizeof(float));
    // The ring slot number also names the cycle that will read the result. The oldest spectrum is
    // three cycles old and its sum is read in the next cycle, a distance of four, which matches
    // partition 4.
    float* out = m_tailResult[r].get() + m * kWayFloats;
    // Coefficients run backwards, so stepping back four slots makes partition 4 the tail filter's
    // first.
    const float* coeffs = coefficients(m) - kHead * kWayFloats;
    if (m_tailFirstLap[m])
        wayFilter(m)->currentLapSum(out, slots, coeffs, m_tailIndex[m]);
    else
        wayFilter(m)->fullSum(out, slots, coeffs, slots, coeffs, m_tailIndex[m]);
    // Each way counts its own laps, since it takes four steps in one cycle and then rests for
    // three. With 6 tail partitions it wraps in the middle of its second visit, while other ways
    // are still in their first lap.
    if (++m_tailIndex[m] == tailPartitions()) {
        m_tailIndex[m] = 0;
        m_tailFirstLap[m] = false;
    }
    if (row == kWays - 1 && ++m_cycleMod4 == kHead) {
        m_cycleMod4 = 0;
        m_headFirstLap = false;
    }
}

// ---- KaratsubaConvolver16WayVardecay ----

KaratsubaConvolver16WayVardecay::KaratsubaConvolver16WayVardecay(
    const float* response, std::size_t length, bool directOnly, const RadixFourTwiddles* twiddles,
    const OddTwistTables* twist, fourier::FourierTransformComplex* dft64)
    : KaratsubaConvolver16Way(response, length, directOnly, twiddles, twist, dft64, true, 0),
      m_olderSum(makeAlignedFloats(kWayFloats, kAlign))
{
}

void KaratsubaConvolver16WayVardecay::reset()
{
    KaratsubaConvolver16Way::reset();
    // With both gains at 0 the previous lap's sum adds nothing until setDecayGain has been called.
    m_previousGain = 0.0f;
    m_currentGain = 0.0f;
}

void KaratsubaConvolver16WayVardecay::processWay(std::size_t row)
{
    KESTROVAN_COUNT(waySteps, 1);
    float* slots = history(row);
    forwardWay(row, slots + m_index * kWayFloats);
    GenericFilter* filter = wayFilter(row);
    // fullSum would merge both laps into one result; the older part has to stay separate to be
    // scaled by its gain.
    filter->currentLapSum(accum(), slots, coefficients(row), m_index);
    if (!m_firstLap) {
        // Spectra of the previous lap were taken under the gains before the last
        // renormalisation; the lap's last slot belongs to the one before that.
        filter->previousLapSum(m_olderSum.get(), slots, coefficients(row), m_index);
        const float g = m_index == partitions() - 1 ? m_previousGain : m_currentGain;
        scaledAdd(accum(), m_olderSum.get(), kWayFloats, g);
    }
    inverseWay(row, accum());
    if (row == kWays - 1)
        advanceIndex();
}

// ---- Kar16Processor ----

Kar16Processor::Kar16Processor(const float* response, std::size_t length, bool staggered,
                               const RadixFourTwiddles* twiddles, const OddTwistTables* twist,
                               fourier::FourierTransformComplex* dft64, bool vardecay, bool buffered)
    : m_staggered(staggered)
{
    if (length <= kFirstTap)
        throw fourier::Fft_out_of_range_error(); // the owners pad their responses beyond this
    // The convolver's tap 0 is response tap 544. The lowest tap its product reaches is n + 1024 -
    // k = 1, for n = 0 and k = 1023, so the output starts at tap 545.
    const float* tail = response + kFirstTap;
    const std::size_t tailLength = length - kFirstTap;
    // vardecay takes precedence when buffered is set as well.
    if (vardecay)
        m_convolver = std::make_unique<KaratsubaConvolver16WayVardecay>(tail, tailLength, false, twiddles,
                                                                        twist, dft64);
    else if (buffered)
        m_convolver = std::make_unique<KaratsubaConvolver16WayBuffered>(tail, tailLength, false, twiddles,
                                                                        twist, dft64);
    else
        m_convolver = std::make_unique<KaratsubaConvolver16Way>(tail, tailLength, false, twiddles, twist,
                                                                dft64, false, 0);
    m_inBuf = makeAlignedFloats(KaratsubaConvolver16Way::kCycle, kAlign);
    m_outBuf = makeAlignedFloats(KaratsubaConvolver16Way::kCycle, kAlign);
    zero(m_inBuf.get(), KaratsubaConvolver16Way::kCycle);
    zero(m_outBuf.get(), KaratsubaConvolver16Way::kCycle);
    reset();
}

void Kar16Processor::reset()
{
    m_convolver->reset();
    // Only the blocks read before this cycle writes them need zeros.
    if (m_staggered) {
        // Filling starts at block 16, but the forward slices of this cycle transform the whole
        // buffer, so its first half must be silence.
        zero(m_inBuf.get(), 16 * kBlock);
        m_phase = 16;
        // Phase 16 reads block 31. Phase 17 reads block 0, which the first inverse slice has
        // written by then.
        zero(m_outBuf.get() + 31 * kBlock, kBlock);
    } else {
        m_phase = 0;
        // Phases 0 to 16 read blocks 15 to 31 before the first inverse slice runs.
        zero(m_outBuf.get() + 15 * kBlock, 17 * kBlock);
    }
}

void Kar16Processor::currentBlocks(float** output, float** input)
{
    *output = m_outBuf.get() + kBlock * ((m_phase + 15) % 32);
    *input = m_inBuf.get() + kBlock * m_phase;
}

// The caller must first have filled the input block and read the output block handed out last,
// because the step may use the one and overwrite the other.
void Kar16Processor::processBlock(float** output, float** input)
{
    // Old output is used up by phase 16, when the inverse slices start to replace it. Forward
    // slice g runs at phase 24 + g, with input blocks 0 to 24 + g filled, so it must need no later
    // block.
    if (m_phase < 16)
        m_convolver->processWay(m_phase);
    else if (m_phase < 24)
        m_convolver->inverseStage(m_outBuf.get(), m_phase - 16);
    else
        m_convolver->forwardStage(m_inBuf.get(), m_phase - 24);
    m_phase = (m_phase + 1) % 32;
    currentBlocks(output, input);
}

} // namespace kestrovan::convolution
