// The complete description of one playable region after section inheritance: its
// trigger conditions, sample and loop, pitch, amplitude, pan, filters, envelopes,
// LFOs, variables and every controller-modulation map. A plain value record: copies
// are deep for every map and share only the sound source and the pooled labels.
//
// Stored forms: bounds on velocities and controller values are fractions of 127
// (lower v/127, upper (v + 1)/127); note fields use 255 for "not set"; loop_end is
// exclusive; labels point into the owning file's string pool.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace tessiv::Vexa {

class SFZSource;
struct PreparedLoop;

enum SFZ_LOOP_MODE : int32_t {
    SFZ_LOOP_NO_LOOP = 0,
    SFZ_LOOP_ONE_SHOT = 1,
    SFZ_LOOP_CONTINUOUS = 2,
    SFZ_LOOP_SUSTAIN = 3,
    SFZ_LOOP_NOT_SET = 4, // resolved when the sample is attached
};

enum SFZ_LOOP_TYPE : int32_t {
    SFZ_LOOP_FORWARD = 0,
    SFZ_LOOP_ALTERNATE = 1,
    SFZ_LOOP_BACKWARD = 2,
};

enum SFZ_OFFSET_MODE : int32_t { SFZ_OFFSET_SAMPLES = 0, SFZ_OFFSET_PERCENT = 1 };
enum SFZ_SW_VEL : int32_t { SFZ_SW_VEL_CURRENT = 0, SFZ_SW_VEL_PREVIOUS = 1 };
enum VEXA_DEST_COMBINE_MOD : int32_t { VEXA_COMBINE_ADD = 0, VEXA_COMBINE_MULT = 1 };
// A curve number kept in one byte.
enum VEXA_EG_CURVE_TYPE : uint8_t {};

// Pseudo controllers that opcodes address besides the MIDI controllers.
inline constexpr uint16_t kCCPitchBend = 128;
inline constexpr uint16_t kCCChannelAftertouch = 129;
inline constexpr uint16_t kCCPolyAftertouch = 130;
inline constexpr uint16_t kCCNoteOnVelocity = 131;
inline constexpr uint16_t kCCRandom = 135;

struct SFZCCMod {
    float depth = 0.0f;
    float smooth = 0.0f; // seconds
    float step = 0.0f;
    uint8_t curve = 0;

    bool operator==(const SFZCCMod&) const = default;
};
using SFZCCModMap = std::map<uint16_t, SFZCCMod>;

struct SFZCCRange {
    float lo = 0.0f;
    float hi = 1.0000001f;

    bool operator==(const SFZCCRange&) const = default;
};
using SFZCCRangeMap = std::map<uint16_t, SFZCCRange>;

// One filter or equaliser unit; the record holds three bands and two filters.
struct SFZFilterDef {
    float cutoff = 0.0f; // Hz; 0 leaves a filter disabled
    float resonance = 1.0f;
    float gain = 0.0f;
    int32_t keytrack = 0;
    int32_t veltrack = 0;
    int32_t type = 4; // lpf_2p
    int32_t mode = 0; // 0 cents, 1 hertz
    int32_t cutoffMod = VEXA_COMBINE_ADD;
    int32_t resonanceMod = VEXA_COMBINE_ADD;
    int32_t gainMod = VEXA_COMBINE_ADD;
    uint8_t keycenter = 60;
    uint8_t enabled = 0;
    SFZCCModMap cutoffCC;
    SFZCCModMap veltrackCC;
    SFZCCModMap resonanceCC;
    SFZCCModMap gainCC;

    static SFZFilterDef equaliserBand(float frequency)
    {
        SFZFilterDef band;
        band.cutoff = frequency;
        band.type = 0; // peq
        band.mode = 1;
        return band;
    }
};

struct SFZDynParam {
    float value = 0.0f;
    float min = -1000000000.0f;
    float max = 1000000000.0f;
    SFZCCModMap cc;
};

struct SFZRTDecay {
    double time = 999999999.0;
    double decay = 0.0;
};

// A modulation route: depth and its controller modulation, keyed by target code.
struct SFZModRoute {
    float depth = 0.0f;
    SFZCCModMap depthCC;
};
using SFZModRoutes = std::map<uint32_t, SFZModRoute>;

// One point of a point envelope.
struct SFZEGPoint {
    double time = 0.0; // seconds
    double level = 0.0;
    float shape = 0.0f;
    uint8_t curve = 10;
    SFZCCModMap timeCC, levelCC;
};

struct SFZEGDef {
    float delay = 0.0f;
    float start = 0.0f;
    float attack = 0.0f;
    float attackShape = 0.0f;
    float hold = 0.0f;
    float decay = 0.004f;
    float decayShape = -10.3616f;
    float sustain = 1.0f; // fraction
    float release = 0.03f;
    float releaseShape = -10.3616f;
    uint8_t attackCurve = 10;
    uint8_t decayCurve = 10;
    uint8_t releaseCurve = 10;
    uint8_t decayZero = 1;
    uint8_t releaseZero = 0;
    uint8_t dynamic = 0;
    uint16_t scope = 0;
    SFZModRoutes targets;
    SFZCCModMap delayCC, startCC, attackCC, holdCC, decayCC, sustainCC, releaseCC;
    // Point envelopes (egN): numbered from 0.
    std::vector<SFZEGPoint> points;
    uint8_t sustainPoint = 0;
    uint8_t loopPoint = 0;
    uint16_t loopCount = 0;
};

