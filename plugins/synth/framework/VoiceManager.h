// The voices of one part: at most nine voice slots, the 128-key note stack with its
// sustain and sostenuto logic, the MPE member channels and every voice's pitch.
//
// It never makes sound: it decides which slot plays which key and tells its
// VoiceListener. All state lives in fixed arrays; note handling allocates nothing.
#pragma once

#include "FrameworkConfig.h"
#include "NoteTuningSource.h"
#include "ParameterAction.h"
#include "VoiceListener.h"

#include <TVK/ParameterInfo.h>

#include <cstdint>
#include <vector>

namespace QSB {

// Call init before sending notes: it binds the voice targets and sets the listener. The listener
// is not owned, is called from inside the note, bend and target methods, and has to live as long
// as such calls are made. No lock guards the state, so calls must not overlap between threads.
class VoiceManager : public ParameterActionListener {
public:
    // Gives noteId its meaning: the member channel in ModeMpe, the note's own id in ModeNoteId.
    // ModePlain does not store it.
    enum NoteMode { ModePlain = 0, ModeMpe = 1, ModeNoteId = 2 };
    // Two settings read this differently: the protect policy compares keys and the steal policy
    // compares stamps, so PolicyLowest means the lowest key in one and the oldest note in the
    // other.
    enum Policy { PolicyNone = 0, PolicyNoSteal = 1, PolicyLowest = 2, PolicyHighest = 3 };
    // The values are the column numbers of the pedal table in VoiceManager.cpp, so both orders
    // must match.
    enum Event { KeyDown = 0, KeyUp, SustainUp, SustainDown, SostenutoUp, SostenutoDown };
    // Outside 0 to 127, so an incoming key, masked to 7 bits, cannot match an empty slot.
    static constexpr uint8_t kNoKey = 255;

    struct ChannelSlot {
        int64_t voice = -1;
        float bend = 0.0f;
        uint8_t timbre = 0;
        uint8_t pressure = 0;
    };
    struct KeySlot {
        uint64_t stamp = 0;
        // 0 means not held; a note on raises a velocity of 0 to 1 to keep the two apart.
        uint8_t heldVelocity = 0;
        uint8_t pedalState = 0;
    };
    struct VoiceSlot {
        // Taken from the note-on counter at the start and from the note-off counter at the
        // release.
        uint64_t stamp = 0;
        int64_t noteId = -1;
        // In cents, written by setNoteExpression or by the bend of the linked channel.
        float notePitchCents = 0.0f;
        float noteVolume = 1.0f;
        float voiceDetuneCents = 0.0f;
        float voiceTranspose = 0.0f;
        float baseFrequency = 0.0f;
        float frequency = 0.0f;
        float voiceAmplitude = 1.0f;
        uint8_t isProtected = 0;
        // An unused slot counts as released, which is what lets the free-slot search find it.
        uint8_t released = 1;
        uint8_t key = kNoKey;
        uint8_t velocity = 255;
    };

    VoiceManager();
    virtual ~VoiceManager() = default;

    void init(VoiceListener* listener, int amplitudeResolution);
    // A new count kills all voices and clears the slots; the same count or one above kMaxVoices
    // changes nothing.
    virtual void setVoiceCount(uint64_t n);

    void noteOn(int key, int velocity, int64_t noteId, int mode);
    void noteOnExpression(int key, int64_t noteId, float velocity);
    void noteOff(int key, int releaseVelocity, int64_t noteId, int mode);
    void noteOffExpression(int key, int64_t noteId, float releaseVelocity);
    void controlChange(int controller, bool on);
    void allNotesOff();
    void reset();
    // Every note forgotten, as in a new part: voices, keys, the member channels'
    // voices and the note counters that choose the next slot. Settings, bend and
    // tuning stay.
    void restart();

    int64_t findVoice(int key) const;
    int64_t findVoiceById(int64_t noteId) const;
    int64_t setNoteExpression(int type, int64_t noteId, float value);
    void setPitchBend(float bend);
    void setPitchBend14(int lsb, int msb);
    void setChannelBend(int channel, float bend);
    void setTuneOffset(float cents);
    void perNoteControl(int, int64_t, float) {}

