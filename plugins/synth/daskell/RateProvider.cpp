#include "RateProvider.h"

#include <TVK/Log.h>

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

spx_uint32_t toSpeexCount(uint64_t n)
{
    return static_cast<spx_uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
}

} // namespace

SpeexProvider::~SpeexProvider()
{
    if (m_resampler)
        speex_resampler_destroy(m_resampler);
}

namespace {

uint64_t trailingZeros(const float* samples, uint64_t count)
{
    uint64_t n = 0;
    while (n < count) {
        uint32_t bits;
        std::memcpy(&bits, samples + count - 1 - n, sizeof bits);
        if (bits != 0)
            break;
        ++n;
    }
    return n;
}

} // namespace

bool allZeroSamples(const void* samples, uint64_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(samples);
    uint64_t i = 0;
#if defined(__SSE2__)
    // Runs on every silent block of every channel: 16 samples a round.
    // Sound usually shows in the first samples, so each round of 64 bytes is checked.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const unsigned char* at = bytes + 4 * i;
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)));
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, b), zero)) != 0xFFFF)
            return false;
    }
#endif
    uint32_t rest = 0;
    for (; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, bytes + 4 * i, sizeof bits);
        rest |= bits;
    }
    return rest == 0;
}

bool SpeexProvider::configure(uint64_t channels, uint32_t inputRate, uint32_t outputRate, int quality, bool skipZeros)
{
    if (channels == 0 || channels > UINT32_MAX || inputRate == 0 || outputRate == 0) {
        logError("Rate converter: cannot convert ", channels, " channels from ", inputRate, " Hz to ", outputRate,
                 " Hz");
        return false;
    }
    quality = std::clamp(quality, 0, kMaxQuality);
    // Parked channels rejoin first, so that the set-up change meets every channel in
    // the same state, as it would have without parking.
    wakeAll();
    const bool sameSetUp = m_resampler && channels == m_channels && inputRate == m_inputRate &&
                           outputRate == m_outputRate && quality == m_quality;

    if (m_resampler && channels != m_channels) {
        speex_resampler_destroy(m_resampler);
        m_resampler = nullptr;
    }
    if (!m_resampler) {
        int err = 0;
        SpeexResamplerState* st =
            speex_resampler_init(static_cast<spx_uint32_t>(channels + kSpares), 1024, 192000, quality, &err);
        if (!st) {
            logError("Rate converter: the resampler could not be created (", err, ")");
            return false;
        }
        // Sizes the filter memory for the steepest ratio we will ever ask for.
        speex_resampler_set_rate(st, 192000, 1024);
        m_resampler = st;
        m_longestFilter = 0;
        m_started = false;
        forget();
        for (uint64_t c = 0; c < kMaxChannels; ++c)
            m_physical[c] = static_cast<uint32_t>(c);
        for (uint64_t j = 0; j < kSpares; ++j)
            m_spare[j] = static_cast<uint32_t>(std::min<uint64_t>(channels, kMaxChannels) + j);
        if (!m_zeros) {
            m_zeros.reset(new float[kScratchIn]());
            m_sink.reset(new float[kScratchOut]());
        }
        const uint64_t decimated = std::min<uint64_t>(channels, PreDecimator::kMaxChannels);
        if (m_pre.allocatedChannels() < decimated) {
            m_pending.reset();
            if (m_pre.allocate(decimated))
                m_pending.reset(new float[decimated * kPendingFrames]());
        }
        m_pendingCount = 0;
    } else {
        speex_resampler_set_quality(m_resampler, quality);
    }
    // The resampler's memory holds the longest filter it has had plus a fixed margin
    // of 160 frames; what a filter leaves of it is the piece it reads input in.
    m_longestFilter = std::max<int64_t>(m_longestFilter, 2 * int64_t(speex_resampler_get_input_latency(m_resampler)));
    m_channels = channels;

    // The pre-decimation halves the rate while the resampler keeps a wide transition;
    // the resampler then takes its input at the reduced rate (a fraction of Hz).
    const int stagesBefore = m_pre.stages();
    const bool decimable = quality <= kMaxPreDecimatedQuality && channels <= m_pre.allocatedChannels() && m_pending;
    const int stages = decimable ? PreDecimator::stagesFor(inputRate, outputRate) : 0;
    m_pre.design(inputRate, outputRate, stages, skipZeros);
    if (stages != stagesBefore)
        m_pendingCount = 0;
    auto setRate = [&] {
        return stages > 0 ? speex_resampler_set_rate_frac(m_resampler, inputRate, outputRate << stages, inputRate,
                                                          outputRate)
                          : speex_resampler_set_rate(m_resampler, inputRate, outputRate);
    };
    if (setRate() != RESAMPLER_ERR_SUCCESS) {
        // speexdsp carries each channel's filter phase over to the new ratio; with a
        // large denominator that product overflows, and it then refuses the ratio
        // but keeps the new one half set, stepping at the old. From an empty
        // history there is no phase to carry. Its half-set state must not run: the
        // phases are cleared first, the ratio set again, and only then the history.
        speex_resampler_reset_mem(m_resampler);
        if (setRate() != RESAMPLER_ERR_SUCCESS)
            logError("Rate converter: speexdsp refused ", inputRate, " Hz to ", outputRate, " Hz");
        else
            emptyResampler();
    }
    m_ratio = static_cast<double>(inputRate) / static_cast<double>(outputRate);
    if (skipZeros)
        speex_resampler_skip_zeros(m_resampler);
    m_speexLatency = speex_resampler_get_input_latency(m_resampler);
    // The latencies the caller sees are at the chip rate and include the decimator's.
    m_inputLatency = m_speexLatency * static_cast<int64_t>(m_pre.factor()) + static_cast<int64_t>(m_pre.delay());
    m_outputLatency = speex_resampler_get_output_latency(m_resampler) +
                      static_cast<int64_t>(std::llround(double(m_pre.delay()) / m_ratio));
    m_longestFilter = std::max<int64_t>(m_longestFilter, 2 * m_speexLatency);
    m_chunk = m_longestFilter - 2 * m_speexLatency + kSpeexBuffer;
    m_inputRate = inputRate;
    m_outputRate = outputRate;
    m_quality = quality;

    spx_uint32_t num = 0, den = 0;
    speex_resampler_get_ratio(m_resampler, &num, &den);
    const bool usable = den > 0 && m_speexLatency > 0;
    if (usable) {
        m_intAdvance = num / den;
        m_fracAdvance = num % den;
        m_den = den;
        m_history = static_cast<uint64_t>(2 * m_speexLatency - 1);
        // Extended Euclid: the phase moves by m_fracAdvance per output, coprime to den.
        int64_t r0 = den, r1 = m_fracAdvance % den, t0 = 0, t1 = 1;
        while (r1 != 0) {
            const int64_t q = r0 / r1;
            std::swap(r0 -= q * r1, r1);
            std::swap(t0 -= q * t1, t1);
        }
        m_inverse = r0 == 1 ? static_cast<uint64_t>((t0 % int64_t(den) + int64_t(den)) % int64_t(den)) : 0;
    }
    // Skipping the leading zeros puts the read position at half the filter; the phase
    // is 0 until the first call and unchanged by a set-up that changes nothing. Any
    // other change to a running resampler moves it in ways not followed here.
    if (usable && skipZeros && !m_started) {
        m_position = Position{m_speexLatency, 0};
        m_known = true;
        for (Position& spare : m_spareAt)
            spare = m_position;
    } else if (usable && skipZeros && sameSetUp && m_known) {
        m_position.last = m_speexLatency;
        for (Position& spare : m_spareAt)
            spare.last = m_speexLatency;
    } else {
        m_known = false;
    }
    return true;
}

