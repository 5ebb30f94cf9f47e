/*
 * Supplies units with simple, predictable behaviour for graph tests: one scales audio, one delays
 * it and announces latencies, one records events. The factory creates them by identifier, so a
 * test does not construct them itself; the static last pointers lead it to the newest latency unit
 * or recorder.
 */
#include "TestUnits.h"

#include "Factory.h"

namespace tessiv::test {

void GainUnit::getParameterEvents(EngineEventList& out)
{
    out.push_back(EngineEvent::parameter(parameterOffset, gains[0]));
    out.push_back(EngineEvent::parameter(parameterOffset + 1, gains[1]));
}

bool GainUnit::getIOChannels(Vexa::IOConfig* io)
{
    io->inputs = io->outputs = 2;
    return true;
}

uint32_t GainUnit::process(const EngineEventList& in, EngineEventList&, float** audio, int frames,
                           const HostTimeInfo*)
{
    uint32_t flags = 0;
    // Events are applied before the audio, so a new gain covers the whole block, and the last
    // event for a channel wins. With offset 300, number 301 gives k = 1, the right gain.
    for (const EngineEvent& e : in) {
        const int k = e.number - parameterOffset;
        if (e.type == EngineEvent::Controller && (k == 0 || k == 1)) {
            gains[k] = e.value;
            flags |= Vexa::ProcessConsumedController;
        }
    }
    if (audio && frames > 0) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                audio[c][i] *= gains[c];
        flags |= Vexa::ProcessWroteAudio;
    }
    return flags;
}

LatencyUnit* LatencyUnit::last = nullptr;

LatencyUnit::~LatencyUnit()
{
    // Destroying an older instance must not clear the pointer to a newer one.
    if (last == this)
        last = nullptr;
}

void LatencyUnit::getLatency(uint64_t& latency, uint64_t& maxLatency)
{
    latency = reportedLatency;
    maxLatency = reportedMax;
}

void LatencyUnit::resume()
{
    for (auto& ring : m_ring)
        for (float& x : ring)
            x = 0.0f;
    m_pos = 0;
}

uint32_t LatencyUnit::process(const EngineEventList&, EngineEventList&, float** audio, int frames,
                              const HostTimeInfo*)
{
    if (!audio || frames <= 0)
        return 0;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            // The old sample is read before its slot is overwritten, so each input returns exactly
            // kOwnDelay frames later.
            const float x = audio[c][i];
            audio[c][i] = m_ring[c][m_pos];
            m_ring[c][m_pos] = x;
        }
        m_pos = (m_pos + 1) % kOwnDelay;
    }
    return Vexa::ProcessWroteAudio;
}

void LatencyUnit::announceLatency(uint64_t samples)
{
    // Only the listeners are told; reportedLatency keeps its value, so getLatency does not follow
    // an announcement.
    for (auto* listener : latencyListeners)
        listener->latencyChanged(this, samples);
}

void LatencyUnit::announceMaxLatency(uint64_t samples)
{
    for (auto* listener : latencyListeners)
        listener->maxLatencyChanged(this, samples);
}

EventRecorder* EventRecorder::last = nullptr;

EventRecorder::~EventRecorder()
{
    if (last == this)
        last = nullptr;
}

uint32_t EventRecorder::process(const EngineEventList& in, EngineEventList& out, float**, int frames,
                                const HostTimeInfo*)
{
    seen.insert(seen.end(), in.begin(), in.end());
    // If both names refer to one list, the events are already in the output, and appending would
    // double them.
    if (&in != &out)
        out.insert(out.end(), in.begin(), in.end());
    // Calls that carry only events have no frames and are not counted.
    if (frames > 0)
        ++audioBlocks;
    return 0;
}

void registerTestUnits()
{
    auto& factory = Vexa::Factory::instance();
    factory.registerInProcess("test.gain", [] { return new GainUnit(); });
    factory.registerInProcess("test.latency", [] { return new LatencyUnit(); });
    factory.registerInProcess("test.recorder", [] { return new EventRecorder(); });
}

} // namespace tessiv::test