// A sub-oscillator of an LFO; sub 0 is the LFO's own wave.
struct SFZLFOSub {
    int32_t wave = 1; // -1 to 12
    float ratio = 1.0f;
    float scale = 1.0f;
    float offset = 0.0f;
};

struct SFZLFODef {
    float freq = 0.0f;
    float delay = 0.0f;
    float fade = 0.0f;
    float phase = 0.0f;
    SFZCCModMap freqCC, delayCC, fadeCC, phaseCC;
    std::array<SFZLFOSub, 8> subs{};
    uint16_t subCount = 1;
    SFZCCModMap waveCC;
    uint16_t scope = 0;
    SFZModRoutes targets;
};

struct SFZVARDef {
    int32_t combine = VEXA_COMBINE_ADD;
    SFZCCModMap cc;
    SFZModRoutes targets;
};

// The loop fields, kept together in this order: a playing sample source holds a
// pointer to them.
struct SFZRegionLoop {
    uint32_t loop_count = 2147483647;
    int32_t loop_tune = 0;
    int32_t loop_mode = SFZ_LOOP_NOT_SET;
    int32_t loop_type = SFZ_LOOP_FORWARD;
    int64_t loop_start = -1; // frames; -1 = not set
    int64_t loop_end = -1;   // frames, exclusive; -1 = not set
};

class SFZRegion : public SFZRegionLoop {
public:
    // Every field at its default; the first region of the process builds the
    // shared and curve tables.
    SFZRegion();
    SFZRegion(const SFZRegion&) = default;
    SFZRegion& operator=(const SFZRegion&) = default;
    ~SFZRegion() = default;

    SFZRegionLoop* loopBlock() { return this; }
    const SFZRegionLoop* loopBlock() const { return this; }

    // Grouping, polyphony and note-off behaviour.
    uint32_t group = 0;
    uint32_t polyphony = 4294967295u;
    int32_t legatoMode = 0;
    uint32_t note_polyphony = 0;
    uint32_t off_by = 4294967295u;
    uint32_t count = 0;
    uint8_t note_selfmask = 1;
    uint8_t polyphony_stealing = 16;
    uint8_t rt_dead = 0;
    int32_t trigger = 0;
    int32_t off_mode = 0;
    double off_time = 0.006;
    float off_shape = -10.3616f;
    uint8_t off_curve = 10;
    uint8_t seq_length = 0;   // given length - 1
    uint8_t seq_position = 0; // given position - 1
    uint8_t seqCounter = 0;
    uint8_t playsToEnd = 0;
    uint8_t output = 0;
    uint8_t mpe_zone = 0;
    std::map<int32_t, SFZRTDecay> rtDecay;

    // Key, velocity and controller conditions.
    uint8_t lokey = 0, hikey = 127;
    float lovel = 1.0f / 127.0f, hivel = 1.0000001f;
    float lopolyaft = 0.0f, hipolyaft = 1.0000001f;
    float lorand = 0.0f, hirand = 1.0000001f;
    float lotimer = 0.0f, hitimer = 1.0000001f;
    float lobpm = 0.0f, hibpm = 1000000000.0f;
    uint8_t lochan = 0, hichan = 127;
    uint8_t loprog = 0, hiprog = 127;
    SFZCCRangeMap ccRanges;
    SFZCCRangeMap startCCRanges;
    SFZCCRangeMap stopCCRanges;
    uint8_t sustain_sw = 1, sostenuto_sw = 1;
    uint8_t sustain_cc = 64, sostenuto_cc = 66;
    float sustain_lo = 1.0f / 127.0f, sostenuto_lo = 1.0f / 127.0f;
    uint8_t sw_lokey = 255, sw_hikey = 255, sw_lolast = 255, sw_hilast = 255;
    uint8_t sw_default = 255, sw_down = 255, sw_up = 255, sw_previous = 255;
    int32_t sw_vel = SFZ_SW_VEL_CURRENT;

    // Sample and playback position; the loop fields are in the base.
    SFZSource* source = nullptr; // not owned
    // The loop seam the source prepared for this region at load (owned by the
    // source); voices take it from here without searching the source.
    PreparedLoop* preparedLoop = nullptr;
    uint8_t pitch_keycenter = 60;
    // pitch_keycenter=sample was given at this level or an enclosing one, so the
    // root key follows the sample a region names, wherever it names it.
    bool keycenterFromSample = false;
    double sample_freq = 261.6255653;
    double offset = 0.0;
    int32_t offset_mode = SFZ_OFFSET_SAMPLES;
    double end = 4294967295.0;
    SFZCCModMap loopStartCC, loopLengthCC;
    uint8_t direction = 1;
    float delay = 0.0f;
    float delay_beats = 0.0f, stop_beats = 999999.0f;
    float sync_beats = 0.0f, sync_offset = 0.0f;
    float oscillator_phase = 0.0f;
    float phase = 1.0f;
    std::array<float, 8> sample_const_param{};
    std::array<SFZDynParam, 24> sample_dyn_param{};
    int32_t dynParamCount = 0;
    const char* sample_config = nullptr;
    SFZCCModMap delayCC, delayBeatsCC, stopBeatsCC, offsetCC;

