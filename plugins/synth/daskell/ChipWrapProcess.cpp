// One processing call: the block is cut at its events (at their own frames, at
// most 256 frames per render), each render pulls host-rate frames from the rate
// converter, which renders the chips at their own rate through renderSubBlock
// (integer to float with gain, low-pass at the chip rate). The high-pass at the
// host rate runs last over the whole block.
//
// Nothing here allocates once init has reserved the sequences, and the mutex is
// only tried: a busy block is silent and its events wait for the next call.
#include "ChipWrap.h"

#include "Daskell_ctrl.h"
#include "socket/DaskellEmu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rira {

using namespace tessiv::Vexa;

namespace {

constexpr uint32_t kNoMidiBytes = 0x7F800000; // +infinity in the auxiliary word

uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

double readDouble(const void* base, size_t offset)
{
    double d;
    std::memcpy(&d, static_cast<const uint8_t*>(base) + offset, sizeof d);
    return d;
}

// floor(x + 0.5) as an integer, for finite values within the given range.
int64_t roundClamped(double x, int64_t lo, int64_t hi)
{
    if (!std::isfinite(x))
        return lo > 0 ? lo : (hi < 0 ? hi : 0);
    const double r = std::floor(x + 0.5);
    if (r <= double(lo))
        return lo;
    if (r >= double(hi))
        return hi;
    return static_cast<int64_t>(r);
}

uint8_t midi7(float v)
{
    return static_cast<uint8_t>(roundClamped(127.0 * double(v), -1000000, 1000000) & 0x7F);
}

} // namespace

