// The SFZ instrument's MIDI state and the modulation context of all its dynamic
// values: key records with their pedal machines, the keyswitch tracker of the
// slot's keyboard block, clocks, controller curves, the listener lists and the
// action pools. Everything the audio thread touches is a fixed table or a pool
// built at construction. The instrument implements the slot notifications.
#pragma once

#include "EngineEvent.h"
#include "EngineSettings.h"
#include "InstrumentBase.h"
#include "KeyPedalState.h"
#include "KeyboardStats.h"
#include "SFZCurves.h"
#include "SFZModulation.h"

// Shared with the synth framework; reached by path so the rest of it stays out of view.
#include "../../plugins/synth/framework/RpnParser.h"

#include <TVK/Log.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tessiv::Vexa {

inline constexpr int kSFZSourceCount = 2048;
// Samples an envelope renders per call at most; its scratch buffer holds that many.
inline constexpr int32_t kSFZEnvelopeScratch = 4096;

// Value range classes of the modulation sources.
enum SFZSourceKind : uint8_t {
    SourceUnit = 0,     // [0, 1]
    SourceBipolar = 1,  // [-1, 1]
    SourceMidi = 2,     // [0, 127]
    SourceSigned = 3,   // [-127, 127]
    SourceLarge = 4,    // [0, 1e9]
};
enum SFZSourceFlag : uint8_t { SourceStatic = 1, SourceNotController = 2 };

struct SFZKeyRecord {
    float velocity = 0.0f; // 0 while up
    float lastVelocity = 0.0f;
    float releaseVelocity = 0.0f;
    float polyAftertouch = 0.0f;
    double noteOnTime = 0.0;
    double noteOffTime = 0.0;
    KeyPedalState pedals;
};

// One piece of a block: a run of frames (at the rendering rate) or an event.
struct SFZSegment {
    enum : int32_t { Run = 0, Event = 1 };
    int32_t kind = Run;
    EngineEvent event{};
    uint64_t frames = 0;
};
static_assert(sizeof(SFZSegment) == 48);

// Storage sized once by its owner; filling it never allocates.
class SFZSegmentList {
public:
    explicit SFZSegmentList(size_t capacity) : m_items(capacity) {}
    void clear() { m_count = 0; }
    bool push(const SFZSegment& s)
    {
        if (m_count == m_items.size())
            return false;
        m_items[m_count++] = s;
        return true;
    }
    size_t size() const { return m_count; }
    size_t capacity() const { return m_items.size(); }
    const SFZSegment& operator[](size_t i) const { return m_items[i]; }
    const SFZSegment* begin() const { return m_items.data(); }
    const SFZSegment* end() const { return m_items.data() + m_count; }

private:
    std::vector<SFZSegment> m_items;
    size_t m_count = 0;
};

class SFZMIDIManager : public InstrumentBase, public QSB::XRPNListener {
public:
    SFZMIDIManager(const SlotContext& context, const SlotParameterRef& parameters);
    ~SFZMIDIManager() override;
    SFZMIDIManager(const SFZMIDIManager&) = delete;
    SFZMIDIManager& operator=(const SFZMIDIManager&) = delete;

    // Builds the pools (replacing any old ones), clears keys, controllers and user
    // wavetables, and points the curve slots at the built-in curves.
    void initModulationContext(size_t internalActions, size_t externalActions);
    void releaseModulationPools();
    void resetCurveSlots();

    // Cuts a block into runs of at most maxSegment (engine frames) and its events.
    // Bad input (events going backwards or past the block) logs and leaves no segment.
    static void prepareMIDI(const EngineEventList& events, SFZSegmentList& out, int32_t blockSize,
                            int32_t granularity, int32_t maxSegment, int32_t shift);

    // ---- Controller listeners ----
    void registerController(uint16_t controller) { m_registered[controller & 0x7FF] = true; }
    bool hasListenerEntry(uint16_t controller) const { return m_registered[controller & 0x7FF]; }
    // Forgets every controller the last file listened to; a reload registers its own.
    void clearControllerRegistrations() { m_registered.fill(false); }
    void addListener(uint16_t controller, SFZExtModCCListener* l) { m_listeners[controller & 0x7FF].append(l); }
    void removeListener(uint16_t controller, SFZExtModCCListener* l) { m_listeners[controller & 0x7FF].remove(l); }
    const SFZListenerList& listeners(uint16_t controller) const { return m_listeners[controller & 0x7FF]; }
    // Calls every listener of the controller, in attachment order.
    void dispatchController(uint16_t controller);

