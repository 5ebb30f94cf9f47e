// One sounding voice of the sample instrument: one region played for one note.
// The instrument keeps 256 of these, binds each once to its session block, sets up
// effects and modulators when it takes one (SFZVoicePools), then calls start. Each
// run of frames it calls render, which applies delay, modulators, pitch, the
// source, the voice effects, gain, envelope and pan into double busses.
#pragma once

#include "SFZLayerEG.h"
#include "SFZLayerLFO.h"
#include "SFZModulation.h"
#include "SFZSource.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct HostTimeInfo;

namespace tessiv::Vexa {

class SFZLayerEffect;
class SFZLayerFilter;
struct SFZVoiceGroupState;

// Target indices of a voice (those of the modulation target table).
enum SFZLayerTarget : int32_t {
    TargetAmplitude = 0,
    TargetPan = 1,
    TargetWidth = 2,
    TargetVolume = 3,
    TargetPitch = 4,
    TargetDecim = 5,
    TargetBitred = 6,
    TargetAmpEG = 7,
    TargetDynParam0 = 8,
};
inline constexpr int32_t kSFZLayerTargets = 32;
inline constexpr int32_t kSFZLayerFilters = 5;
inline constexpr int32_t kSFZLayerMods = 32;
inline constexpr int32_t kSFZLayerEffects = 8;
// Pitch is held within ten octaves either way so ratios and phases stay finite.
inline constexpr double kSFZPitchLimit = 12000.0;
// Bounds of a voice's volume in dB and of its amplitude, modulations included. The
// four levels (global, master, group, region volume) each reach +6 dB and add up, so
// the volume reaches +24 dB.
inline constexpr double kSFZVolumeFloor = -144.0;
inline constexpr double kSFZVolumeCeiling = 24.0;
inline constexpr double kSFZAmplitudeLimit = 1.0;
// The voice's output ceiling: +24 dB over full scale, the loudest a full-scale sample
// gets from the levels alone. Filters and equaliser bands boost on top of that
// (five stages of up to +24 dB, resonance up to 40 dB a section), so a voice's
// samples are held to it after gain and envelope; a sample below it is untouched.
inline constexpr float kSFZOutputCeiling = 15.848932f; // 10^(24/20)

// Where a starting voice's crossfade value x lies; clamped to [0, 1], and a range
// with no width is a step at its top.
double sfzCrossfade(double v, double lo, double hi);
// Pan gains of p in [-1, 1] by law 0 (equal power) or 1 (balance).
void sfzPanGains(double p, int32_t law, float& left, float& right);

class SFZLayer : public SFZIntModulated {
public:
    SFZLayer();
    SFZLayer(const SFZLayer&) = delete;
    SFZLayer& operator=(const SFZLayer&) = delete;

    // Binds the voice to its context and its session block (loader thread).
    void bind(SFZMIDIManager* context, SFZSourceState* sessionState, uint32_t sessionSize);
    void addModulation(int32_t target, const SFZModRoute& route, SFZIntMod* source) override;

    // Called after effects, modulators and the amplitude envelope were set up.
    // b: the engine settings' byte handed to the source state.
    void start(const SFZRegion* r, uint8_t note, uint8_t b, int32_t id, double extraCents);
    // busses: the instrument's output accumulators (n of them, from channel 0);
    // false once the voice has ended.
    bool render(double* const* busses, int32_t count, int32_t n, const HostTimeInfo* hostTime);
    void release();
    bool turnOff();
    void updateBend();
    void retuneLegato(uint8_t note);
    // Makes the voice free; its modulators and filters go back through the pools.
    void reset();

    bool free() const { return region == nullptr; }
    uint8_t note() const { return m_note; }
    // The velocity the voice started with (0 to 1).
    float velocity() const { return m_velocity; }
    double pitchBase() const { return dynTargets[TargetPitch].base; }
    float leftGain() const { return dynTargets[TargetPan].applied[0]; }
    float rightGain() const { return dynTargets[TargetPan].applied[1]; }

    std::array<double*, 32> outputs{};
    SFZSourceState* state = nullptr;
    SFZMIDIManager* ctx = nullptr;
    float gain = 0.0f;
    int32_t delaySamples = 0;
    double delayBeats = 0.0;
    double bendCents = 0.0;
    int32_t eventId = -1;
    // Its note-off carried an id and came while a pedal held the key: the voice ends
    // with the key's next release, as the key's notes without an id do.
    bool pedalHeld = false;
    const SFZRegion* region = nullptr;
    uint32_t serial = 0;
    SFZLayerEG ampEG;
    std::array<SFZDynamic, kSFZLayerTargets> dynTargets;
    std::array<SFZLayerFilter*, kSFZLayerFilters> filters{};
    std::vector<SFZIntMod*> mods;
    std::vector<SFZLayerEGStateListener*> listeners;
    std::vector<std::pair<SFZLayerEffect*, SFZDynamic*>> effects;

    // The group manager's links: the voice's group, its place in the group's serial
    // order and in the instrument's per-note active list.
    SFZVoiceGroupState* group = nullptr;
    SFZLayer* groupPrev = nullptr;
    SFZLayer* groupNext = nullptr;
    SFZLayer* activePrev = nullptr;
    SFZLayer* activeNext = nullptr;
    uint8_t groupNote = 0;
    bool inGroup = false;
    bool active = false;

private:
    void startTargets(uint8_t note, float velocity, double extraCents);
    double pitchOfNote(uint8_t note) const;
    bool endVoice();
    // False when the voice's output went non-finite: nothing of it is mixed and the voice must end.
    bool mix(int32_t count, int32_t n);
    // bad: the gain pass's check bits of every channel the voice mixes.
    bool guardOutput(uint32_t bad);
    // Says once per region that its voice met the output ceiling.
    void noteCeiling() const;

    std::array<float*, 24> m_paramBuffers{};
    float m_velocity = 0.0f;
    float m_noteVelocity = 0.0f;
    float m_panLeft = 0.0f, m_panRight = 0.0f; // gains applied in the last sample
    float m_phaseSign = 1.0f;
    uint8_t m_note = 0;
};

} // namespace tessiv::Vexa
