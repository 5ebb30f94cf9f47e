// A MIDI manager with its own controller and parameter tables and no instrument
// behind it, for the DSP tool and the runtime tests.
#pragma once

#include "SFZMIDIManager.h"

#include <array>
#include <vector>

namespace tessiv::Vexa {

// Holds the 2048 controller values and parameter records in a base of their own. ProbeManager
// lists it first among its bases, so both containers are constructed before SFZMIDIManager
// receives pointers to their storage; as plain members they would come to life only after that
// constructor had run.
struct ProbeTables {
    std::array<float, 2048> values{};
    std::vector<ParameterInfo> infos = std::vector<ParameterInfo>(2048);
};

class ProbeManager : private ProbeTables, public SFZMIDIManager {
public:
    // The table size given to SlotParameterRef must match the lengths in ProbeTables.
    explicit ProbeManager(const SlotContext& context = {}, size_t pool = 2048)
        : ProbeTables(), SFZMIDIManager(context, SlotParameterRef{2048, values.data(), infos.data()})
    {
        initModulationContext(pool, pool);
    }

    // The mask keeps the index within 0 to 2047, so source 2049 reaches entry 1.
    ParameterInfo& info(uint32_t source) { return infos[source & 0x7FF]; }

    InstrumentStatistics* getStatistics() override { return &m_statistics; }
    void setProgramSetting(uint32_t, double) override {}
    void setExtraProgramSetting(uint32_t, double) override {}
    void setPbRange(double) override {}
    void setTuning(double) override {}
    void setPoly(uint32_t) override {}
    void setMonoRegate(bool) override {}
    void setMonoRevel(bool) override {}
    void setFixedRoot(uint8_t) override {}
    void setMidiMode(int32_t) override {}
    void setVelTrack(double) override {}
    void setTuningSource(QSB::NoteTuningSource*) override {}
    void setKeyboardInfo(uint8_t*) override {}

private:
    InstrumentStatistics m_statistics;
};

} // namespace tessiv::Vexa
