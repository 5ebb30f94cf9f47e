// The events of one instrument block made safe to cut into render runs: offsets
// clamped into the block and sorted (stable, so equal offsets keep their order),
// note events outside keys 0-127 and events with a non-finite value left out. A
// plug-in that sends one stray offset therefore loses nothing: its note-offs
// still release. The first stray offset is logged, then at most one a second.
//
// Storage is reserved once: a block of the engine's whole room (kMaxCallEvents)
// plus 512 from MIDI effects never allocates; further events are dropped and logged
// the same way.
#pragma once

#include "EngineEvent.h"

#include <BoundaryRecords.h>

#include <cstdint>

namespace tessiv::Vexa {

class SFZBlockEvents {
public:
    static constexpr size_t kCapacity = kMaxCallEvents + 512;

    SFZBlockEvents() { m_events.reserve(kCapacity); }

    // `now`: the instrument's running time in seconds, for the log's pace;
    // `owner` leads the log line. The list stays valid until the next call.
    const EngineEventList& prepare(const EngineEventList& in, uint32_t frames, double now, const void* owner);

    // Blocks that needed a mend, logged or not.
    uint64_t mendedBlocks() const { return m_mended; }

private:
    bool mayLog(double now);

    EngineEventList m_events;
    double m_lastLog = 0.0;
    bool m_logged = false;
    uint64_t m_mended = 0;
};

// Global modulators run at the rendering rate through a scratch of `most` frames:
// an engine block of `frames` advances them frames << shift frames, in pieces.
template <typename Step>
void advanceInPieces(uint64_t frames, uint8_t shift, uint32_t most, Step&& step)
{
    for (uint64_t left = frames << shift; left > 0;) {
        const uint32_t piece = left < most ? uint32_t(left) : most;
        step(piece);
        left -= piece;
    }
}

} // namespace tessiv::Vexa