void ChipWrap::process(float** channels, int32_t frames, PluginEventBlock* in, PluginEventBlock* out,
                       const void* time)
{
    const uint64_t n = frames > 0 ? static_cast<uint64_t>(frames) : 0;
    const uint32_t outputs = static_cast<uint32_t>(std::clamp<int32_t>(m_outputCount, 0, kMaxOutputs));
    if (n > 0 && channels)
        for (uint32_t c = 0; c < outputs; ++c)
            if (channels[c])
                std::memset(channels[c], 0, sizeof(float) * n);

    const uint64_t inCount = in ? std::min<uint64_t>(in->count, kMaxEvents) : 0;
    m_resting = false;
    if (!m_initialised || !m_mutex.tryLock()) {
        // Kept for the next call at its start, so that no note-off gets lost.
        for (uint64_t i = 0; i < inCount && m_pendingEvents.size() < kMaxEvents; ++i) {
            m_pendingEvents.push_back(in->events[i]);
            m_pendingEvents.back().sampleOffset = 0;
        }
    } else {
        // Released however the block ends, so that one failure cannot silence the rest.
        struct Unlock {
            tessiv::Mutex& mutex;
            ~Unlock() { mutex.unlock(); }
        } unlock{m_mutex};
        applyPendingReset();
        m_inputEvents.clear();
        if (time && m_controller) {
            const double position = readDouble(time, 24);
            const double tempo = readDouble(time, 32);
            const double bar = readDouble(time, 40);
            if (std::isfinite(tempo))
                m_controller->setControl(0, tempo);
            if (std::isfinite(position))
                m_controller->setControl(1, position);
            if (std::isfinite(bar))
                m_controller->setControl(15, bar);
        }
        for (const PluginEvent& e : m_pendingEvents)
            m_inputEvents.push_back(e);
        m_pendingEvents.clear();
        for (uint64_t i = 0; i < inCount && m_inputEvents.size() < kMaxEvents; ++i)
            m_inputEvents.push_back(in->events[i]);

        // Positions into the block, then a stable insertion sort: engines send
        // sorted events, so this is one pass in practice.
        const auto last = static_cast<int32_t>(std::min<uint64_t>(n, INT32_MAX));
        for (PluginEvent& e : m_inputEvents)
            e.sampleOffset = std::clamp(e.sampleOffset, 0, last);
        for (size_t i = 1; i < m_inputEvents.size(); ++i) {
            if (m_inputEvents[i].sampleOffset >= m_inputEvents[i - 1].sampleOffset)
                continue;
            const PluginEvent moving = m_inputEvents[i];
            size_t j = i;
            while (j > 0 && m_inputEvents[j - 1].sampleOffset > moving.sampleOffset) {
                m_inputEvents[j] = m_inputEvents[j - 1];
                --j;
            }
            m_inputEvents[j] = moving;
        }

        sliceBlock(n);

        // A silent synth holds still: while it rests, its chips' counters, the timers
        // and the converter's phase do not run, so the sound of a note does not
        // depend on how long nothing played before it. It is looked at only on a
        // grid of rendered frames, so that where the host cuts its blocks does not
        // move the moment it stops; only events wake it.
        bool eventSince = true;
        uint64_t offset = 0;
        for (const Slice& s : m_slices) {
            if (s.kind == 0) {
                for (uint64_t left = s.frames; left > 0;) {
                    if (m_heldStill && eventSince)
                        m_heldStill = atRest();
                    eventSince = false;
                    if (!m_heldStill && m_renderedFrames % kRestGrid == 0)
                        m_heldStill = atRest();
                    if (m_heldStill) {
                        offset += left;
                        break;
                    }
                    const uint64_t k = std::min(left, kRestGrid - m_renderedFrames % kRestGrid);
                    float* at[kMaxOutputs];
                    for (uint32_t c = 0; c < kMaxOutputs; ++c)
                        at[c] = (c < outputs && channels && channels[c]) ? channels[c] + offset : m_discard;
                    if (m_converter)
                        m_converter->render(at, k);
                    m_renderedFrames += k;
                    offset += k;
                    left -= k;
                }
            } else {
                appendOutput(s.event);
                dispatchEvent(s.event, frames);
                eventSince = true;
            }
        }
        if (m_synthBase)
            for (const MidiBytes& m : m_deferredMidi)
                m_synthBase->midiMessage(m.status, m.data1, m.data2);
        m_deferredMidi.clear();

        if (!m_outputEvents.empty()) {
            if (out) {
                const size_t count = std::min<size_t>(m_outputEvents.size(), kMaxEvents);
                std::memcpy(out->events, m_outputEvents.data(), count * sizeof(PluginEvent));
                out->count = count;
            }
            m_outputEvents.clear();
        }
        m_resting = m_heldStill && m_pendingEvents.empty() && m_deferredMidi.empty();
    }

    if (n > 0 && channels)
        for (uint32_t c = 0; c < outputs; ++c) {
            if (!channels[c] || (m_idleShortcut && m_highPass[c].atRest() && allZeroSamples(channels[c], n)))
                continue;
            m_highPass[c].process(channels[c], static_cast<int32_t>(std::min<uint64_t>(n, INT32_MAX)));
        }
    for (uint32_t c = 0; c < kMaxOutputs && m_resting; ++c)
        m_resting = m_highPass[c].atRest();
}

bool ChipWrap::chipsAtRest()
{
    if (!m_daskell || !m_pendingEvents.empty() || !m_deferredMidi.empty() || !m_daskell->voicesIdle())
        return false;
    for (size_t i = 0; i < m_chips.size(); ++i)
        if (m_chips[i] && m_daskell->chipEnabled(static_cast<uint32_t>(i)) &&
            !static_cast<Daskell_emu*>(m_chips[i])->silentUntilWritten())
            return false;
    return true;
}

bool ChipWrap::atRest()
{
    if (!m_provider || !m_converter || !chipsAtRest())
        return false;
    for (uint32_t c = 0; c < kMaxOutputs; ++c)
        if (!m_lowPass[c].atRest() || !m_highPass[c].atRest())
            return false;
    return m_provider->atRest() && m_converter->keepsOnlySilence();
}

