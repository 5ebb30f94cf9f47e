// What an instrument (an instrument graph or a lone SFZ instrument) shares with the
// slot that plays it: the slot's context record, the program state a load hands
// over, the statistics the slot displays and the notification interface through
// which the slot's instrument-level settings reach the instrument.
//
// Every pointer in SlotContext belongs to the slot and stays valid while the
// instrument exists. [control thread, under the slot's mutex]
#pragma once

#include "ControllerValueMap.h"
#include "Processor.h"
#include "ProgramRequest.h"
#include "RelaxedValue.h"

#include <SessionValue.h>

#include <cstdint>

namespace QSB {
class NoteTuningSource;
}

namespace tessiv::Vexa {

class ISlotTuningData;

// The slot side of the keyboard-state block: told after the selected keyswitch changed.
class KeyboardListener {
public:
    virtual ~KeyboardListener() = default;
    virtual void keyboardInfoChanged(uint8_t key) = 0;
};

// Given by the slot, copied by value into every instrument.
struct SlotContext {
    ISlotTuningData* tuning = nullptr;
    const uint32_t* polyphony = nullptr;   // setting 26
    const int32_t* midiMode = nullptr;     // setting 25
    const double* pbRange = nullptr;       // setting 30
    const double* velTrack = nullptr;      // setting 34
    uint8_t* keyboardInfo = nullptr;       // the slot's 17,709-byte keyboard-state block; may be null
    KeyboardListener* keyboardListener = nullptr;
    CustomDataProvider* customDataProvider = nullptr;
    // The slot's 256 numbered settings; a load sends 48-79 to the instrument. May be null.
    const float* settings = nullptr;
};

// The part of a slot that a program load hands to its instrument as one record.
struct SlotProgramState {
    ProgramWrapper program;
    uint8_t restoreKeyswitch = 255;     // 255: none
    ControllerValueMap restoredValues;  // from a session or a preset's "Root"; win over everything
    vktstring keptKeyswitchName;
    ControllerValueMap keptValues;      // kept across a program change within one bank
    ControllerValueMap defaultValues;   // the slot's default-value map
};

// What the slot's statistics display reads.
struct InstrumentStatistics {
    int64_t figures[5] = {};
    const char* texts[4] = {};
};

class InstrumentBase {
public:
    InstrumentBase(const SlotContext& context, const SlotParameterRef& parameters)
        : m_context(context), m_parameters(parameters)
    {
    }
    virtual ~InstrumentBase() = default;

    virtual InstrumentStatistics* getStatistics() = 0;
    // The slot's pitch-bend range; -1 when the slot has none to impose.
    virtual double getPbRange() { return m_context.pbRange ? *m_context.pbRange : -1.0; }
    virtual void setProgramSetting(uint32_t index, double value) = 0;      // 0..31: settings 48-79
    virtual void setExtraProgramSetting(uint32_t index, double value) = 0; // 0..63: settings 80-143
    virtual void setPbRange(double value) = 0;
    virtual void setTuning(double cents) = 0;
    virtual void setPoly(uint32_t polyphony) = 0;
    virtual void setMonoRegate(bool on) = 0;
    virtual void setMonoRevel(bool on) = 0;
    virtual void setFixedRoot(uint8_t key) = 0;
    virtual void setMidiMode(int32_t mode) = 0;
    virtual void setVelTrack(double value) = 0;
    virtual void setTuningSource(QSB::NoteTuningSource* source) = 0;
    virtual void setKeyboardInfo(uint8_t* block) = 0;

    ISlotTuningData* tuning() const { return m_context.tuning; }
    const SlotContext& context() const { return m_context; }
    const SlotParameterRef& parameters() const { return m_parameters; }
    // The slot's current value of a parameter (index masked to the 2048-entry table).
    float controllerValue(uint32_t index) const
    {
        const uint32_t i = index & 0x7FF;
        return (m_parameters.values && i < m_parameters.count) ? relaxedLoad(m_parameters.values[i]) : 0.0f;
    }

protected:
    SlotContext m_context;
    SlotParameterRef m_parameters;
};

// The start values of a load, merged from the state's maps and the program's new
// defaults (entries whose value the program declares anew). Appends one controller
// event per resulting entry and updates state.defaultValues. Values restored from a
// session are held to the range their parameter describes, when ranges are given.
void mergeDefaultValues(SlotProgramState& state, const ControllerValueMap& newDefaults, EngineEventList& events,
                        const SlotParameterRef* ranges = nullptr);

// A session's value for parameter `number` within the range its description gives (a
// NaN gives its default), with a line when it had to be held; a parameter
// without a described range keeps the value.
float heldParameterValue(uint16_t number, float value, const SlotParameterRef& ranges);

} // namespace tessiv::Vexa
