// Per-note tuning that an instrument slot offers to the instrument playing in it.
// One interface for the engine (which implements it) and the plug-ins (which ask it).
// Every note argument is taken modulo 128.
#pragma once

#include <cstdint>

namespace QSB {

class NoteTuningSource {
public:
    virtual ~NoteTuningSource() = default;
    virtual double noteFrequency(uint32_t note) = 0;   // Hz
    virtual double retuningCents(uint32_t note) = 0;   // deviation from equal temperament
    virtual bool shouldFilterNote(uint32_t note) = 0;  // true: do not sound
};

} // namespace QSB
