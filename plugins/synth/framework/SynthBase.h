// The chip-independent core of the synthesizer: every modulation source MIDI can
// drive (per part, per voice, per MPE member), the fifteen automation slots, the
// registered step and curve blocks and the action lists of the parameter table.
//
// SynthBase knows parts but not voice managers; the controller (SynthController.h)
// adds them together with MIDI routing. Modulators live in fixed arrays, so a note
// or a controller never allocates; only the modulation matrix rebuild does.
#pragma once

#include "AutomSlot.h"
#include "FrameworkConfig.h"
#include "ModAction.h"
#include "ModMatrix.h"
#include "Modulator.h"
#include "NoteTuningSource.h"
#include "ParameterAction.h"
#include "Providers.h"
#include "QuantumManager.h"

#include <TVK/ParameterInfo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessiv {
class Mutex;
}

namespace QSB {

// The synth's global parameter table; the product fills it.
class SynthParams {
public:
    virtual ~SynthParams() = default;
    // First named record whose upper-cased name equals the given text (which callers
    // pass in upper case). *index is 0xFFFF when nothing matches.
    virtual ParameterInfo* findParameter(uint64_t length, const char* text, uint16_t* index);
    virtual void setParameter(uint64_t index, float value) = 0;

    std::vector<ParameterInfo>& parameters() { return m_parameters; }
    const std::vector<ParameterInfo>& parameters() const { return m_parameters; }

protected:
    std::vector<ParameterInfo> m_parameters;
};

// Master settings the host side pushes.
class MasterSettingsListener {
public:
    virtual ~MasterSettingsListener() = default;
    virtual void setBendRange(float cents) = 0;
    virtual void setMasterTune(float cents) = 0;
    virtual void setVoiceCountAll(uint64_t n) = 0;
    virtual void setMonoRetrigger(bool on) = 0;
    virtual void setVelocitySensitivity(float s) = 0;
    virtual void setTuningSource(NoteTuningSource* source) = 0;
    virtual void setMidiMode(int32_t mode) = 0;
    virtual void setFixedKey(uint8_t key) = 0;
    virtual void setMonoKeyChange(bool on) = 0;
    // The engine plug-in's own lock is handed over so the product may take it.
    virtual void productSettingA(int32_t type, tessiv::Mutex* mutex, double value) = 0;
    virtual void productSettingB(int32_t type, tessiv::Mutex* mutex, double value) = 0;
};

// Per part: its controller, note and channel sources and its automation actions.
struct SynthPart {
    static constexpr size_t kExpressionRows = 8;

    SynthPart();
    ~SynthPart();
    SynthPart(const SynthPart&) = delete;
    SynthPart& operator=(const SynthPart&) = delete;

    ModAction* modActions[kAutomSlotCount] = {};  // owned
    MIDI7Modulator* ccModulators[128] = {};       // owned, created by the matrix

    GenericFloatModulator polyAlternate[kMaxVoices];
    KeyTrackModulator polyKeyTrack[kMaxVoices];
    MIDI7ModulatorRaw polyKey[kMaxVoices];
    MIDI7Modulator polyVelocity[kMaxVoices];
    RandomModulator polyRandom[kMaxVoices];
    MIDI7Modulator polyAftertouch[kMaxVoices];
    GenericFloatModulator expression[kExpressionRows][kMaxVoices];

    GenericFloatModulator monoAlternate;
    KeyTrackModulator monoKeyTrack;
    MIDI7Modulator monoVelocity;
    MIDI7ModulatorRaw monoKey;
    RandomModulator monoRandom;
    MIDI7Modulator channelPressure;
    MIDI7ModulatorRaw program;
    PitchBendModulator bend;
    PitchBendPosModulator bendPos;
    PitchBendNegModulator bendNeg;

    uint8_t alternate = 0;
};

// A shared block registered for the automation slots.
struct RegisteredBuffer {
    uint8_t* block = nullptr; // not owned
    uint64_t index = 0;
    bool used = false;
};

class SynthBase : public SynthParams, public PitchProvider, public MasterSettingsListener {
public:
    static constexpr size_t kZoneCount = 2;
    static constexpr size_t kZoneSources = 16; // indexed by voice; 9..15 never addressed

    SynthBase();
    ~SynthBase() override;
    SynthBase(const SynthBase&) = delete;
    SynthBase& operator=(const SynthBase&) = delete;

