// A sound source that plays the live input: sample names "*in0", "*in1" and "*in01"
// copy those input channels into the voice instead of reading a file.
#pragma once

#include "SFZSource.h"

namespace tessiv::Vexa {

class InputSource : public SFZSource {
public:
    using SFZSource::SFZSource;

    // By name: "*in0" -> 0..0, "*in1" -> 1..1, "*in01" -> 0..1; 1 on success, 6 otherwise.
    int open(const SourceOpenParams& params, int flags) override;
    uint8_t channelCount() override { return static_cast<uint8_t>(lastChannel - firstChannel + 1); }
    void checkRegion(SFZRegion*, std::string&) override {}
    // The voice plays the instrument's input planes; without inputs it is silent.
    void startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings* engine,
                    float* const* inputs = nullptr) override;
    bool render(SFZSourceState& state, int frames) override;

    int64_t firstChannel = 0;
    int64_t lastChannel = 0;
};

} // namespace tessiv::Vexa