// speexdsp's reset clears the history of the first channels only (as much memory as
// the current filter needs per channel, while each channel's memory is sized for the
// longest filter): every channel is also stepped over a filter's worth of zeros.
void SpeexProvider::emptyResampler()
{
    speex_resampler_reset_mem(m_resampler);
    const uint64_t history = uint64_t(std::max(2 * speex_resampler_get_input_latency(m_resampler) - 1, 0));
    const uint64_t physical = m_channels + kSpares;
    for (uint64_t c = 0; c < physical; ++c) {
        for (uint64_t left = history; left > 0;) {
            spx_uint32_t in = toSpeexCount(std::min<uint64_t>(left, kScratchIn));
            spx_uint32_t out = static_cast<spx_uint32_t>(kScratchOut);
            speex_resampler_process_float(m_resampler, static_cast<spx_uint32_t>(c), m_zeros.get(), &in, m_sink.get(),
                                          &out);
            if (in == 0 && out == 0)
                break;
            left -= std::min<uint64_t>(in, left);
        }
    }
    speex_resampler_reset_mem(m_resampler);
}

void SpeexProvider::forget()
{
    dropSilentMarks();
    for (uint64_t c = 0; c < kMaxChannels; ++c) {
        // What a parked channel's decimator held was silence that was not kept up.
        if (m_parked[c] && m_pending && c < m_pre.allocatedChannels()) {
            m_pre.clearChannel(c);
            std::memset(pending(c), 0, sizeof(float) * m_pendingCount);
        }
        m_parked[c] = false;
        m_zeroRun[c] = 0;
    }
    m_known = false;
}

