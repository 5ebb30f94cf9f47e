// An instrument slot's program as a graph: engine instrument plug-ins, built-in
// units, at most one sample instrument and one keyboard-statistics unit. The slot's
// instrument-level settings reach the graph's instrument plug-ins as 36-byte
// instrument messages (types below), in element order.
//
//   type          sent by                  payload
//   1             setPbRange               value
//   2             setTuning                value
//   3             setPoly                  A = polyphony (zero-extended)
//   4             setVelTrack              value
//   6 / 9         setMonoRegate / Revel    A = 0 or 1
//   7             setMidiMode              A = mode (sign-extended)
//   10            setTuningSource          B = the tuning source; never sent for null
//   11            setFixedRoot             A = key
//   0x10000 + i   setProgramSetting(i)     value
//   0x20000 + i   setExtraProgramSetting   value
//
// Built and notified on the control thread under the slot's mutex; processed on the
// audio thread, which only try-locks that mutex. The graph takes no lock itself.
#pragma once

#include "GraphBase.h"
#include "InstrumentBase.h"

#include <cstdint>
#include <string>

namespace tessiv::Vexa {

class KeyboardStats;
class SFZInstrument;
struct SourceRefList;

class InstrumentGraph : public InstrumentBase, public GraphBase {
public:
    InstrumentGraph(const SlotContext& context, const SlotParameterRef& parameters, int initMode);

    InstrumentStatistics* getStatistics() override;
    void setProgramSetting(uint32_t index, double value) override;
    void setExtraProgramSetting(uint32_t index, double value) override;
    void setPbRange(double value) override;
    void setTuning(double cents) override;
    void setPoly(uint32_t polyphony) override;
    void setMonoRegate(bool on) override;
    void setMonoRevel(bool on) override;
    void setFixedRoot(uint8_t key) override;
    void setMidiMode(int32_t mode) override;
    void setVelTrack(double value) override;
    void setTuningSource(QSB::NoteTuningSource* source) override;
    void setKeyboardInfo(uint8_t* block) override;

    // Builds the graph and the start values. The slot passes its one program state
    // as both program and state; sourceRefs go to the sample instrument unread.
    // True when the graph ends with an output element; problems go to errorText.
    bool setProgramData(const SlotProgramState& program, const EngineSettings* settings, SlotProgramState& state,
                        SourceRefList& sourceRefs, std::string& errorText);
    bool hasInstrument() const { return m_sfz != nullptr; }

    // text: "<plug-in id>|<number>". The first instrument plug-in whose identifier
    // the text begins with gets dispatcher op 26 (25) with *data and the number.
    // 1 when one matched, else 0.
    int callPluginOp26ById(const char* text, void** data);
    int callPluginOp25ById(const char* text, void** data);

    // Input controller values (and pitch bend at 128) go into the slot's values
    // while no sample instrument does it; output controller values always.
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;

    KeyboardStats* keyboardStats() const { return m_keyboardStats; }
    SFZInstrument* instrument() const { return m_sfz; }

private:
    void broadcast(int32_t type, int64_t a, void* b, double value);
    int callPluginById(const char* text, void** data, bool op26);

    InstrumentStatistics m_statistics;
    KeyboardStats* m_keyboardStats = nullptr; // owned by its element
    SFZInstrument* m_sfz = nullptr;           // owned by its element
};

} // namespace tessiv::Vexa
