// STAND-IN until SFZ: the sample instrument as the instrument graph sees it. It
// "loads" any path that names a regular file, answers two inputs and two outputs,
// renders silence and reports zero statistics and file figures. The real player
// replaces this file with the same names.
#pragma once

#include "InstrumentBase.h"
#include "Processor.h"

#include <TVK/Strings.h>

#include <cstdint>
#include <map>
#include <string>

namespace tessiv::Vexa {

struct SourceRefList;

// The record of the loaded file: its path and eleven summary figures.
struct SFZFileSummary {
    std::string path;
    int64_t figures[11] = {};
};

class SFZInstrument : public Processor, public InstrumentBase {
public:
    SFZInstrument(const SlotContext& context, const SlotParameterRef& parameters);

    // Processor
    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    bool setIOChannels(const IOConfig*) override { return true; }
    // {2, 2} once a file is loaded; false before.
    bool getIOChannels(IOConfig* config) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings* settings) override { m_settings = settings; }
    void resume() override {}
    void suspend() override {}

    // InstrumentBase: statistics stay zero, notifications are kept by nobody.
    InstrumentStatistics* getStatistics() override { return &m_statistics; }
    void setProgramSetting(uint32_t, double) override {}
    void setExtraProgramSetting(uint32_t, double) override {}
    void setPbRange(double) override {}
    void setTuning(double) override {}
    void setPoly(uint32_t) override {}
    void setMonoRegate(bool) override {}
    void setMonoRevel(bool) override {}
    void setFixedRoot(uint8_t) override {}
    void setMidiMode(int32_t mode) override { m_midiMode = mode; }
    void setVelTrack(double) override {}
    void setTuningSource(QSB::NoteTuningSource*) override {}
    void setKeyboardInfo(uint8_t*) override {}

    void setEngine(const EngineSettings* settings) { setSettings(settings); }
    // False, with a line in errorText, when the path is not a regular file.
    bool setFile(SourceRefList& sourceRefs, const vktstring& path, const std::map<vktstring, vktstring>& defines,
                 SlotProgramState& state, std::string& errorText);
    const SFZFileSummary& currentFile() const { return m_loaded ? m_file : s_empty; }

    // What the last setFile was given, for the graph's checks.
    const std::map<vktstring, vktstring>& defines() const { return m_defines; }
    int32_t midiMode() const { return m_midiMode; }

private:
    static const SFZFileSummary s_empty;
    const EngineSettings* m_settings = nullptr;
    InstrumentStatistics m_statistics;
    SFZFileSummary m_file;
    std::map<vktstring, vktstring> m_defines;
    bool m_loaded = false;
    int32_t m_midiMode = 0;
};

} // namespace tessiv::Vexa