    virtual void midiMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    virtual void reservedHook4() = 0;
    virtual void customDataChanged(const char* text);
    virtual bool canModulate(const ModMatrixRow& row);
    virtual void onModRoute(int kind, uint64_t index, uint64_t number);
    // Synth parameters and "STEP" destinations only.
    virtual bool addModRoute(const ModMatrixRow& row);
    virtual void clearModulation();
    virtual int32_t heldKeyCount(uint64_t part) = 0;
    virtual uint64_t voiceCount(uint64_t part) = 0;
    virtual uint64_t activeVoiceCount(uint64_t part) = 0;

    // Building blocks of the voice callbacks.
    void triggerAutomation(uint64_t part, uint64_t voice);
    void releaseAutomation(uint64_t part, uint64_t voice);
    void startNoteModulators(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity);
    void publishNoteModulators(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity);
    void updateChannelModulators(uint64_t part, uint8_t status, uint8_t data1, uint8_t data2);

    // Blocks the engine plug-in registers (step blocks, then curve blocks).
    void addStepBuffer(uint8_t* block, uint64_t index);
    void addCurveBuffer(uint8_t* block, uint64_t index);
    const std::vector<RegisteredBuffer>& stepBuffers() const { return m_stepBuffers; }
    const std::vector<RegisteredBuffer>& curveBuffers() const { return m_curveBuffers; }

    void setSyncProvider(SyncProvider* p) { m_syncProvider = p; }
    void setQuantumManager(tessiv::QuantumManager* m) { m_quantumManager = m; }
    SyncProvider* syncProvider() const { return m_syncProvider; }
    tessiv::QuantumManager* quantumManager() const { return m_quantumManager; }

    SynthPart& part(uint64_t p) { return m_parts[p < kPartCount ? p : 0]; }
    AutomSlot& automSlot(uint64_t s) { return m_automSlots[s < kAutomSlotCount ? s : 0]; }
    Modulator& mpeBend(uint64_t zone, uint64_t voice) { return m_mpeBend[zone & 1][voice % kZoneSources]; }
    Modulator& mpePressure(uint64_t zone, uint64_t voice) { return m_mpePressure[zone & 1][voice % kZoneSources]; }
    Modulator& mpeTimbre(uint64_t zone, uint64_t voice) { return m_mpeTimbre[zone & 1][voice % kZoneSources]; }
    std::vector<std::vector<ParameterAction>>& parameterActionLists() { return m_parameterActionLists; }
    int32_t midiMode() const { return m_midiMode; }
    int64_t layerZone(uint64_t layer) const { return m_layerZone[layer % kLayerCount]; }
    const std::string& modMatrixText() const { return m_modMatrixText; }

protected:
    // Links one row of the modulation matrix for part p onto a destination's actions.
    void buildLinks(const ModMatrixRow& row, uint64_t p, std::vector<ParameterAction>& actions);
    // The parts a synth parameter's links go to under the current MIDI mode.
    uint32_t partsForMask(uint32_t mask) const;
    // One source object per voice slot; false when the keyword names none here.
    bool resolveSource(const std::string& keyword, uint64_t p, bool perVoice, Modulator** out);
    void removeActionTimers(ModAction* action);
    void addActionTimers(ModAction* action, uint64_t count);

    SynthPart m_parts[kPartCount];
    AutomSlot m_automSlots[kAutomSlotCount];
    PitchBendModulator m_mpeBend[kZoneCount][kZoneSources];
    MIDI7Modulator m_mpePressure[kZoneCount][kZoneSources];
    MIDI7Modulator m_mpeTimbre[kZoneCount][kZoneSources];
    int64_t m_layerZone[kLayerCount] = {};
    std::vector<RegisteredBuffer> m_stepBuffers;
    std::vector<RegisteredBuffer> m_curveBuffers;
    std::vector<std::vector<ParameterAction>> m_parameterActionLists;
    SyncProvider* m_syncProvider = nullptr;          // not owned
    tessiv::QuantumManager* m_quantumManager = nullptr; // not owned
    int32_t m_midiMode = 1;
    std::string m_modMatrixText;
    uint32_t m_modMatrixTextId = 0;
    AutomSlotListener* m_automSlotListener = nullptr; // not owned
};

} // namespace QSB