    // Pitch.
    int32_t transpose = 0;
    float tune = 0.0f;
    float pitch_keytrack = 100.0f;
    float pitch_veltrack = 0.0f;
    float global_tune = 0.0f, master_tune = 0.0f, group_tune = 0.0f;
    int32_t bend_up = 200, bend_down = -200;
    int32_t bend_stepup = 1, bend_stepdown = 1;
    float bend_smooth = 0.0f;
    int32_t pitchMod = VEXA_COMBINE_ADD;
    SFZCCModMap pitchCC;

    // Amplitude and crossfades.
    float volume = 0.0f;
    float global_volume = 0.0f, master_volume = 0.0f, group_volume = 0.0f;
    float amplitude = 1.0f;
    float global_amplitude = 1.0f, master_amplitude = 1.0f, group_amplitude = 1.0f;
    uint8_t amp_keycenter = 60;
    float amp_keytrack = 0.0f;
    float amp_veltrack = 1.0f;
    std::map<uint8_t, double> ampVelcurvePoints;
    SFZCCMod ampVelcurve{0.0f, 0.0f, 0.0f, 4}; // curve: the amp_velcurve curve number
    uint8_t xf_keycurve = 1, xf_velcurve = 1, xf_cccurve = 1;
    uint8_t xfin_lokey = 0, xfin_hikey = 0;
    uint8_t xfout_lokey = 127, xfout_hikey = 127;
    float xfin_lovel = 0.0f, xfin_hivel = 0.0f, xfout_lovel = 1.0f, xfout_hivel = 1.0f;
    std::map<uint16_t, uint8_t> xfinLoCC, xfinHiCC, xfoutLoCC, xfoutHiCC;
    int32_t volumeMod = VEXA_COMBINE_ADD, amplitudeMod = VEXA_COMBINE_MULT;
    SFZCCModMap volumeCC, amplitudeCC, ampVeltrackCC;

    // Pan, width and output processing.
    float pan = 0.0f;
    uint8_t pan_keycenter = 60;
    float pan_keytrack = 0.0f, pan_veltrack = 0.0f;
    float global_pan = 0.0f, master_pan = 0.0f, group_pan = 0.0f;
    int32_t pan_law = 0;
    float width = 1.0f;
    float decim = 0.0f;
    float bitred = 0.0f;
    float effectSlice = 0.0f;
    int32_t panMod = VEXA_COMBINE_ADD, widthMod = VEXA_COMBINE_ADD, decimMod = VEXA_COMBINE_ADD,
            bitredMod = VEXA_COMBINE_ADD, delayMod = VEXA_COMBINE_ADD, offsetMod = VEXA_COMBINE_ADD,
            delayBeatsMod = VEXA_COMBINE_ADD, stopBeatsMod = VEXA_COMBINE_ADD;
    SFZCCModMap panCC, widthCC, decimCC, bitredCC;

    // Filters, equaliser and modulators.
    std::array<SFZFilterDef, 3> eq{SFZFilterDef::equaliserBand(50.0f), SFZFilterDef::equaliserBand(500.0f),
                                   SFZFilterDef::equaliserBand(5000.0f)};
    std::array<SFZFilterDef, 2> filter{};
    SFZEGDef ampeg;
    std::map<uint16_t, SFZEGDef> egs;   // N, 8192 pitcheg, 16384 fileg
    std::map<uint16_t, SFZLFODef> lfos; // N, 4096 amplfo, 8192 pitchlfo, 16384 fillfo
    std::map<uint16_t, SFZVARDef> vars;

    // Labels: texts of the file's string pool.
    const char* sw_label = nullptr;
    const char* global_label = nullptr;
    const char* master_label = nullptr;
    const char* group_label = nullptr;
    const char* region_label = nullptr;

    // 1-based position of its <region> header among the file's sections (0 in a
    // template): lines of the running instrument name the region as the parse log does.
    uint64_t section = 0;
    // Said once each, written on the audio thread only: a note of it met the voice's
    // output ceiling; its controllers moved a note's offset past the sample's end.
    mutable bool ceilingHeld = false;
    mutable bool offsetPastEnd = false;

    uint8_t& ampVelcurveIndex() { return ampVelcurve.curve; }

    // Region records constructed since load (copies do not count); never decreases.
    static std::atomic<int32_t> regionCount;
    // The process-wide default region that templates start from.
    static const SFZRegion& defaultRegion();
};

} // namespace tessiv::Vexa