void ChipWrap::setIdleShortcut(bool on)
{
    m_idleShortcut = on;
    for (ChipEmu* c : m_chips)
        if (c)
            static_cast<Daskell_emu*>(c)->setIdleSkipping(on);
    if (m_provider)
        m_provider->setIdleSkipping(on);
}

void ChipWrap::appendRenders(uint64_t frames)
{
    while (frames > 0) {
        const uint64_t k = std::min<uint64_t>(frames, kSliceFrames);
        Slice s{};
        s.kind = 0;
        s.frames = k;
        m_slices.push_back(s);
        frames -= k;
    }
}

void ChipWrap::sliceBlock(uint64_t frames)
{
    m_slices.clear();
    uint64_t p = 0;
    for (const PluginEvent& e : m_inputEvents) {
        const uint64_t q = static_cast<uint64_t>(e.sampleOffset) / kGranularity * kGranularity;
        if (q > p) {
            appendRenders(q - p);
            p = q;
        }
        Slice s{};
        s.kind = 1;
        s.event = e;
        m_slices.push_back(s);
    }
    if (frames > p)
        appendRenders(frames - p);
}

void ChipWrap::appendOutput(const PluginEvent& e)
{
    if (m_outputEvents.size() < kMaxEvents)
        m_outputEvents.push_back(e);
}

void ChipWrap::sendMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t frames)
{
    if (!m_synthBase)
        return;
    if (frames == 0 && m_hostVersion > kDeferMidiAbove) {
        if (m_deferredMidi.size() < kMaxEvents)
            m_deferredMidi.push_back({status, data1, data2});
        return;
    }
    m_synthBase->midiMessage(status, data1, data2);
}

void ChipWrap::dispatchEvent(const PluginEvent& e, int32_t frames)
{
    if (bitsOf(e.auxValue) != kNoMidiBytes && (e.flags & 0x03) != 0) {
        sendMidi(e.midi[0], e.midi[1], e.midi[2], frames);
        return;
    }
    const uint32_t status = e.type;
    float v = e.value;
    if ((status & 0xFF) == 0xB0 || ((status >> 8) & 0xFFFF) == 1) {
        if (e.number >= 0)
            setNumberedValue(static_cast<uint32_t>(e.number), v);
        return;
    }
    if (!std::isfinite(v))
        v = 0.0f;
    const uint64_t part = e.channel;
    const auto noteId = static_cast<int32_t>(e.noteId);
    switch (status) {
    case 0x200:
        if (m_synth)
            m_synth->perNoteControl(part, noteId, static_cast<uint16_t>(e.number - 768));
        return;
    case 0x390:
        if (m_synth) {
            // A tuning word that is not a number counts as no detune.
            const float tuning = std::isfinite(e.auxValue) ? e.auxValue : 0.0f;
            m_synth->noteOnExpression(part, noteId, static_cast<uint8_t>(e.number), v, tuning);
        }
        return;
    case 0x480:
        if (m_synth)
            m_synth->noteOffExpression(part, noteId, static_cast<uint8_t>(e.number));
        return;
    case 0x500:
        if (m_synth)
            m_synth->noteExpression(part, noteId, e.number, v);
        return;
    default:
        break;
    }
    uint8_t midiStatus = static_cast<uint8_t>(status & 0xFF);
    if (midiStatus == 0)
        return;
    // Decoded events carry their channel beside the type.
    if (midiStatus >= 0x80 && midiStatus < 0xF0)
        midiStatus = static_cast<uint8_t>((midiStatus & 0xF0) | (e.channel & 0x0F));
    sendMidi(midiStatus, static_cast<uint8_t>(e.number & 0x7F), midi7(v), frames);
}