    float voiceFrequency(uint64_t slot) const;
    float keyFrequency(int key) const;
    float voiceAmplitude(uint64_t slot) const;
    float velocityGain(uint64_t slot) const;
    // Voices already released are not counted, even while their slot keeps its key.
    uint64_t activeVoices() const { return m_activeCount; }
    void freeVoice(uint64_t slot);

    void setMonoRetrigger(bool flag) { m_monoRetrigger = flag ? 1 : 0; }
    void setMonoKeyChange(bool flag) { m_monoKeyChange = flag ? 1 : 0; }
    // The two mono settings apply at a voice count of 1; with any other count both answers are
    // true.
    bool retriggerFlag() const { return m_voiceCount == 1 ? m_monoRetrigger != 0 : true; }
    bool keyChangeFlag() const { return m_voiceCount == 1 ? m_monoKeyChange != 0 : true; }

    std::vector<ParameterAction>* findTarget(const char* name);
    void clearTargets();
    void collectDescriptors(std::vector<ParameterInfo>& list) const;

    void actionValue(uint64_t index, uint16_t type, bool modulated, float value) override;

    // Settings the controller writes for all parts alike.
    void setTuningSource(NoteTuningSource* source) { m_tuning = source; }
    // Takes effect at the next setPitchBend, since the voices work from the resulting cents and
    // not from the range.
    void setBendRange(float cents) { m_bendRangeCents = cents; }
    void setNoteBendRange(float cents) { m_noteBendRangeCents = cents; }
    void setVelocitySensitivity(float s) { m_velocitySensitivity = s; }
    void setPartIndex(uint64_t part) { m_partIndex = part; }
    void setProtectPolicy(int p) { m_protectPolicy = p; }
    void setStealPolicy(int p) { m_stealPolicy = p; }

    uint64_t voiceCount() const { return m_voiceCount; }
    uint64_t partIndex() const { return m_partIndex; }
    int32_t heldKeyCount() const { return m_heldKeyCount; }
    int64_t lastStartedVoice() const { return m_lastStartedVoice; }
    float bendCents() const { return m_bendCents; }
    float tuneCents() const { return m_tuneCents; }
    const VoiceSlot& voice(uint64_t slot) const { return m_voices[slot % kMaxVoices]; }
    const KeySlot& keySlot(int key) const { return m_keys[key & 0x7F]; }
    ChannelSlot& channel(int ch) { return m_channels[ch & 0x0F]; }

private:
    void keyEvent(int key, int event, bool& release);
    void startVoice(uint64_t slot, int key, int velocity, int64_t noteId, int mode);
    void releaseKey(int key, int releaseVelocity, int64_t noteId, int mode);
    void noteOnInternal(int key, int velocity, int64_t noteId, int mode, bool byId);
    void recompute(uint64_t slot);
    float baseFrequencyOf(int key) const;
    void killAll();
    void pedal(int event);

    NoteTuningSource* m_tuning = nullptr;
    uint64_t m_voiceCount = kMaxVoices;
    uint64_t m_activeCount = 0;
    int64_t m_lastStartedVoice = -1;
    uint64_t m_partIndex = 0;
    uint64_t m_noteOnCounter = 0;
    uint64_t m_noteOffCounter = 0;
    int32_t m_heldKeyCount = 0;
    float m_bendCents = 0.0f;
    float m_bendRangeCents = 1200.0f;
    float m_noteBendRangeCents = 4800.0f;
    float m_tuneCents = 0.0f;
    float m_velocitySensitivity = 1.0f;
    uint8_t m_monoRetrigger = 0;
    uint8_t m_monoKeyChange = 0;
    int32_t m_protectPolicy = PolicyLowest;
    int32_t m_stealPolicy = PolicyLowest;
    VoiceListener* m_listener = nullptr;
    ChannelSlot m_channels[kMidiChannels];
    KeySlot m_keys[kKeyCount];
    ParameterInfo m_descriptors[3];
    VoiceSlot m_voices[kMaxVoices];
    std::vector<ParameterAction> m_amplitudeActions;
    std::vector<ParameterAction> m_detuneActions;
    std::vector<ParameterAction> m_transposeActions;
};

} // namespace QSB
