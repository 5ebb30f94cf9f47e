/*
 * Runs one unit as a node of a graph that is pulled from its output end. process pulls each linked
 * source, copies the audio into the node's own buffers, runs the unit there in place and hands out
 * pointers to them. An optional delay line fills the gap between the unit's present latency and
 * its maximum. Latency announcements are checked, packed into one word and taken up at the next
 * resume or new block. setSettings provides the buffers, so it has to come before process.
 */
#include "ProcWrap.h"

#include <TVK/Log.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tessiv::Vexa {

// Takes ownership of the unit, which may be null. Such a node starts as Bypassed, and setMode
// refuses to change that, which keeps the Active and Muted branches of process away from the null
// pointer.
ProcWrap::ProcWrap(Processor* unit, uint8_t in, uint8_t out, const std::string& path, double volume)
    : name(path), inputs(in), outputs(out), processor(unit)
{
    // Decibels to a linear factor: 20 gives 10 and -20 gives 0.1.
    if (volume != 0.0)
        gain = static_cast<float>(std::pow(10.0, volume * 0.05));
    bufferCount = std::max(inputs, outputs);
    buffers = new float*[std::max<size_t>(bufferCount, 1)]();
    // Reserved up front so that lists within this capacity do not allocate while audio runs.
    events.reserve(kBlockEventCapacity);
    if (!processor) {
        mode = Bypassed;
        return;
    }
    processor->getLatency(latency, maxLatency);
    if (maxLatency != 0) {
        processor->addLatencyListener(this);
        delayLine = new DelayLine(outputs);
        delayLine->initEx(0);
        updateDelayLine(true);
    }
}

ProcWrap::~ProcWrap()
{
    // Has to happen while the unit still exists, so before the delete.
    if (delayLine && processor)
        processor->removeLatencyListener(this);
    delete processor;
    std::free(m_storage);
    delete[] buffers;
    delete delayLine;
}

void ProcWrap::setSettings(const EngineSettings* settings)
{
    logInfo("setSettings ", name);
    blockSize = settings ? settings->paddedBlockSize : 0;
    std::free(m_storage);
    m_storage = nullptr;
    // The pointers stay null if no memory follows, which the clearing loops test for.
    std::fill(buffers, buffers + bufferCount, nullptr);
    // The channels share one allocation, each starting at a multiple of 4 floats: a block of 510
    // frames takes a stride of 512.
    if (blockSize > 0 && bufferCount > 0) {
        // 16-byte aligned channels: the SSE kernels use aligned loads.
        const size_t stride = (blockSize + 3) & ~size_t(3);
        void* memory = nullptr;
        if (posix_memalign(&memory, 16, stride * bufferCount * sizeof(float)) == 0) {
            m_storage = static_cast<float*>(memory);
            std::memset(m_storage, 0, stride * bufferCount * sizeof(float));
            for (size_t c = 0; c < bufferCount; ++c)
                buffers[c] = m_storage + c * stride;
        } else {
            logError("ProcWrap::setSettings no memory for ", name);
            blockSize = 0;
        }
    }
    if (processor)
        processor->setSettings(settings);
    if (delayLine)
        delayLine->setSettings(settings);
    // The unit's latency may depend on the settings it just received, so it is read again, and an
    // announcement still waiting is dropped in favour of that reading.
    if (processor) {
        m_pending.store(kNone);
        processor->getLatency(latency, maxLatency);
        updateDelayLine(true);
    }
}

void ProcWrap::resume()
{
    if (processor)
        processor->resume();
    // Follows the unit's own resume, so a latency announced there already counts.
    applyPendingLatency();
    // A restart on the audio path grows nothing: the room is the settings' own.
    updateDelayLine(!tvklog::onAudioThread());
    if (delayLine)
        delayLine->resume();
    for (size_t c = 0; c < inputs && c < bufferCount; ++c)
        if (buffers[c])
            std::memset(buffers[c], 0, blockSize * sizeof(float));
}

void ProcWrap::suspend()
{
    if (processor)
        processor->suspend();
    for (size_t c = 0; c < inputs && c < bufferCount; ++c)
        if (buffers[c])
            std::memset(buffers[c], 0, blockSize * sizeof(float));
    events.clear();
    if (delayLine)
        delayLine->suspend();
}

void ProcWrap::setMode(int32_t newMode)
{
    if (!processor)
        return;
    mode = newMode;
    updateDelayLine(false);
}

void ProcWrap::latencyChanged(Processor*, uint64_t samples)
{
    // Compares with the last announced maximum and not with maxLatency, which may lag behind until
    // the announcement is applied.
    const uint64_t max = m_announcedMax.load();
    if (max >= DelayLine::kMaxSize) {
        logError("ProcWrap::updateDelayLine latency ", max, " above the largest compensation of ",
                 DelayLine::kMaxSize - 1, " for ", name);
        return;
    }
    if (max < samples) {
        logError("ProcWrap::updateDelayLine ", max, " < ", samples);
        return;
    }
    m_announcedLatency.store(samples);
    // One word holds both values, so a reader cannot pair a new latency with an old maximum. A
    // maximum of 64 and a latency of 16 give 0x4000000010.
    m_pending.store((max << 32) | samples);
}

