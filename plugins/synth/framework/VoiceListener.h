// What a voice manager tells its owner about its voices.
#pragma once

#include <cstdint>

namespace QSB {

class VoiceListener {
public:
    virtual ~VoiceListener() = default;
    virtual void voiceStarted(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity) = 0;
    // retrigger: 1 for a same-key retrigger or a steal, 0 for a mono return to a held key.
    virtual void voiceTaken(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity, bool retrigger) = 0;
    virtual void voiceReleased(uint64_t part, uint64_t voice, uint8_t key, uint8_t releaseVelocity) = 0;
    virtual void voiceKilled(uint64_t part, uint64_t voice, uint8_t key) = 0;
    virtual void voicePitchChanged(uint64_t part, uint64_t voice) = 0;
    virtual void voiceAmplitudeChanged(uint64_t part, uint64_t voice) = 0;
    virtual void allVoicesReleased(uint64_t) {}
    virtual void voiceExpression(uint64_t, uint64_t, int, float) {}
};

} // namespace QSB
