// The audio path: one host block in, one block out.
//
// process() lets one thread at a time through, checks the block, collects the host's events, tries the engine mutex (a
// busy engine gives a silent block and keeps the events for the next one), lets the
// frame adapter make the rendered count a multiple of 4 and hands it to render(),
// which drains the user-interface queue, runs the instrument slots into double
// busses, converts them and runs the engine-level effects on the aux busses.
// Nothing here allocates or waits: the event lists were reserved up front and every
// lock is only tried.
#include "Engine.h"
#include "RelaxedValue.h"

#include "HostTimeInfo.h"
#include "SampleBufferHeap.h"
#include "Streamer.h"

#include <BoundaryRecords.h>
#include <ESlotDetails.h>
#include <ISlotDetails.h>
#include <MixKernels.h>

#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessiv::Vexa {

namespace {
constexpr uint32_t kInfinityBits = 0x7F800000u;

bool isInfinityAnnex(float annex)
{
    uint32_t bits;
    std::memcpy(&bits, &annex, sizeof bits);
    return bits == kInfinityBits;
}
} // namespace

void Engine::logBadFrames(int32_t frames)
{
    // A host that keeps sending oversized blocks must not flood the log: the first
    // refusal, then at most one line a second with the count in between.
    const double now = getSteadyClockSeconds();
    if (m_badFramesLogged && now - m_badFramesLastLog < 1.0) {
        ++m_badFramesSuppressed;
        return;
    }
    if (m_badFramesSuppressed)
        logError(static_cast<const void*>(this), " BAD sampleFrames:", frames, " max:", int32_t(m_hostMaxBlockSize),
                 " (", m_badFramesSuppressed, " more refused)");
    else
        logError(static_cast<const void*>(this), " BAD sampleFrames:", frames, " max:", int32_t(m_hostMaxBlockSize));
    m_badFramesLogged = true;
    m_badFramesLastLog = now;
    m_badFramesSuppressed = 0;
}

void Engine::tellOverflows(bool finish)
{
    // One line an episode of overflowing blocks, written when it is over; a block
    // only reads the clock while one is untold.
    if (!m_overflows.untold())
        return;
    // At close the last one is told unless a block runs now (it will tell it).
    if (finish) {
        if (m_blockRunning.test_and_set(std::memory_order_acquire))
            return;
        std::string line;
        if (m_overflows.finish(line, " Engine::process:"))
            logError(static_cast<const void*>(this), line);
        m_blockRunning.clear(std::memory_order_release);
        return;
    }
    // A block composes into room reserved beforehand: no allocation.
    if (m_overflows.look(getSteadyClockSeconds(), m_overflowLine, " Engine::process:"))
        logError(static_cast<const void*>(this), m_overflowLine);
}

namespace {
EngineEvent fromHost(const HostMIDIEvent& raw)
{
    EngineEvent e;
    e.status = raw.status;
    e.data1 = raw.data1 & 0x7F;
    e.data2 = raw.data2 & 0x7F;
    e.flags = EngineEvent::RawFromHost;
    e.frame = int32_t(raw.frame);
    std::memcpy(&e.annex, &raw.annex, sizeof e.annex);
    e.decodeMIDI();
    return e;
}
} // namespace

uint64_t Engine::parseHostEvents(const EngineEventBlock& block, EngineEventList& list, size_t room)
{
    const uint64_t count = std::min<uint64_t>(block.count, kMaxBlockEvents);
    return takeCallEvents(
        m_thinner, m_carry, room, list.size(), count,
        [&block](uint64_t i, EngineEvent& e) {
            if (block.events[i].status > 0xEF)
                return false;
            e = fromHost(block.events[i]);
            return true;
        },
        [&list](const EngineEvent& e) { list.push_back(e); },
        [this, &block](uint64_t i) {
            const HostMIDIEvent& raw = block.events[i];
            if ((raw.status & 0xF0) == 0xB0) {
                const ControllerHandler handler = m_controllerHandlers[raw.data1 & 0x7F];
                (this->*handler)(raw);
            }
        });
}

