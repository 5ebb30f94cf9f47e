/*
 * Copies a block's events one by one into a member list, leaving out unusable ones, pulling
 * offsets into the block and inserting each at its place. mayLog paces the messages, while the
 * mend counter goes up at most once per block. The returned reference is that member list, which
 * the next prepare clears.
 */
#include "SFZBlockEvents.h"

#include <TVK/Log.h>

#include <cmath>

namespace tessiv::Vexa {

namespace {

bool carriesKey(int32_t type)
{
    switch (type) {
    case EngineEvent::NoteOff:
    case EngineEvent::NoteOn:
    case EngineEvent::PolyPressure:
    case EngineEvent::NoteOnId:
    case EngineEvent::NoteOffId:
        return true;
    default:
        return false;
    }
}

// Tables of 128 keys are indexed by these numbers; a NaN would pass every range test.
bool usable(const EngineEvent& e)
{
    if (!std::isfinite(e.value))
        return false;
    return !carriesKey(e.type) || (e.number >= 0 && e.number <= 127);
}

} // namespace

bool SFZBlockEvents::mayLog(double now)
{
    // A clock that has gone backwards logs at once, so a restarted running time does not mute the
    // log until it catches up.
    if (m_logged && !(now - m_lastLog >= 1.0) && now >= m_lastLog)
        return false;
    m_logged = true;
    m_lastLog = now;
    return true;
}

const EngineEventList& SFZBlockEvents::prepare(const EngineEventList& in, uint32_t frames, double now,
                                               const void* owner)
{
    m_events.clear();
    const uint32_t last = frames > 0 ? frames - 1 : 0;
    bool mended = false;
    bool reported = false;
    uint32_t previous = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        EngineEvent e = in[i];
        // Read as unsigned, a negative frame becomes a huge offset and ends up on the block's last
        // frame.
        const uint32_t offset = uint32_t(e.frame);
        // The walk reports the first problem as the unmended check would have.
        if (!reported && offset != 0 && offset >= frames) {
            reported = mended = true;
            if (mayLog(now))
                logError(owner, " bad bufTick from MIDI plugin:", offset, " bs:", frames);
        } else if (!reported && offset < previous) {
            reported = mended = true;
            if (mayLog(now))
                logError(owner, " bad bufTick from MIDI plugin new:", offset, " old:", previous);
        }
        previous = offset;
        if (!usable(e))
            continue;
        if (m_events.size() == m_events.capacity()) {
            if (mayLog(now))
                logError(owner, " instrument: more than ", kCapacity, " events in one block, the rest dropped");
            mended = true;
            break;
        }
        e.frame = int32_t(offset > last ? last : offset);
        // Insertion keeps equal offsets in arrival order and costs nothing on sorted input.
        m_events.push_back(e);
        // With offsets 0, 40, 10 the last event swaps once past 40 and stops behind 0. The strict
        // comparison is what keeps equal offsets in order.
        for (size_t j = m_events.size() - 1; j > 0 && uint32_t(m_events[j - 1].frame) > uint32_t(m_events[j].frame); --j)
            std::swap(m_events[j - 1], m_events[j]);
    }
    if (mended)
        ++m_mended;
    return m_events;
}

} // namespace tessiv::Vexa
