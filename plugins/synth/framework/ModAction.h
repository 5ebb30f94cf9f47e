// The running side of an automation slot: step sequencer and envelope voices.
//
// For every part that routes slot n somewhere, the modulation matrix creates one
// ModAction with one voice (part-wide) or nine (per voice). Each voice is both a
// sample-accurate timer, so its steps land on exact frames, and a modulator, so
// parameter actions read its value. The kind of voice follows the type word of the
// shared block: step blocks give step voices, curve blocks envelope voices.
//
// Every step interval is at least one frame; an envelope may ask for 0 once, when a
// segment ends exactly on its tick, to start the next segment on the same frame.
#pragma once

#include "AutomSlot.h"
#include "Modulator.h"
#include "Providers.h"
#include "QuantumManager.h"
#include "SharedBlocks.h"

#include <cstdint>
#include <vector>

namespace QSB {

class ModAction;

class ModActionParent {
public:
    virtual ~ModActionParent() = default;
    virtual double stepTime(uint64_t voice) = 0; // seconds of one step
};

class ModActionVoice : public tessiv::QuantumTimer, public Modulator {
public:
    ModActionVoice(ModAction* parent, uint64_t index, uint8_t rangeKind);

    void setActive(bool flag) override;
    virtual void restart() = 0;
    virtual void startAt(uint64_t position) = 0;
    int rangeKind() override { return m_rangeKind; }

    void setGate(bool gate) { m_gate = gate ? 1 : 0; }
    uint8_t gate() const { return m_gate; }
    uint64_t position() const { return m_position; }
    uint64_t index() const { return m_index; }
    uint16_t delayCount() const { return m_delayCount; }
    float ramp() const { return m_ramp; }

protected:
    void updateListeners(bool force);
    bool ready() const;
    const AutomSlotZone& zone() const;
    const AutomSlot& slot() const;
    const uint8_t* buffer() const;
    double stepSeconds();
    // Seconds to frames at the rate, carrying the fraction in the phase.
    int64_t framesFor(double seconds, double rate);

    ModAction* m_parent;
    uint64_t m_index;
    uint64_t m_position = 0;
    float m_phase = 0.0f;
    float m_ramp = 1.0f;
    uint16_t m_delayCount = 0;
    uint8_t m_rangeKind;
    uint8_t m_gate = 0;
    uint8_t m_previousGate = 0;
};

class StepActionVoice : public ModActionVoice {
public:
    StepActionVoice(ModAction* parent, uint64_t index) : ModActionVoice(parent, index, Ranged) {}

    int64_t onQuantum(double rate) override;
    void reset() override;
    void restart() override;
    void startAt(uint64_t position) override;
    float minimum() override;
    float maximum() override;
    uint64_t stepCounter() const { return m_stepCounter; }

private:
    uint64_t base() const;
    void emitStep();
    void advancePosition();

    uint64_t m_stepCounter = 0;
};

struct EnvelopeSegment {
    double coefficient = 0.0; // per-frame increment, or per-frame factor of an exponential
    double term = 0.0;
    double offset = 0.0;
    float seconds = 0.0f;
    float target = 0.0f;
    float shape = 0.0f;
    float change = 0.0f;
    uint32_t framesLeft = 0;
    uint8_t kind = 255;
};

class CurveActionVoice : public ModActionVoice {
public:
    CurveActionVoice(ModAction* parent, uint64_t index, bool bipolar)
        : ModActionVoice(parent, index, bipolar ? Bipolar : Unipolar)
    {
    }

    int64_t onQuantum(double rate) override;
    void reset() override;
    void restart() override;
    void startAt(uint64_t position) override;
    double level() const { return m_level; }
    const EnvelopeSegment& segment() const { return m_segment; }

private:
    void startSegment(double rate, double stepSeconds);
    void move(uint32_t frames);
    void publishLevel();

    EnvelopeSegment m_segment;
    double m_level = 0.0;
    bool m_lastWasZero = false;
};

class ModAction : public ModActionParent {
public:
    // Voices by the block's type; a block of any other type gives none.
    ModAction(uint64_t voiceCount, uint8_t* buffer, bool bipolar, uint64_t slotIndex);
    ~ModAction() override;
    ModAction(const ModAction&) = delete;
    ModAction& operator=(const ModAction&) = delete;

    void setZone(AutomSlotZone* zone) { m_zone = zone; }
    void setSlot(AutomSlot* slot) { m_slot = slot; }
    void setPart(int64_t part) { m_part = part; }
    void setSyncProvider(SyncProvider* p) { m_sync = p; }
    void setPitchProvider(PitchProvider* p) { m_pitch = p; }

    void setGate(uint64_t voice, bool gate);
    void restartVoice(uint64_t voice);
    void restartAll();
    int64_t syncedRestart(uint64_t voice, double rate);
    void setVoicesActive(bool flag);
    double stepTime(uint64_t voice) override;

    size_t voiceCount() const { return m_voices.size(); }
    ModActionVoice* voice(uint64_t i) const { return m_voices.empty() ? nullptr : m_voices[i < m_voices.size() ? i : 0]; }
    uint64_t tag() const;
    int64_t part() const { return m_part; }
    uint64_t slotIndex() const { return m_slotIndex; }
    AutomSlotZone* zone() const { return m_zone; }
    AutomSlot* slot() const { return m_slot; }
    uint8_t* buffer() const { return m_buffer; }

private:
    double tempo() const;

    AutomSlotZone* m_zone = nullptr;
    AutomSlot* m_slot = nullptr;
    uint8_t* m_buffer;
    int64_t m_part = -1;
    uint64_t m_slotIndex;
    std::vector<ModActionVoice*> m_voices; // owned
    SyncProvider* m_sync = nullptr;
    PitchProvider* m_pitch = nullptr;
};

} // namespace QSB