    // ---- Pools ----
    SFZExtModAction* takeExtAction();
    void giveExtAction(SFZExtModAction* a) { extFree.push_back(a); }
    SFZIntModAction* takeIntAction();
    void giveIntAction(SFZIntModAction* a) { intFree.push_back(a); }
    size_t freeExtActions() const { return extFree.size(); }
    size_t freeIntActions() const { return intFree.size(); }

    // ---- Sources ----
    // The controller array entry, 0 when the slot gave none.
    float controller(uint32_t index) const;
    void setController(uint32_t index, float value);
    bool highResolution(uint32_t source) const;

    // Parameter numbers are parsed for the per-note mode but not acted upon.
    void rpn(uint64_t, uint16_t, uint8_t, uint8_t) override {}
    void nrpn(uint64_t, uint16_t, uint8_t, uint8_t) override {}

    EngineSettings* engine = nullptr;
    EngineAudioSettings engineAudio{};
    EngineAudioSettings renderAudio{};
    std::vector<SFZExtModAction> extPool;
    std::vector<SFZExtModAction*> extFree;
    std::vector<SFZIntModAction> intPool;
    std::vector<SFZIntModAction*> intFree;
    float previousVelocity = 1.0f;
    uint64_t renderedFrames = 0;
    double renderTime = 0.0;
    int32_t blockFrames = 0;
    KeyswitchTracker keyswitches;
    std::array<SFZKeyRecord, 128> keys{};
    std::array<std::array<float, 2048>, 4> userWaves{};
    std::array<const void*, 8> userWaveBlocks{};
    QSB::RpnParser xrpn{this};
    int32_t noteId = -1;
    int32_t keysDown = 0;
    int32_t keyDelta = 0;
    float phraseVelocity = 1.0f;
    float eventRandom = 0.0f;
    double elapsedTime = 0.0;
    uint8_t channel = 0;
    uint8_t program = 0;
    uint8_t lastKey = 255;
    uint8_t previousKey = 60;
    uint8_t phraseKey = 60;
    uint8_t alternate = 0;
    int32_t voiceCount = 0;       // kept current by the instrument
    // Failures that every note could repeat are logged once per instrument.
    bool nonFiniteLogged = false;
    bool filterDesignLogged = false;
    // Regions whose voices met the output ceiling: the first ten are named, the rest
    // counted and told when the file is let go (the slot mutex held, no block runs).
    RepeatedLine ceilingLines{'W', DocumentLines::kShown};
    // The same for regions whose offset controllers moved a note past the sample's end.
    RepeatedLine offsetLines{'W', DocumentLines::kShown};
    double playPosition = 0.0;    // last reported by a rendering voice
    std::array<const SFZCurve*, 256> curves{};
    // Where envelopes that only report their level render: one per instrument, made
    // with it, so no audio thread needs storage of its own.
    std::vector<float> envelopeScratch = std::vector<float>(size_t(kSFZEnvelopeScratch));
    std::map<int64_t, std::unique_ptr<SFZCurve>> customCurves;

private:
    std::array<SFZListenerList, kSFZSourceCount> m_listeners{};
    std::array<bool, kSFZSourceCount> m_registered{};
};

// ---- Modulation sources ----
void sourceRange(uint32_t source, double& low, double& high);
uint8_t sourceFlags(uint32_t source);
uint8_t sourceKind(uint32_t source);
float sourceRaw(const SFZMIDIManager& ctx, uint32_t source);
double curveValue(const SFZMIDIManager& ctx, const SFZCCMod& entry, uint32_t source, double value);
double sourceValue(const SFZMIDIManager& ctx, const SFZCCMod& entry, uint32_t source);
void applyStaticSources(const SFZMIDIManager& ctx, const SFZCCModMap& map, double& target, bool multiply);
void applyControllerMap(const SFZMIDIManager& ctx, const SFZCCModMap& map, double& target, bool multiply);

} // namespace tessiv::Vexa