void SpeexProvider::setIdleSkipping(bool on)
{
    if (!on)
        wakeAll();
    m_skipping = on;
}

uint64_t SpeexProvider::step(Position& pos, uint64_t inLen, uint64_t outLen, uint64_t& consumed) const
{
    const auto in = static_cast<int64_t>(inLen);
    int64_t last = pos.last;
    int64_t lastOutput = last;
    uint32_t frac = pos.frac;
    uint64_t made = 0;
    while (made < outLen && last < in) {
        ++made;
        lastOutput = last;
        last += m_intAdvance;
        frac += m_fracAdvance;
        if (frac >= m_den) {
            frac -= m_den;
            ++last;
        }
    }
    // The resampler takes its input in pieces of m_chunk frames and stops at the
    // end of the piece in which the output filled; nothing is taken without room
    // for output.
    int64_t used = outLen == 0 ? 0 : std::min(last, in);
    if (made > 0 && made == outLen && m_chunk > 0)
        used = std::min<int64_t>(used, (lastOutput / m_chunk + 1) * m_chunk);
    used = std::max<int64_t>(used, 0);
    consumed = static_cast<uint64_t>(used);
    pos.last = last - used;
    pos.frac = frac;
    return made;
}

uint64_t SpeexProvider::distance(const Position& pos) const
{
    const uint64_t phase = (uint64_t(m_position.frac) + m_den - pos.frac) % m_den;
    const uint64_t outputs = phase * m_inverse % m_den;
    // The same phase at another read position takes a whole cycle to mend.
    return outputs == 0 && pos.last != m_position.last ? m_den : outputs;
}

bool SpeexProvider::advanceSilent(uint32_t physical, Position& pos, uint64_t outputs, bool join)
{
    const uint64_t perOutput = uint64_t(m_intAdvance) + 1;
    while (outputs > 0) {
        const uint64_t start = static_cast<uint64_t>(std::max<int64_t>(pos.last, 0));
        const uint64_t room = start + 2 < kScratchIn ? (kScratchIn - 2 - start) / perOutput : 0;
        const uint64_t chunk = std::min({outputs, kScratchOut, room});
        const bool final = chunk == outputs && join;
        // Where the read position ends with input to spare; then feed just enough that
        // it ends at 0, or at the running channels' position when joining them.
        Position spare = pos;
        uint64_t used = 0;
        step(spare, kScratchIn, chunk, used);
        const int64_t reached = spare.last + static_cast<int64_t>(used);
        const int64_t feed = (final && m_position.last > 0) ? reached - m_position.last : reached + 1;
        Position after = pos;
        uint64_t consumed = 0;
        const bool planned = chunk > 0 && feed > 0 && static_cast<uint64_t>(feed) <= kScratchIn &&
                             step(after, static_cast<uint64_t>(feed), chunk, consumed) == chunk;
        spx_uint32_t in = static_cast<spx_uint32_t>(std::max<int64_t>(feed, 0));
        spx_uint32_t out = static_cast<spx_uint32_t>(chunk);
        if (planned)
            speex_resampler_process_float(m_resampler, physical, m_zeros.get(), &in, m_sink.get(), &out);
        if (!planned || out != chunk || in != consumed)
            return false;
        // Input the resampler left at the end of its last piece is taken by a call
        // that has room for one output but reaches none.
        const int64_t wanted = final ? m_position.last : 0;
        if (after.last > wanted) {
            const int64_t rest = after.last - wanted;
            Position top = after;
            uint64_t taken = 0;
            spx_uint32_t restIn = static_cast<spx_uint32_t>(rest);
            spx_uint32_t none = 1;
            if (static_cast<uint64_t>(rest) > kScratchIn || step(top, uint64_t(rest), 1, taken) != 0 ||
                taken != uint64_t(rest))
                return false;
            speex_resampler_process_float(m_resampler, physical, m_zeros.get(), &restIn, m_sink.get(), &none);
            if (none != 0 || restIn != taken)
                return false;
            after = top;
        }
        if (final && (after.last != m_position.last || after.frac != m_position.frac))
            return false;
        pos = after;
        outputs -= chunk;
    }
    return true;
}

