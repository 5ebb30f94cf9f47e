// The synth controller: MIDI in, parts and voices out.
//
// It routes MIDI to seven parts by the MIDI mode (0 off, 1-2 all to part 0, 3-4 one
// channel per part, 5 MPE zones), publishes controller, bend and note values on the
// sources of SynthBase, answers the voice managers' callbacks and rebuilds the
// modulation matrix from its text. A product derives from it, implements
// setParameter and the two product settings, and binds the voice managers with
// VoiceManager::init. MIDI handling allocates nothing.
#pragma once

#include "LayerManager.h"
#include "RpnParser.h"
#include "SynthBase.h"
#include "VoiceListener.h"
#include "VoiceManager.h"

#include <cstdint>
#include <vector>

namespace QSB {

struct ChannelRoute {
    int64_t part = -1;       // -1: channel ignored
    int64_t memberSlot = -1; // MPE member slot, -1: none
    uint8_t isMaster = 0;
};

struct PartLastNote {
    uint8_t lastKey = 128; // 128: none
};

class SynthController : public SynthBase, public VoiceListener, public XRPNListener {
public:
    enum ControlFlags : uint32_t { NoRestartOnTakeOver = 0x1 };

    SynthController();
    ~SynthController() override;

    void midiMessage(uint8_t status, uint8_t data1, uint8_t data2) override;
    void reservedHook4() override {}
    bool addModRoute(const ModMatrixRow& row) override;
    void clearModulation() override;
    int32_t heldKeyCount(uint64_t part) override;
    uint64_t voiceCount(uint64_t part) override;
    uint64_t activeVoiceCount(uint64_t part) override;

    // Master settings.
    void setBendRange(float cents) override;
    void setMasterTune(float cents) override;
    void setVoiceCountAll(uint64_t n) override;
    void setMonoRetrigger(bool on) override;
    void setMonoKeyChange(bool on) override;
    void setVelocitySensitivity(float s) override;
    void setTuningSource(NoteTuningSource* source) override;
    void setMidiMode(int32_t mode) override;
    void setFixedKey(uint8_t key) override { m_fixedKey = key; }

    virtual void dataBlockChanged(void* block, uint64_t index, uint64_t mode);
    virtual void noteOnExpression(uint64_t part, int32_t noteId, uint8_t key, float velocity, float tuning);
    virtual void noteOffExpression(uint64_t part, int32_t noteId, uint8_t key);
    virtual void perNoteControl(uint64_t part, int32_t noteId, uint16_t number);
    virtual void noteExpression(uint64_t part, int32_t noteId, int32_t kind, float value);
    float voiceFrequency(uint64_t part, uint64_t voice) override;
    void rpn(uint64_t channel, uint16_t number, uint8_t msb, uint8_t lsb) override;
    virtual void reservedHook29() {}

    // Voice callbacks.
    void voiceStarted(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity) override;
    void voiceKilled(uint64_t part, uint64_t voice, uint8_t key) override;
    void voiceReleased(uint64_t part, uint64_t voice, uint8_t key, uint8_t releaseVelocity) override;
    void voicePitchChanged(uint64_t part, uint64_t voice) override;
    void voiceAmplitudeChanged(uint64_t part, uint64_t voice) override;
    void voiceTaken(uint64_t part, uint64_t voice, uint8_t key, uint8_t velocity, bool retrigger) override;
    virtual void reservedHook36() {}

    // Hooks a product may override.
    virtual void voiceCountChanged(uint64_t part) { (void)part; }
    virtual void programChanged(uint64_t part, uint8_t program) { (void)part, (void)program; }
    virtual void systemMessage(uint8_t status, uint8_t data1) { (void)status, (void)data1; }
    virtual void controllerHook(uint64_t part, uint8_t number, uint8_t value) { (void)part, (void)number, (void)value; }
    virtual void polyAftertouch(uint64_t part, uint8_t key, uint8_t value);

    // MIDI workers.
    void handlePartMidi(uint64_t part, uint8_t status, uint8_t data1, uint8_t data2);
    void handleMpeMidi(uint8_t status, uint8_t data1, uint8_t data2);
    int allNotesOff();
    // What notes leave behind back to a new controller's: voices, keys, last notes,
    // alternation and the layers' per-voice state. Parameters and routes stay.
    void restartVoices();
    int resetNoop() { return 1; }

    // Pitch and level of a layer voice for the chip side.
    bool computeLayerFrequency(uint64_t voice, uint64_t layer, float* frequency);
    int scaleByVoiceAmplitude(uint64_t voice, uint64_t layer, float* value);

    void setVoiceCount(uint64_t part, uint64_t n);
    void setLayerZone(uint64_t layer, uint64_t zone) { m_layerZone[layer % kLayerCount] = static_cast<int64_t>(zone); }
    void setStoredZoneMembers(uint64_t zone, uint64_t count) { m_storedZoneMembers[zone & 1] = count; }
    void applyMpeLayout();

    void setAutomSlotActive(uint64_t slot, bool on);
    void setAutomSlotParameter(uint64_t slot, uint32_t number, float value);
    // As above, then tells the attached slot listener whatever the slot index.
    void setAutomSlotParameterAndNotify(uint64_t slot, uint32_t number, float value);
    float automSlotParameter(uint64_t slot, uint32_t number);
    void collectAutomSlots(std::vector<ParameterInfo>& list) const;
    void collectVoiceManagers(std::vector<ParameterInfo>& list) const;

    int setUp(ParameterActionListener* parameterListener, LayerListener* layerListener,
              AutomSlotListener* automSlotListener, uint32_t flags);

    // Modulation matrix text (rebuilt whole on every change).
    void setCustomData(const char* text, uint32_t id);
    void rebuildModMatrix();

    VoiceManager& voiceManager(uint64_t part) { return m_voiceManagers[part < kPartCount ? part : 0]; }
    LayerManager& layerManager() { return m_layerManager; }
    const ChannelRoute& channelRoute(uint64_t ch) const { return m_channelRoutes[ch & 0x0F]; }
    uint8_t lastKey(uint64_t part) const { return m_partLastNote[part % kMidiChannels].lastKey; }
    uint64_t zoneMembers(uint64_t zone) const { return m_zoneMembers[zone & 1]; }
    uint64_t storedZoneMembers(uint64_t zone) const { return m_storedZoneMembers[zone & 1]; }
    uint8_t fixedKey() const { return m_fixedKey; }
    uint32_t controlFlags() const { return m_controlFlags; }
    const RpnParser& rpnParser() const { return m_rpnParser; }

protected:
    // Steps 2 to 4 of a MIDI-mode change: reset voices, routes and lays them out again.
    void layoutMidiMode();
    void layoutZone(uint64_t zone, uint64_t count);
    // The voice manager of the part that note-expression events address.
    VoiceManager* expressionTarget(uint64_t part);
    void followVoiceManager(uint64_t layer, uint64_t vm);

    ChannelRoute m_channelRoutes[kMidiChannels];
    PartLastNote m_partLastNote[kMidiChannels];
    VoiceManager m_voiceManagers[kPartCount];
    LayerManager m_layerManager;
    uint8_t m_fixedKey = 36;
    float m_layerFrequency[kMaxVoices][kLayerCount] = {};
    uint64_t m_zoneMembers[2] = {0, 0};
    uint64_t m_storedZoneMembers[2] = {15, 0};
    RpnParser m_rpnParser;
    uint32_t m_controlFlags = 0;
};

} // namespace QSB