void ChipWrap::setNumberedValue(uint32_t n, float v)
{
    if (n >= kValueCount)
        return;
    // Values that are not numbers take the value's default.
    if (!std::isfinite(v))
        v = m_values->events[n].value;
    if (n == 128) {
        if (m_synthBase) {
            const auto x = static_cast<uint32_t>(roundClamped(double(v) * 8192.0 + 8192.0, 0, 16383));
            m_synthBase->midiMessage(0xE0, static_cast<uint8_t>(x & 0x7F), static_cast<uint8_t>((x >> 7) & 0x7F));
        }
    } else if (n >= 256 && n < 384) {
        setOwnSetting(n - 256, v);
    } else if (n >= 384 && n < 512) {
        if (m_controller)
            m_controller->setControl(n - 384, v);
    } else if (n >= 512 && n < 768) {
        if (m_layers)
            m_layers->setParameter((n - 512) / 16, n & 15, v);
    } else if (n >= 768 && n < 1024) {
        if (m_params)
            m_params->setParameter(n - 768, v);
    } else if (n >= 1024 && n < 1280) {
        setChipOption(n - 1024, v);
    } else if (n >= 1280) {
        if (m_synth)
            m_synth->setAutomSlotParameter((n - 1280) / 16, n & 15, v);
    }
}

void ChipWrap::setOwnSetting(uint32_t index, float value)
{
    const double v = value;
    switch (index) {
    case 0: {
        const int64_t last = m_chipInfo && !m_chipInfo->clocks.empty()
                                 ? static_cast<int64_t>(m_chipInfo->clocks.size()) - 1
                                 : 0;
        m_clockIndex = static_cast<uint64_t>(std::clamp<double>(std::trunc(v), 0.0, double(last)));
        rateUpdate(false);
        break;
    }
    case 1:
        for (HPFilter& f : m_highPass) {
            f.setCutoff(v < 0.0 ? 5.0 : v);
            f.update();
        }
        break;
    case 2:
        for (LPFilter& f : m_lowPass) {
            f.setCutoff(v < 0.0 ? m_info.sampleRate * 0.5 : v);
            f.update();
        }
        break;
    case 3:
        // Beyond an octave the chip rate would outgrow the buffers sized by init.
        m_cents = std::clamp(v, -1200.0, 1200.0);
        rateUpdate(false);
        break;
    case 4: m_setting260 = roundClamped(v, INT32_MIN, INT32_MAX); break;
    case 5: {
        const auto q = static_cast<int32_t>(roundClamped(v, 0, SpeexProvider::kMaxQuality));
        if (q != m_quality) {
            m_quality = q;
            rateUpdate(true);
        }
        break;
    }
    default: break;
    }
}

void ChipWrap::setChipOption(uint32_t i, float v)
{
    const uint32_t c = i / 16;
    const uint32_t o = i & 15;
    if (c < m_chips.size()) {
        if (o == 10 && i <= 31 && m_params && v != m_familyOption[c]) {
            m_familyOption[c] = v;
            m_params->setParameter(43 + c, v);
        }
        if (m_chips[c])
            m_chips[c]->setParam(o, v);
    } else if ((c == 4 || c == 5) && m_chips.size() > 3 && m_chips[3]) {
        m_chips[3]->setParam(o + (c == 4 ? 16 : 32), v);
    }
}

double ChipWrap::clockOfIndex(uint64_t index) const
{
    if (!m_chipInfo || m_chipInfo->clocks.empty())
        return 0.0;
    return m_chipInfo->clocks[std::min<uint64_t>(index, m_chipInfo->clocks.size() - 1)];
}

