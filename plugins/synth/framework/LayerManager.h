// The seven layers of a patch and what each layer voice must do.
//
// A layer plays the voices of one part within a key range, with its own transpose,
// detune, level, fixed-frequency switch, delayed start and glide. The layer manager
// keeps the per-layer, per-voice state, exposes the layer parameters to the host and
// the modulation matrix, and runs glide and delayed starts on a 240 Hz clock that is
// a sample-accurate timer. Per-voice state is sized once in init for nine voices, so
// a later change of a layer's voice count never reaches outside it.
#pragma once

#include "FrameworkConfig.h"
#include "ParameterAction.h"
#include "QuantumManager.h"

#include <TVK/ParameterInfo.h>

#include <array>
#include <cstdint>
#include <vector>

namespace QSB {

struct LayerBase {
    enum Flags : uint32_t { FlagIgnoreVoiceEvents = 0x1, FlagGatedLevel = 0x2 };

    explicit LayerBase(uint64_t layerIndex = 0) : index(layerIndex) {}
    virtual ~LayerBase() = default;

    uint8_t active = 0;
    uint8_t fixedFrequency = 0;
    uint8_t monoRetrigger = 0;
    float delayStart = 0.0f;   // hundredths of a second
    float glideAmount = 0.0f;  // 0..100
    int64_t glideMode = 0;     // 0 exponential, 1 linear
    float freeValue = 0.0f;
    float amplitude = 1.0f;
    uint8_t ampSteps = 15;
    uint8_t stepCount = 15;
    uint8_t keyLow = 0;
    uint8_t keyHigh = 127;
    uint8_t voiceCount = 1;
    int8_t transpose = 0;
    int8_t detune = 0;
    uint64_t index;
    uint64_t part = 0;
    uint32_t flags = 0;
};

// A patch: its first seven layer entries are the layers; it owns them.
class PatchBase {
public:
    static constexpr size_t kLayerSlots = 16;
    virtual ~PatchBase();
    LayerBase* layers[kLayerSlots] = {};
};

class LayerListener {
public:
    enum TargetBits : uint32_t {
        TargetDetune = 0x1, TargetTranspose = 0x2, TargetAmp = 0x4, TargetAmpSteps = 0x8, TargetFixedFreq = 0x10,
        TargetAll = 0x1F
    };

    virtual void layerPitchChanged(uint64_t voice, uint64_t layer) = 0;
    virtual void layerLevelChanged(uint64_t voice, uint64_t layer) = 0;
    virtual void layerNoteOn(uint64_t voice, uint64_t layer, uint8_t key) = 0;
    virtual void layerNoteOff(uint64_t voice, uint64_t layer) = 0;
    virtual void layerKeyChanged(uint64_t voice, uint64_t layer) = 0;
    virtual void layerRetriggered(uint64_t voice, uint64_t layer, uint8_t key) = 0;
    virtual void keyMapChanged(const uint8_t* keyMap) { (void)keyMap; }
    virtual void layerVoiceStart(uint64_t voice, uint64_t layer, uint8_t key);
    virtual void layerActiveChanged(uint64_t, bool) {}
    virtual uint32_t targetMask(uint64_t) { return TargetAll; }
    virtual void parameterTouched(uint64_t, uint32_t, int) {}

protected:
    ~LayerListener() = default;
};

class LayerManagerCommands {
public:
    virtual void setParameter(uint64_t layer, uint32_t id, float value) = 0;
    virtual float getParameter(uint64_t layer, uint32_t id) = 0;
    virtual void describeParameters(std::vector<ParameterInfo>& list) = 0;
    virtual ~LayerManagerCommands() = default;
};

class LayerManager : public LayerManagerCommands, public tessiv::QuantumTimer, public ParameterActionListener {
public:
    enum ParamId : uint32_t {
        IdActive = 0, IdMonoRetrigger = 1, IdKeyLow = 2, IdKeyHigh = 3, IdDelayStart = 4, IdTranspose = 5,
        IdDetune = 6, IdAmp = 7, IdFixedFreq = 8, IdUnused = 9, IdFreeValue = 10, IdGlideAmount = 11,
        IdGlideMode = 12, IdVoiceCount = 13, IdAmpSteps = 14
    };
    static constexpr size_t kParamsPerLayer = 16;
    static constexpr uint8_t kNoKey = 128;