void ProcWrap::maxLatencyChanged(Processor* unit, uint64_t samples)
{
    if (samples >= DelayLine::kMaxSize) {
        logError("ProcWrap::updateDelayLine latency ", samples, " above the largest compensation of ",
                 DelayLine::kMaxSize - 1, " for ", name);
        return;
    }
    uint64_t current = 0, ignored = 0;
    if (unit)
        unit->getLatency(current, ignored);
    if (samples < current) {
        logError("ProcWrap::updateDelayLine ", samples, " < ", current);
        return;
    }
    m_announcedMax.store(samples);
    m_announcedLatency.store(current);
    m_pending.store((samples << 32) | current);
}

void ProcWrap::applyPendingLatency()
{
    // Taking and clearing in a single step means an announcement arriving in between is not lost.
    const uint64_t packed = m_pending.exchange(kNone);
    if (packed == kNone)
        return;
    maxLatency = packed >> 32;
    latency = packed & 0xFFFFFFFFu;
    updateDelayLine(false);
}

void ProcWrap::updateDelayLine(bool mayAllocate)
{
    if (mayAllocate) {
        // Values read straight from the unit become the base against which later announcements are
        // checked.
        m_announcedLatency.store(latency);
        m_announcedMax.store(maxLatency);
    }
    if (maxLatency == 0 || !delayLine)
        return;
    if (maxLatency < latency) {
        if (mayAllocate)
            logError("ProcWrap::updateDelayLine ", maxLatency, " < ", latency);
        return;
    }
    if (maxLatency >= DelayLine::kMaxSize) {
        if (mayAllocate)
            logError("ProcWrap::updateDelayLine latency ", maxLatency, " above the largest compensation of ",
                     DelayLine::kMaxSize - 1, " for ", name);
        return;
    }
    if (mayAllocate)
        delayLine->ensureCapacity(maxLatency);
    // Without permission to allocate, a raised maximum is cut to the room at hand. The test keeps
    // a size of 0 from wrapping to a huge number.
    const size_t room = delayLine->size > 0 ? delayLine->size - 1 : 0;
    switch (mode) {
    case Active:
        // Unit and line together make up the maximum: with a maximum of 64 and a latency of 16 the
        // line adds 48.
        delayLine->setDelay(std::min<size_t>(maxLatency - latency, room));
        break;
    case Muted:
        delayLine->reset();
        break;
    case Bypassed:
        // The unit processes no audio in bypass, so the line has to supply the whole maximum.
        delayLine->setDelay(std::min<size_t>(maxLatency, room));
        delayLine->reset();
        break;
    default:
        break;
    }
}

uint32_t ProcWrap::process(PinTable& pins, int frames, int32_t stamp, const HostTimeInfo* transport)
{
    uint32_t flags = 0;
    // A second reader in the same block skips the work and gets the finished buffers with flags of
    // 0. Stamps have to rise from block to block, or the old audio is handed out again.
    if (lastStamp < stamp) {
        applyPendingLatency();
        events.clear();
        // The node's own list, just cleared, serves as the empty input until a link supplies
        // events. If several links do, the last one wins.
        const EngineEventList* inputEvents = &events;
        for (const GraphLink& link : links) {
            // A fresh table per link, so no pin of an earlier source can leak in.
            PinTable local;
            flags |= link.source->process(local, frames, stamp, transport);
            if (link.kind == 0) {
                if (local.events)
                    inputEvents = local.events;
            } else if (local.audio[link.sourcePin] && link.destinationPin < bufferCount && frames > 0) {
                std::memcpy(buffers[link.destinationPin], local.audio[link.sourcePin],
                            static_cast<size_t>(frames) * sizeof(float));
            }
        }
        // The unit works in place, so an unconnected input would otherwise feed it the previous
        // block's output.
        for (size_t c = 0; c < inputs && c < bufferCount; ++c)
            if (!connected[c] && buffers[c])
                std::memset(buffers[c], 0, blockSize * sizeof(float));

        float** channels = buffers;
        switch (mode) {
        case Active:
            // The gain comes last, so the delay line stores samples without it.
            flags |= processor->process(*inputEvents, events, channels, frames, transport);
            if (delayLine)
                delayLine->process(*inputEvents, events, channels, frames, transport);
            if (gain != 1.0f && frames > 0)
                for (size_t c = 0; c < outputs; ++c)
                    for (int i = 0; i < frames; ++i)
                        channels[c][i] *= gain;
            break;
        case Muted:
            for (size_t c = 0; c < bufferCount; ++c)
                if (buffers[c])
                    std::memset(buffers[c], 0, blockSize * sizeof(float));
            // Zero frames let the unit take its controllers while muted; StereoMixer, for one,
            // handles them before its early return. Events it sends are then dropped.
            flags |= processor->process(*inputEvents, events, channels, 0, nullptr);
            events.clear();
            break;
        case Bypassed:
            // The copied input stays in the buffers and so passes through, delayed if there is a
            // line. With no unit, incoming events are copied on as well.
            if (processor) {
                flags |= processor->process(*inputEvents, events, channels, 0, nullptr);
                if (delayLine)
                    delayLine->process(*inputEvents, events, channels, frames, transport);
            } else if (inputEvents != &events) {
                events.assign(inputEvents->begin(), inputEvents->end());
            }
            break;
        default:
            break;
        }
        lastStamp = stamp;
    }
    // Done on every call, so later readers get their pins too. The buffers still belong to this
    // node and are overwritten in the next block.
    for (size_t c = 0; c < outputs; ++c)
        pins.audio[c] = buffers[c];
    pins.events = &events;
    return flags;
}

} // namespace tessiv::Vexa