void ChipWrap::rateUpdate(bool force)
{
    if (!m_chipInfo || m_chipInfo->clocks.empty())
        return;
    const double clock = clockOfIndex(m_clockIndex) * std::exp2(m_cents / 1200.0);
    const double hostRate = m_info.sampleRate;
    if (!force && clock == m_lastClock && hostRate == m_lastHostRate)
        return;
    m_lastHostRate = hostRate;
    m_lastClock = clock;
    for (ChipEmu* c : m_chips)
        if (c)
            c->selectClock(m_clockIndex, hostRate);
    const double divider = double(std::max<int64_t>(m_chipInfo->clockDivider, 1));
    m_chipRate = clock / divider;
    reportOwnValue(kChipRateSetting, static_cast<float>(m_chipRate));
    if (m_controller)
        m_controller->setRates(m_clockIndex, m_chipRate, clock);
    m_ratio = hostRate > 0.0 ? m_chipRate / hostRate : 1.0;
    if (m_provider) {
        const auto inputRate = static_cast<uint32_t>(roundClamped(m_chipRate, 1, UINT32_MAX));
        const auto outputRate = static_cast<uint32_t>(std::max(m_info.sampleRateInt, 1));
        m_provider->configure(kMaxOutputs, inputRate, outputRate, m_quality, true);
    }
    if (m_converter) {
        m_converter->discard();
        m_converter->setProvider(m_provider.get());
    }
    for (uint32_t c = 0; c < kMaxOutputs; ++c) {
        m_lowPass[c].setSampleRate(m_chipRate);
        m_lowPass[c].update();
        m_highPass[c].setSampleRate(hostRate);
        m_highPass[c].update();
    }
}

void ChipWrap::renderSubBlock(float** channels, uint64_t count)
{
    int32_t* buffers[kMaxOutputs];
    for (uint32_t c = 0; c < kMaxOutputs; ++c) {
        // The chips add 32-bit integers into the float storage; converted in place below.
        buffers[c] = reinterpret_cast<int32_t*>(channels[c]);
        const float* start = m_zeroStart[c];
        const uint64_t known = m_zeroFrames[c];
        const bool zero = m_idleShortcut && start && channels[c] >= start && channels[c] <= start + known &&
                          count <= known - uint64_t(channels[c] - start);
        if (!zero)
            std::memset(buffers[c], 0, sizeof(int32_t) * count);
    }
    // Silent chips and their timers hold still, looked at on a grid of rendered chip
    // frames as the whole synth is; what they would render is silence.
    if (m_controller) {
        int32_t* at[kMaxOutputs];
        std::copy(std::begin(buffers), std::end(buffers), at);
        for (uint64_t left = count; left > 0;) {
            if (m_chipsHeld || m_renderedChipFrames % kChipRestGrid == 0)
                m_chipsHeld = chipsAtRest();
            if (m_chipsHeld)
                break;
            const uint64_t k = std::min(left, kChipRestGrid - m_renderedChipFrames % kChipRestGrid);
            m_controller->renderChips(at, kMaxOutputs, static_cast<int64_t>(k));
            m_renderedChipFrames += k;
            left -= k;
        }
    }
    // Every buffer was zero before the render; one no chip wrote to still is.
    uint32_t written = 0;
    for (ChipEmu* chip : m_chips)
        if (chip)
            written |= static_cast<Daskell_emu*>(chip)->takeWrittenOutputs();
    uint32_t sounding[kMaxOutputs];
    uint32_t n = 0;
    for (uint32_t c = 0; c < kMaxOutputs; ++c) {
        float* samples = channels[c];
        const float gain = m_gains[c];
        // Integer 0 has the bits of +0.0f, and a resting low-pass keeps zeros zero.
        if (m_idleShortcut && std::isfinite(gain) && m_lowPass[c].atRest() &&
            ((written & (1u << c)) == 0 || allZeroSamples(samples, count))) {
            m_zeroStart[c] = samples;
            m_zeroFrames[c] = count;
            if (m_provider)
                m_provider->markSilent(c, samples, count);
            continue;
        }
        m_zeroStart[c] = nullptr;
        sounding[n++] = c;
    }
    const auto frames = static_cast<int32_t>(count);
    uint32_t i = 0;
    for (; i + 1 < n; i += 2) {
        const uint32_t c = sounding[i], d = sounding[i + 1];
        LPFilter::processIntegersPair(m_lowPass[c], channels[c], m_gains[c], m_lowPass[d], channels[d], m_gains[d],
                                      frames);
    }
    if (i < n)
        m_lowPass[sounding[i]].processIntegers(channels[sounding[i]], frames, m_gains[sounding[i]]);
}

} // namespace rira