// The parked channel rejoins through whichever silent resampler channel (its own or
// a spare) is fewest outputs away from the running channels' phase.
void SpeexProvider::wake(uint64_t channel)
{
    if (!m_parked[channel])
        return;
    m_parked[channel] = false;
    // A parked channel's decimator history and waiting input were silence and were
    // not kept up.
    if (m_pre.stages() > 0 && channel < m_pre.allocatedChannels()) {
        m_pre.clearChannel(channel);
        std::memset(pending(channel), 0, sizeof(float) * m_pendingCount);
    }
    if (!m_known || !m_resampler)
        return;
    uint64_t best = distance(m_parkedAt[channel]);
    int chosen = -1;
    for (uint64_t j = 0; j < kSpares; ++j) {
        const uint64_t d = distance(m_spareAt[j]);
        if (d < best) {
            best = d;
            chosen = int(j);
        }
    }
    Position pos = m_parkedAt[channel];
    if (chosen >= 0) {
        std::swap(m_physical[channel], m_spare[chosen]);
        std::swap(pos, m_spareAt[chosen]);
    }
    m_lastRejoin = best;
    const bool joined = best == 0 || advanceSilent(m_physical[channel], pos, best, true);
    if (!joined) {
        logError("Rate converter: a silent channel could not rejoin in step; parking is off");
        forget();
    }
}

// Moves one spare a little along the phase cycle, away from the spare just behind it,
// so that the spares stay spread and some spare is always near any phase.
void SpeexProvider::spreadSpares()
{
    uint64_t d[kSpares];
    for (uint64_t j = 0; j < kSpares; ++j)
        d[j] = distance(m_spareAt[j]) % m_den;
    // For each spare: the gap to the next spare below it in distance (circularly) and
    // the gap to the next one above; stepping a spare lowers its distance.
    uint64_t bestGain = 0;
    uint64_t move = 0;
    int pick = -1;
    for (uint64_t j = 0; j < kSpares; ++j) {
        uint64_t below = m_den, above = m_den;
        for (uint64_t i = 0; i < kSpares; ++i) {
            if (i == j)
                continue;
            const uint64_t down = (d[j] + m_den - d[i]) % m_den;
            const uint64_t up = (d[i] + m_den - d[j]) % m_den;
            below = std::min(below, down == 0 && i > j ? m_den : down);
            above = std::min(above, up == 0 && i < j ? m_den : up);
        }
        if (below > above + m_den / (4 * (kSpares + 1)) && below - above > bestGain) {
            bestGain = below - above;
            move = (below - above) / 2;
            pick = int(j);
        }
    }
    if (pick < 0)
        return;
    move = std::min(move, kSpreadBudget);
    if (!advanceSilent(m_spare[pick], m_spareAt[pick], move, false)) {
        logError("Rate converter: a spare channel could not be stepped; parking is off");
        forget();
    }
}

void SpeexProvider::wakeAll()
{
    for (uint64_t c = 0; c < kMaxChannels; ++c)
        wake(c);
}

void SpeexProvider::markSilent(uint64_t channel, const float* from, uint64_t frames)
{
    if (channel >= kMaxChannels)
        return;
    m_silentFrom[channel] = reinterpret_cast<uintptr_t>(from);
    m_silentFrames[channel] = frames;
}

void SpeexProvider::dropSilentMarks()
{
    for (uint64_t c = 0; c < kMaxChannels; ++c)
        m_silentFrom[c] = 0;
}