    struct GlideState {
        float offsetCents = 0.0f;
        int64_t mode = 0;
        uint8_t lastKey = kNoKey;
    };
    struct DelayState {
        float remaining = 0.0f;
        uint8_t pending = 0;
        uint8_t key = 0;
    };

    LayerManager() = default;
    ~LayerManager() override;

    // Takes ownership of the patch (and through it of its layers).
    void setPatch(PatchBase* patch);
    PatchBase* patch() const { return m_patch; }
    LayerBase* layer(uint64_t L) const;

    void setParameter(uint64_t layer, uint32_t id, float value) override;
    float getParameter(uint64_t layer, uint32_t id) override;
    void describeParameters(std::vector<ParameterInfo>& list) override;
    void setParameterAndNotify(uint64_t layer, uint32_t id, float value);

    std::vector<ParameterAction>* findTarget(const char* name, uint64_t* layerOut);
    void init(LayerListener* listener, uint32_t modeFlags);
    void clearTargets();

    void layerVoiceStarted(uint64_t part, uint64_t voice, uint8_t key, uint8_t previousKey);
    void layerVoiceTaken(uint64_t part, uint64_t voice, uint8_t key, bool retrigger, bool taken, bool keyChange);
    void layerVoiceKilled(uint64_t part, uint64_t voice);
    void clearDelays(uint64_t part, uint64_t voice);
    void partVoiceLevelChanged(uint64_t part, uint64_t voice);
    void partVoicePitchChanged(uint64_t part, uint64_t voice);
    void resetGlide(uint64_t part);
    // Gates, glides and delayed starts of every layer and voice as in a new
    // manager, and the layer clock's carried fraction.
    void restartVoices();
    void setGlideKey(uint64_t part, uint64_t voice, uint64_t layer, uint8_t key);

    float layerPitchCents(uint64_t layer, uint64_t voice) const;
    float applyPitch(uint64_t layer, uint64_t voice, float frequency) const;
    bool usesFixedFrequency(uint64_t layer, uint64_t voice) const;
    float layerLevel(uint64_t layer, uint64_t voice) const;
    float layerGain(uint64_t layer, uint64_t voice) const;

    void actionTouched(uint64_t id, uint16_t type, int on, int fromVoiceSource) override;
    void actionValue(uint64_t id, uint16_t type, bool modulated, float value) override;
    int64_t onQuantum(double rate) override;

    const uint8_t* keyMap() const { return m_keyMap; }
    uint32_t targetMask() const { return m_targetMask; }
    float gate(uint64_t layer, uint64_t voice) const { return m_layers[layer % kLayerCount].gate[voice % kMaxVoices]; }
    const GlideState& glide(uint64_t layer, uint64_t voice) const { return m_layers[layer % kLayerCount].glide[voice % kMaxVoices]; }
    const DelayState& delay(uint64_t layer, uint64_t voice) const { return m_layers[layer % kLayerCount].delay[voice % kMaxVoices]; }

private:
    enum Target { TDetune = 0, TTranspose, TFixedFreq, TAmp, TAmpSteps, TargetCount };

    struct LayerState {
        std::array<float, kMaxVoices> gate{};
        std::array<GlideState, kMaxVoices> glide{};
        std::array<DelayState, kMaxVoices> delay{};
        std::vector<ParameterAction> actions[TargetCount];
        // What each target last delivered, per voice.
        std::array<float, kMaxVoices> current[TargetCount]{};
        uint8_t voiceSourceDriven = 0;
        uint8_t sourceDriven = 0;
    };

    uint64_t voiceSlot(const LayerBase* l, uint64_t voice) const;
    bool follows(const LayerBase* l, uint64_t part) const { return l && l->part == part; }
    uint32_t maskFor(uint64_t L) const;
    float targetValue(uint64_t L, Target t, uint64_t voice) const;
    void setTargetBase(uint64_t L, Target t, float value);
    void rebuildKeyMap();

    uint8_t m_keyMap[kKeyCount] = {};
    LayerState m_layers[kLayerCount];
    PatchBase* m_patch = nullptr;
    LayerListener* m_listener = nullptr;
    double m_timerCarry = 0.0;
    uint32_t m_modeFlags = 0;
    uint32_t m_targetMask = 0;
};

} // namespace QSB
