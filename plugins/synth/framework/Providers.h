// What the framework asks of its owners for tempo and pitch.
#pragma once

#include <cstdint>

namespace QSB {

// Tempo and transport, in beats per minute and quarter notes. The chip controller
// answers from the host's transport.
class SyncProvider {
public:
    virtual ~SyncProvider() = default;
    virtual float syncBase() = 0;       // the fixed base tempo
    virtual float getTempo() = 0;
    virtual float getSongPosition() = 0;
    virtual float getBarStart() = 0;
};

// Current frequency in Hz of a voice of a part.
class PitchProvider {
public:
    virtual ~PitchProvider() = default;
    virtual float voiceFrequency(uint64_t part, uint64_t voice) = 0;
};

} // namespace QSB