bool SpeexProvider::silentInput(uint64_t channel, const float* input, uint64_t count) const
{
    const auto at = reinterpret_cast<uintptr_t>(input);
    const uintptr_t from = m_silentFrom[channel];
    // Addresses, not pointers: the mark may belong to another buffer. Only the samples
    // outside the marked stretch are looked at.
    if (from != 0 && (from >= at ? from - at : at - from) % sizeof(float) == 0) {
        const int64_t start = from >= at ? int64_t((from - at) / sizeof(float)) : -int64_t((at - from) / sizeof(float));
        const int64_t end = start + static_cast<int64_t>(m_silentFrames[channel]);
        const auto lo = static_cast<uint64_t>(std::clamp<int64_t>(start, 0, int64_t(count)));
        const auto hi = static_cast<uint64_t>(std::clamp<int64_t>(end, 0, int64_t(count)));
        if (lo < hi)
            return allZeroSamples(input, lo) && allZeroSamples(input + hi, count - hi);
    }
    return allZeroSamples(input, count);
}

void SpeexProvider::process(const float* const* input, float* const* output, uint64_t& inputCount,
                            uint64_t& outputCount)
{
    if (!m_resampler || m_channels == 0 || !input || !output) {
        dropSilentMarks();
        inputCount = 0;
        outputCount = 0;
        return;
    }
    if (m_pre.stages() > 0)
        processDecimated(input, output, inputCount, outputCount);
    else
        convert(input, output, inputCount, outputCount, nullptr);
    dropSilentMarks();
}

bool SpeexProvider::heldQuiet(uint64_t channel) const
{
    if (m_pre.stages() == 0)
        return true;
    return m_pre.quiet(channel) && allZeroSamples(pending(channel), m_pendingCount);
}

// The chip frames go through the decimator a piece at a time into the waiting
// buffers, and the resampler converts from there until the output is full; chip
// frames after that are left to the caller.
void SpeexProvider::processDecimated(const float* const* input, float* const* output, uint64_t& inputCount,
                                     uint64_t& outputCount)
{
    const uint64_t channels = m_channels;
    const uint64_t inTotal = inputCount;
    const uint64_t outTotal = outputCount;
    uint64_t taken = 0, made = 0;
    bool offered = false;  // the waiting frames went to the resampler since the last feed
    bool known[kMaxChannels] = {};
    const float* from[kMaxChannels];
    float* to[kMaxChannels];
    while (made < outTotal) {
        bool fed = false;
        const uint64_t n = std::min<uint64_t>(inTotal - taken, PreDecimator::kChunk);
        const uint64_t k = n > 0 ? m_pre.outputsFor(n) : 0;
        const bool room = m_pendingCount + k <= kPendingFrames;
        if (n > 0 && room) {
            for (uint64_t c = 0; c < channels; ++c) {
                known[c] = false;
                if (m_parked[c]) {
                    if (silentInput(c, input[c] + taken, n)) {
                        known[c] = true;
                        continue;
                    }
                    wake(c);
                }
                m_pre.run(c, input[c] + taken, n, pending(c) + m_pendingCount);
            }
            m_pre.commit(n);
            m_pendingCount += k;
            taken += n;
            fed = true;
        } else {
            // What waits from an earlier call is offered once; then only more input
            // or more room would make more.
            if (offered || m_pendingCount == 0)
                break;
            for (uint64_t c = 0; c < channels; ++c)
                known[c] = m_parked[c];
        }
        for (uint64_t c = 0; c < channels; ++c) {
            from[c] = pending(c);
            to[c] = output[c] + made;
        }
        uint64_t consumed = m_pendingCount;
        uint64_t produced = outTotal - made;
        convert(from, to, consumed, produced, known);
        offered = true;
        consumed = std::min(consumed, m_pendingCount);
        if (consumed > 0) {
            for (uint64_t c = 0; c < channels; ++c)
                if (!m_parked[c] || !known[c])
                    std::memmove(pending(c), pending(c) + consumed, sizeof(float) * (m_pendingCount - consumed));
            m_pendingCount -= consumed;
        }
        made += produced;
        if (!fed && consumed == 0 && produced == 0)
            break;
    }
    inputCount = taken;
    outputCount = made;
}

