// STAND-IN until P1: declarations the graph calls, with placeholder bodies.
//
// The host side of engine plug-in instances as the graph sees it. The loader and
// the plug-in ABI behind these live in this folder; the graph only creates
// instances by identifier and talks to them as Processors.
#pragma once

#include "Processor.h"
#include "SFZSource.h"

#include <cstdint>
#include <map>
#include <string>

namespace tessiv::Vexa {

class Plugin {
public:
    virtual ~Plugin() = default;
    // The argument after '|' in a source name.
    virtual void setArgumentText(const std::string& text) { m_argumentText = text; }
    // An element's "vendor_specific" text, or an effect's parameter text.
    virtual void setOptionText(const std::string& text) { m_optionText = text; }
    const std::string& argumentText() const { return m_argumentText; }
    const std::string& optionText() const { return m_optionText; }

private:
    std::string m_argumentText;
    std::string m_optionText;
};

// A Processor wrapping one plug-in instance.
class ProcessorPlugin : public Processor, public Plugin {
public:
    // Set from "param_gate": parameter events are not shifted by the offset, and the
    // lowest parameter number serves as the unit's base.
    void setParameterGate(bool on) { m_parameterGate = on; }
    bool parameterGate() const { return m_parameterGate; }
    virtual uint16_t lowestParameter() const { return m_lowestParameter; }
    void setMidiEffect(bool on) { m_midiEffect = on; }
    bool isMidiEffect() const { return m_midiEffect; }
    // Adds the plug-in's parameter descriptors at the unit's offset; true when it has any.
    virtual bool registerParameters(std::map<uint16_t, ParameterInfo>& infos, const SlotParameterRef& owner)
    {
        (void)infos, (void)owner;
        return false;
    }

protected:
    bool m_parameterGate = false;
    bool m_midiEffect = false;
    uint16_t m_lowestParameter = 0;
};

// A sample source backed by an engine plug-in.
class SourcePlugin : public SFZSource, public Plugin {
public:
    using SFZSource::SFZSource;
};

} // namespace tessiv::Vexa
