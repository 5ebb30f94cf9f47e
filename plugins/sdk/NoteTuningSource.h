// Per-note tuning a slot offers its instrument: the engine implements it, plug-ins
// reach it only through host requests 13-15 and the synth framework asks it for key
// frequencies. The slot owns the object and keeps it at one address for its whole
// life. Every note argument is taken modulo 128.
#pragma once

#include <cstdint>

namespace QSB {

class NoteTuningSource {
public:
    virtual ~NoteTuningSource() = default;
    virtual double noteFrequency(uint32_t note) = 0;  // Hz
    virtual double retuningCents(uint32_t note) = 0;  // deviation from equal temperament
    virtual bool shouldFilterNote(uint32_t note) = 0; // true: the note must not sound
};

} // namespace QSB
