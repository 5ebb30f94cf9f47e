// The sound-source interface of the sample instrument's voices, in its slot order,
// with the defaults every source shares. A source is shared by every region and
// voice that names it; each voice keeps its own playback record (SFZSourceState),
// which the source reads and writes. The record lives with the streaming layer,
// which reads it too; plug-in sources read the same record in the voice's session
// block, so its field order is fixed.
//
// Calling order: construct -> open (once) -> checkRegion per region that uses the
// source (loops are prepared here) -> per note: startVoice -> render per block
// until it answers false or the voice stops -> releaseVoice -> destroy when the
// shared-source cache drops the last user.
#pragma once

#include "SFZSourceState.h"

#include <cstdint>
#include <string>

struct EngineSettings;

namespace tessiv::Vexa {

class SFZRegion;

using SFZSourceState = ::SFZSourceState;

// What a source is opened with; the shared-source cache fills it in.
struct SourceOpenParams {
    double sampleRate = 44100.0; // output rate, Hz
    int32_t streaming = 32;      // preload size in KiB; <= 0 loads files whole
    double maxPitch = 1.0;       // the largest playback ratio any user needs
    int32_t loadMode = 0;        // 0 to 3
};

class SFZSource {
public:
    SFZSource(std::string name, std::string argument) : m_name(std::move(name)), m_argument(std::move(argument)) {}
    virtual ~SFZSource() = default;
    SFZSource(const SFZSource&) = delete;
    SFZSource& operator=(const SFZSource&) = delete;

    // Bytes of the per-voice session block the source needs for its state.
    virtual uint32_t sizeHint() { return 2048; }
    // 1 ready; any other value is the failure code. flags: plug-in sources' init flags.
    virtual int open(const SourceOpenParams& params, int flags) = 0;
    // Callers use the low byte.
    virtual uint8_t channelCount() = 0;
    // Validates and prepares a region that plays this source (loader thread);
    // warnings are appended to messages; may change the region's loop and end.
    virtual void checkRegion(SFZRegion* region, std::string& messages) = 0;
    // Sets a voice up (audio thread). engine: the settings the instrument renders
    // for (its quality chooses the interpolation); may be null. inputs: the
    // instrument's input planes for live-input sources, or null.
    virtual void startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings* engine,
                            float* const* inputs = nullptr)
    {
        (void)state, (void)region, (void)engine, (void)inputs;
    }
    // Ends the voice's hold on anything the source lent it (audio thread).
    virtual void releaseVoice(SFZSourceState& state) { (void)state; }
    // Overwrites n frames of each of the voice's channel outputs; true while the
    // voice keeps sounding.
    virtual bool render(SFZSourceState& state, int frames) = 0;
    // Lets a source get ahead of the next render (plug-in sources).
    virtual void prefetch(SFZSourceState& state) { (void)state; }

    const std::string& name() const { return m_name; }
    const std::string& argument() const { return m_argument; }

    int32_t referenceCount = 0; // changed only by the shared-source cache

private:
    std::string m_name;
    std::string m_argument;
};

} // namespace tessiv::Vexa
