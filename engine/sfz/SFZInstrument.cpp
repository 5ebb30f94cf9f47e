// STAND-IN until SFZ: see SFZInstrument.h.
#include "SFZInstrument.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace tessiv::Vexa {

const SFZFileSummary SFZInstrument::s_empty{};

SFZInstrument::SFZInstrument(const SlotContext& context, const SlotParameterRef& parameters)
    : InstrumentBase(context, parameters)
{
}

bool SFZInstrument::getIOChannels(IOConfig* config)
{
    if (!config || !m_loaded)
        return false;
    config->inputs = 2;
    config->outputs = 2;
    return true;
}

uint32_t SFZInstrument::process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                                const HostTimeInfo* transport)
{
    (void)in, (void)out, (void)transport;
    if (audio && frames > 0)
        for (int c = 0; c < 2; ++c)
            if (audio[c])
                std::memset(audio[c], 0, static_cast<size_t>(frames) * sizeof(float));
    return 0;
}

bool SFZInstrument::setFile(SourceRefList& sourceRefs, const vktstring& path,
                            const std::map<vktstring, vktstring>& defines, SlotProgramState& state,
                            std::string& errorText)
{
    (void)sourceRefs, (void)state;
    m_defines = defines;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        errorText += "SFZ file not found: " + path + "\n";
        m_loaded = false;
        return false;
    }
    m_file = SFZFileSummary{};
    m_file.path = path;
    m_loaded = true;
    return true;
}

} // namespace tessiv::Vexa
