// STAND-IN until SFZ: the built-in generator sources ("*sine", "*noise",
// "*silence" and the oscillator kinds). They open, keep their kind and argument
// and render silence; the real generators come with the SFZ instrument.
#pragma once

#include "SFZSource.h"

#include <string>

namespace tessiv::Vexa {

class SFZGeneratorSource : public SFZSource {
public:
    // kind: the '*' name before '|' ("*sine"); argument: the text after it.
    SFZGeneratorSource(std::string kind, std::string argument)
        : SFZSource(std::move(kind), std::string()), m_argument(std::move(argument))
    {
    }

    int open(const SourceOpenParams& params, int flags) override;
    uint8_t channelCount() override { return 1; }
    void checkRegion(SFZRegion*, std::string&) override {}
    void startVoice(VoicePlaybackState& state, const SFZRegion* region, const VoiceBlockContext& block) override;
    int render(VoicePlaybackState& state, int frames) override;

    const std::string& kind() const { return name(); }
    const std::string& argument() const { return m_argument; }

private:
    std::string m_argument;
};

class SFZSineSource : public SFZGeneratorSource {
public:
    using SFZGeneratorSource::SFZGeneratorSource;
};

class SFZNoiseSource : public SFZGeneratorSource {
public:
    using SFZGeneratorSource::SFZGeneratorSource;
};

class SFZSilenceSource : public SFZGeneratorSource {
public:
    using SFZGeneratorSource::SFZGeneratorSource;
};

// "*saw", "*square", "*triangle", "*tri" and "*oscillator" (argument: table file).
class SFZAsOSCSource : public SFZGeneratorSource {
public:
    using SFZGeneratorSource::SFZGeneratorSource;
};

} // namespace tessiv::Vexa