void SpeexProvider::convert(const float* const* input, float* const* output, uint64_t& inputCount,
                            uint64_t& outputCount, const bool* known)
{
    const spx_uint32_t inWanted = toSpeexCount(inputCount);
    const spx_uint32_t outWanted = toSpeexCount(outputCount);
    // The position is followed even while parking is off, so that turning it back on
    // finds it right.
    const bool follow = m_known;
    Position next = m_position;
    uint64_t expectIn = 0;
    const uint64_t expectOut = follow ? step(next, inWanted, outWanted, expectIn) : 0;

    spx_uint32_t in = 0;
    spx_uint32_t out = 0;
    bool ran = false;
    for (uint64_t c = 0; c < m_channels; ++c) {
        const bool silent = follow && c < kMaxChannels &&
                            (known ? (known[c] || allZeroSamples(input[c], inWanted)) : silentInput(c, input[c], inWanted));
        if (c < kMaxChannels && m_parked[c]) {
            if (silent) {
                std::memset(output[c], 0, sizeof(float) * expectOut);
                continue;
            }
            wake(c);
        }
        in = inWanted;
        out = outWanted;
        const auto physical = static_cast<spx_uint32_t>(c < kMaxChannels ? m_physical[c] : c + kSpares);
        speex_resampler_process_float(m_resampler, physical, input[c], &in, output[c], &out);
        ran = true;
        if (follow && c < kMaxChannels)
            m_zeroRun[c] = silent ? m_zeroRun[c] + in : trailingZeros(input[c], in);
    }
    if (ran)
        m_started = true;
    if (follow && m_known) {
        if (ran && (in != expectIn || out != expectOut)) {
            logError("Rate converter: the resampler stepped otherwise than expected; parking is off");
            forget();
        } else {
            m_position = next;
            in = static_cast<spx_uint32_t>(expectIn);
            out = static_cast<spx_uint32_t>(expectOut);
            for (uint64_t c = 0; c < m_channels && c < kMaxChannels; ++c) {
                // Input the resampler left waiting must be silence too, as must the
                // decimator's history, since a parked channel's are not kept.
                if (m_skipping && !m_parked[c] && m_zeroRun[c] >= m_history &&
                    (!known || (m_pre.quiet(c) && allZeroSamples(input[c] + in, inWanted - in)))) {
                    m_parked[c] = true;
                    m_parkedAt[c] = m_position;
                }
            }
            if (m_skipping && m_known)
                spreadSpares();
        }
    }
    inputCount = in;
    outputCount = out;
}

uint64_t SpeexProvider::inputFramesFor(uint64_t outputFrames)
{
    const double frames = std::floor(static_cast<double>(outputFrames) * m_ratio);
    if (!(frames >= 1.0))
        return 1;
    return frames >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(frames);
}

bool SpeexProvider::atRest() const
{
    if (!m_started)
        return true;
    if (!m_known || m_channels > kMaxChannels)
        return false;
    // The run of zeros is followed whether or not parking is on, so that the answer
    // does not depend on it.
    for (uint64_t c = 0; c < m_channels; ++c)
        if (!m_parked[c] && (m_zeroRun[c] < m_history || !heldQuiet(c)))
            return false;
    return true;
}

void SpeexProvider::restart()
{
    if (!m_resampler)
        return;
    // Every resampler channel starts empty, so parked channels and spares need no
    // catching up: they only go back to their first places.
    emptyResampler();
    m_pre.clear(true);
    m_pendingCount = 0;
    forget();
    for (uint64_t c = 0; c < kMaxChannels; ++c)
        m_physical[c] = static_cast<uint32_t>(c);
    for (uint64_t j = 0; j < kSpares; ++j)
        m_spare[j] = static_cast<uint32_t>(std::min<uint64_t>(m_channels, kMaxChannels) + j);
    m_lastRejoin = 0;
    m_started = false;
    configure(m_channels, m_inputRate, m_outputRate, m_quality, true);
}

void SpeexProvider::reset()
{
    if (!m_resampler)
        return;
    emptyResampler();
    m_pre.clear(false);
    m_pendingCount = 0;
    // Every channel now starts afresh from the first input frame with an empty history.
    const bool known = m_intAdvance + m_fracAdvance > 0;
    forget();
    m_known = known;
    m_position = Position{0, 0};
    for (Position& spare : m_spareAt)
        spare = m_position;
    for (uint64_t c = 0; c < kMaxChannels; ++c)
        m_zeroRun[c] = m_history;
}