void DeviceMIDIInput::receiveShortMessage(uint32_t message)
{
    const size_t write = m_write.load(std::memory_order_relaxed);
    if (write - m_read.load(std::memory_order_acquire) >= kCapacity - 1) {
        m_lost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_ring[write % kCapacity] = message;
    m_write.store(write + 1, std::memory_order_release);
}

void DeviceMIDIInput::inputEnded()
{
    // Must get through: the ring's last place is kept for it.
    const size_t write = m_write.load(std::memory_order_relaxed);
    if (write - m_read.load(std::memory_order_acquire) >= kCapacity)
        return;
    m_ring[write % kCapacity] = kEnded;
    m_write.store(write + 1, std::memory_order_release);
}

bool DeviceMIDIInput::pop(uint32_t& message)
{
    const size_t read = m_read.load(std::memory_order_relaxed);
    if (read == m_write.load(std::memory_order_acquire))
        return false;
    message = m_ring[read % kCapacity];
    m_read.store(read + 1, std::memory_order_release);
    return true;
}

void DeviceMIDIInput::follow(uint8_t status, uint8_t data1, uint8_t data2)
{
    const uint8_t channel = status & 0x0F;
    uint64_t& word = heldNotes[channel * 2 + data1 / 64];
    const uint64_t bit = 1ull << (data1 % 64);
    if ((status & 0xF0) == 0x90 && data2 > 0)
        word |= bit;
    else if ((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90)
        word &= ~bit;
    else if ((status & 0xF0) == 0xB0 && data1 == 64)
        heldPedals = pedalDown(uint32_t(data2)) ? uint16_t(heldPedals | (1u << channel))
                                                : uint16_t(heldPedals & ~(1u << channel));
}

void Engine::takeDeviceInput(EngineEventList& list, size_t room)
{
    DeviceMIDIInput& in = m_deviceInput;
    auto add = [&](uint8_t status, uint8_t data1, uint8_t data2) {
        HostMIDIEvent raw;
        raw.status = status;
        raw.data1 = data1 & 0x7F;
        raw.data2 = data2 & 0x7F;
        if ((raw.status & 0xF0) == 0xB0) {
            const ControllerHandler handler = m_controllerHandlers[raw.data1];
            (this->*handler)(raw);
        }
        // Behind what waits, in order: into the room while nothing waits.
        if (m_carry.empty() && list.size() < room)
            list.push_back(fromHost(raw));
        else
            m_carry.add(fromHost(raw));
    };
    for (;;) {
        if (in.releasing) {
            // The ended input's held notes and pedals go up.
            for (uint8_t channel = 0; channel < 16; ++channel) {
                if (in.heldPedals & (1u << channel)) {
                    add(uint8_t(0xB0 | channel), 64, 0);
                    in.heldPedals = uint16_t(in.heldPedals & ~(1u << channel));
                }
                for (uint8_t note = 0; note < 128; ++note) {
                    uint64_t& word = in.heldNotes[channel * 2 + note / 64];
                    if (word & (1ull << (note % 64))) {
                        add(uint8_t(0x80 | channel), note, 0);
                        word &= ~(1ull << (note % 64));
                    }
                }
            }
            in.releasing = false;
        }
        uint32_t message = 0;
        if (!in.pop(message))
            return;
        if (message == DeviceMIDIInput::kEnded) {
            in.releasing = true;
            continue;
        }
        const auto status = uint8_t(message & 0xFF);
        const auto data1 = uint8_t((message >> 8) & 0x7F);
        const auto data2 = uint8_t((message >> 16) & 0x7F);
        // Channel messages only, as from the host.
        if (status < 0x80 || status > 0xEF)
            continue;
        in.follow(status, data1, data2);
        add(status, data1, data2);
    }
}

uint64_t Engine::readEventList(const EngineEventListHeader& header, EngineEventList& list, size_t room)
{
    const auto* events = reinterpret_cast<const uint8_t*>(&header) + sizeof(EngineEventListHeader);
    return takeCallEvents(
        m_thinner, m_carry, room, list.size(), header.count,
        [events](uint64_t i, EngineEvent& e) {
            std::memcpy(&e, events + size_t(i) * sizeof(EngineEvent), sizeof e);
            if (isInfinityAnnex(e.annex))
                return false;
            if (e.flags & 0x03)
                e.decodeMIDI();
            return true;
        },
        [&list](const EngineEvent& e) { list.push_back(e); }, [](uint64_t) {});
}

void Engine::takeBlockEvents(const EngineProcessRecord& record, bool listForm)
{
    // The late events of the last render join the list in front: the room is shared.
    EngineEventList& list = m_hostEvents;
    const size_t room = kMaxEngineBlockEvents - std::min(m_lateEvents.size(), kMaxEngineBlockEvents);
    const bool waited = !m_carry.empty();
    EngineEvent e;
    while (list.size() < room && m_carry.pop(e))
        list.push_back(e);
    // The device's messages came before this block began.
    takeDeviceInput(list, room);
    uint64_t folded = 0;
    if (record.inEvents) {
        if (listForm) {
            if (record.version >= 2)
                folded = readEventList(*static_cast<const EngineEventListHeader*>(record.inEvents), list, room);
        } else {
            folded = parseHostEvents(*static_cast<const EngineEventBlock*>(record.inEvents), list, room);
        }
    }
    folded += m_carry.takeFolded();
    const uint64_t carried = m_carry.takeCarried();
    const uint64_t lost = m_carry.takeLost() + m_deviceInput.takeLost();
    if (waited || carried || folded || lost)
        m_overflows.note(carried, folded, lost, getSteadyClockSeconds());
}

void Engine::silentBlock(const EngineProcessRecord& record)
{
    if (record.frames > 0 && record.outputs)
        for (int64_t c = 0; c < m_outputs; ++c)
            if (record.outputs[c])
                std::memset(record.outputs[c], 0, size_t(record.frames) * sizeof(float));
    clearEventOutput(record);
}

void Engine::clearEventOutput(const EngineProcessRecord& record)
{
    if (!record.outEvents)
        return;
    // A list-form output only has a 32-bit count; the plain form a 64-bit one. Both
    // start at byte 0, and bit 0 of byte 4 tells them apart.
    if (isEngineEventList(record.outEvents))
        reinterpret_cast<EngineEventListHeader*>(record.outEvents)->count = 0;
    else
        record.outEvents->count = 0;
}

[[gnu::hot]] void Engine::process(const EngineProcessRecord& record)
{
    // Only one thread runs a block at a time, and none waits: a block that meets
    // another thread's is silent (the host's audio has just come back from a pause).
    // Its lines go to the log's queue: a block writes no file and takes no lock for them.
    tvklog::AudioThreadScope audioThread;
    if (m_blockRunning.test_and_set(std::memory_order_acquire)) {
        silentBlock(record);
        return;
    }
    runBlock(record);
    tellOverflows(false);
    m_blockRunning.clear(std::memory_order_release);
}

bool Engine::restartProcessing()
{
    for (ISlotDetails* slot : instrumentSlots)
        if (!slot->restart())
            return false;
    for (ESlotDetails* slot : effectSlots)
        if (!slot->restart())
            return false;
    m_adapter.reset(size_t(std::max<int64_t>(m_outputs, 0)));
    m_lateEvents.clear();
    m_restingSettled = false;
    m_restarting = false;
    return true;
}

[[gnu::hot]] void Engine::runBlock(const EngineProcessRecord& record)
{
    // Taken before this block's events: those came after the request and stay.
    if (m_restartRequested.exchange(false, std::memory_order_acq_rel)) {
        m_carry.clear();
        m_hostEvents.clear();
        m_quietFrames = 0;
        m_restarting = true;
    }
    const int32_t f = record.frames;
    m_processCalls.fetch_add(1, std::memory_order_relaxed);
    setValue(DID_CURBUFFERSIZE, float(f));
    setValue(DID_CURCORE, -1.0f);
    double now = 0.0;
    m_lastProcessTime.store(getTimeSeconds(now), std::memory_order_relaxed);

    if (f < 0 || f > int32_t(m_hostMaxBlockSize)) {
        logBadFrames(f);
        return;
    }
    m_totalTime += double(f) * m_audio.inverseSampleRate;
    setValue(DID_TIMEENGINE, float(m_totalTime));
    if (f > 0 && !m_audioRendered.load(std::memory_order_relaxed))
        m_audioRendered.store(true, std::memory_order_relaxed);

    for (EngineEvent& e : m_hostEvents)
        e.frame = 0;

    const bool listForm = isEngineEventList(record.inEvents);
    takeBlockEvents(record, listForm);

    if (quietBlock(record))
        return;
    if (!m_mutex.tryLock()) {
        silentBlock(record);
        return;
    }
    if (m_restarting && !restartProcessing()) {
        silentBlock(record);
        m_mutex.unlock();
        return;
    }
    if (restingBlock(record)) {
        m_mutex.unlock();
        return;
    }
    // The slots run: their units' answers are void until they are asked again.
    m_restingSettled = false;

    // Without buffers for the announced outputs (no settings yet, or an allocation
    // that failed) the block is silent; the events still reach the slots.
    const bool buffersReady = outputBuffers.size() >= size_t(m_outputs) && mainBusses.size() >= 2 &&
                              workBuffers.size() >= 2 && inputBuffers.size() >= size_t(m_inputs);
    const int32_t carried = m_adapter.carry();
    const int32_t r = m_adapter.adapt(f);
    if (buffersReady && record.inputs)
        m_adapter.adaptInputs(record.inputs, inputBuffers.channels.data(), size_t(m_inputs), f);
    placeHostEvents(f, carried, r);
    render(buffersReady ? outputBuffers.channels.data() : nullptr, buffersReady ? r : 0, m_hostEvents, record.time);
    m_hostEvents.clear();
    if (buffersReady)
        m_adapter.adaptOutputs(record.outputs, outputBuffers.channels.data(), size_t(m_outputs), f);
    else if (record.outputs && f > 0)
        for (int64_t c = 0; c < m_outputs; ++c)
            if (record.outputs[c])
                std::memset(record.outputs[c], 0, size_t(f) * sizeof(float));

    if (record.outEvents) {
        clearEventOutput(record);
        if (relaxedLoad(midiOutMode) == 2 && record.inEvents && !listForm && !isEngineEventList(record.outEvents))
            std::memcpy(record.outEvents, record.inEvents, sizeof(EngineEventBlock));
    }
    m_mutex.unlock();
}

void Engine::placeHostEvents(int32_t hostFrames, int32_t carried, int32_t frames)
{
    // An event acts at its own frame of the engine's timeline, whatever the host's
    // block size: shifted by the frames the adapter held back, and kept for the next
    // render when that frame lies beyond this one.
    const int32_t last = std::max(hostFrames - 1, 0);
    for (EngineEvent& e : m_hostEvents)
        e.frame = std::clamp(e.frame, 0, last) + carried;
    // Within the room: the block took its events into what the late ones left.
    m_hostEvents.insert(m_hostEvents.begin(), m_lateEvents.begin(), m_lateEvents.end());
    m_lateEvents.clear();
    size_t kept = 0;
    for (EngineEvent e : m_hostEvents) {
        if (e.frame >= frames) {
            // Within the reserve: the audio thread never grows the list.
            e.frame -= frames;
            if (m_lateEvents.size() < kMaxEngineBlockEvents)
                m_lateEvents.push_back(e);
        } else {
            m_hostEvents[kept++] = e;
        }
    }
    m_hostEvents.resize(kept);
}

bool Engine::restingBlock(const EngineProcessRecord& record)
{
    // Inputs may carry sound; anything queued for a slot wakes it.
    const int32_t f = record.frames;
    if (f <= 0 || m_inputs != 0 || !m_hostEvents.empty() || !m_lateEvents.empty() || m_midiShare.pending() ||
        outputBuffers.size() < size_t(m_outputs))
        return false;
    // Asked again only when something may have changed the answer since it was last
    // yes: the slots, their sends and units are each a cold read after the host's
    // sleep. The count is read first, so a change made during the question asks again.
    const uint32_t wakes = restWakes().load(std::memory_order_acquire);
    if (!m_restingSettled || wakes != m_restingWakes) {
        for (size_t k = 0; k < m_auxPairs && k < 8; ++k)
            if (m_auxBusTable[k] && m_auxBusTable[k]->isBypassed() == 0)
                return false;
        // The sends render() mixes: 8 + k for output pair k, k for aux pair k.
        uint32_t mixed = 0;
        for (size_t k = 0; 2 * k < size_t(std::max<int64_t>(m_outputs, 0)) && 8 + k < 32; ++k)
            mixed |= 1u << (8 + k);
        for (size_t k = 0; k < m_auxPairs && k < 8; ++k)
            mixed |= 1u << k;
        for (ISlotDetails* slot : instrumentSlots)
            if (!slot->resting(mixed))
                return false;
        m_restingWakes = wakes;
        m_restingSettled = true;
    }
    // The slots are skipped: their state stands still, as a resting synth's does, so
    // the next note sounds as if every block had run. The adapter still plays out
    // the frames it holds and takes the block's silence.
    m_adapter.adapt(f);
    m_adapter.adaptSilence(record.outputs, size_t(m_outputs), f);
    // Once the adapter holds only silence and a block of this size leaves it so, the
    // next such block is the host's silence alone, and needs not even this mutex.
    m_quietFrames = m_adapter.passesSilence(size_t(std::max<int64_t>(m_outputs, 0)), f) ? f : 0;
    m_quietOutputs = m_outputs;
    finishRestingBlock(record);
    return true;
}

[[gnu::hot]] bool Engine::quietBlock(const EngineProcessRecord& record)
{
    // What a resting block does once nothing changed since the last one. The state
    // the mutex guards is not read (a resting block left no late events, and a quiet
    // one adds none), so a set-up thread holding it meanwhile changes nothing here,
    // and counts a change for the next block.
    if (!m_restingSettled || record.frames <= 0 || record.frames != m_quietFrames || !m_hostEvents.empty() ||
        m_midiShare.pending() || restWakes().load(std::memory_order_acquire) != m_restingWakes)
        return false;
    m_quietCalls.fetch_add(1, std::memory_order_relaxed);
    if (record.outputs)
        for (int64_t c = 0; c < m_quietOutputs; ++c)
            if (record.outputs[c])
                std::memset(record.outputs[c], 0, size_t(record.frames) * sizeof(float));
    finishRestingBlock(record);
    return true;
}

[[gnu::hot]] void Engine::finishRestingBlock(const EngineProcessRecord& record)
{
    publishTime(record.time);
    if (record.outEvents) {
        clearEventOutput(record);
        if (relaxedLoad(midiOutMode) == 2 && record.inEvents && !isEngineEventList(record.inEvents) &&
            !isEngineEventList(record.outEvents))
            std::memcpy(record.outEvents, record.inEvents, sizeof(EngineEventBlock));
    }
}

[[gnu::hot]] void Engine::publishTime(const HostTimeInfo* time)
{
    if (time) {
        setValue(DID_BPM, float(time->tempo));
        setValue(DID_TRANSPORT, float(time->playing));
        setValue(DID_SIGNUM, float(time->timeSigNumerator));
        setValue(DID_SIGDEN, float(time->timeSigDenominator));
        setValue(DID_PPQSONG, float(time->ppqPosition));
        setValue(DID_PPQBAR, float(time->barStartPosition));
    } else {
        setValue(DID_BPM, 120.0f);
    }
}

void Engine::render(float* const* outputs, int32_t r, EngineEventList& hostEvents, const HostTimeInfo* time)
{
    m_renderCalls.fetch_add(1, std::memory_order_relaxed);
    m_windowFrames += uint32_t(std::max(r, 0));
    bool closesWindow = false;
    if (m_windowFrames >= m_windowLength) {
        m_windowFrames = 0;
        *m_statistics = EngineStatistics{};
        closesWindow = true;
    }

    publishTime(time);

    if (m_midiShare.drain(m_drainedEvents) && !m_lossReported) {
        logError("**** Async share parameter loss occured INVESTIGATE****!!");
        m_lossReported = true;
    }
    for (const EngineEvent& e : m_drainedEvents) {
        if (e.kind <= 2 && e.channel < instrumentSlots.size())
            instrumentSlots[e.channel]->addEvent(e);
        else if (e.channel < effectSlots.size())
            effectSlots[e.channel]->addEvent(e);
    }
    m_drainedEvents.clear();

    const size_t outs = size_t(std::max<int64_t>(m_outputs, 0));
    if (r > 0) {
        // Every main bus, the never-converted right one of a mono output included, so
        // nothing accumulates across blocks.
        for (size_t c = 0; c < mainBusses.size(); ++c)
            std::memset(mainBusses[c], 0, size_t(r) * sizeof(double));
        for (size_t c = 0; c < auxBusses.size(); ++c)
            std::memset(auxBusses[c], 0, size_t(r) * sizeof(double));
    }

    float** work = workBuffers.channels.data();
    for (size_t j = 0; j < instrumentSlots.size(); ++j) {
        ISlotDetails* slot = instrumentSlots[j];
        const bool current = relaxedLoad(automationSlot) == int32_t(j) && relaxedLoad(automationLevel) == 0;
        slot->filterEvents(hostEvents, current);
        if (r > 0)
            for (size_t c = 0; c < size_t(m_inputs) && c < workBuffers.size(); ++c)
                std::memcpy(work[c], inputBuffers[c], size_t(r) * sizeof(float));
        const bool rendered = slot->process(work, m_slotOutEvents, r, time, closesWindow ? m_statistics.get() : nullptr);
        if (rendered && r > 0) {
            for (size_t k = 0; 2 * k < outs; ++k)
                slot->mixToBus(work[0], work[1], mainBusses[2 * k], mainBusses[2 * k + 1], r, 8 + k);
            for (size_t k = 0; k < m_auxPairs && 2 * k + 1 < auxBusses.size(); ++k)
                slot->mixToBus(work[0], work[1], auxBusses[2 * k], auxBusses[2 * k + 1], r, k);
        }
        m_slotOutEvents.clear();
    }

    if (r > 0 && outputs) {
        if (outs == 1)
            MixKernels.convertMono(mainBusses[0], outputs[0], r);
        else
            for (size_t c = 0; c + 1 < outs; c += 2)
                MixKernels.convertStereo(mainBusses[c], mainBusses[c + 1], outputs[c], outputs[c + 1], r);
    }

    for (size_t k = 0; k < m_auxPairs && k < 8; ++k) {
        ESlotDetails* effect = m_auxBusTable[k];
        if (!effect || effect->isBypassed() != 0)
            continue;
        if (r > 0 && 2 * k + 1 < auxBusses.size())
            MixKernels.convertStereo(auxBusses[2 * k], auxBusses[2 * k + 1], work[0], work[1], r);
        effect->filterEvents(hostEvents, false);
        effect->process(work, r, time);
        if (r > 0 && outputs && outs > 0) {
            if (outs == 1)
                MixKernels.addMono(work[0], outputs[0], r);
            else
                MixKernels.addStereo(work[0], work[1], outputs[0], outputs[1], r);
        }
    }

    // Every road to the host's buffers starts here: what the slots' holds let pass
    // still adds up on the busses and in the effects.
    if (r > 0 && outputs && m_outputHold.hold(outputs, outs, r, m_audio.sampleRate))
        m_outputHold.tell(static_cast<const void*>(this), " Engine");

    if (closesWindow)
        publishStatistics();
}

void Engine::publishStatistics()
{
    const int64_t* figures = m_statistics->figures; // notes, filters, layers, EGs, LFOs
    setValue(DID_NOTES, float(figures[0]));
    setValue(DID_LAYERS, float(figures[2]));
    setValue(DID_FILTERS, float(figures[1]));
    setValue(DID_EGS, float(figures[3]));
    setValue(DID_LFOS, float(figures[4]));
    tessiv::SampleMemoryStatistics memory;
    float load = 0.0f;
    if (m_heap)
        memory = m_heap->statistics();
    if (m_streamer)
        load = m_streamer->getAverageLoad();
    setValue(DID_RAM_DIRECT, float(memory.direct));
    setValue(DID_RAM_LOOP, float(memory.loop));
    setValue(DID_RAM_STRM, float(memory.streamed));
    setValue(DID_RAM_STRMX, float(memory.streamedExtra));
    setValue(DID_RAM_TOTAL, float(memory.direct + memory.loop + memory.streamed + memory.streamedExtra));
    setValue(DID_DISKUSAGE, load);
    setValue(DID_STRM_UNDERFLOW, float(memory.underflows));
    setValue(DID_STRMPENDINGREAD, float(memory.pendingReads));
}

} // namespace tessiv::Vexa
