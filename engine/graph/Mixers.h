// Built-in units that combine and place audio inside a program. Links only copy a
// channel into a pin, so all summing happens here. Stereo mixer gains and pan
// positions are SlotDynamics that ramp to a controller's new value over 0.05 s;
// every block ramps from where the last one ended.
#pragma once

#include "Dynamic.h"
#include "Processor.h"

#include <vector>

namespace tessiv::Vexa {

struct MixerConfig {
    uint8_t count = 1;        // mono inputs of a mono mixer, stereo inputs of a stereo mixer
    float initialGain = 1.0f;
    int32_t curve = 0;        // 1 for "Concave" elements: gains through the square law
};

// Applies gainLeft/gainRight of `gains` to channel pairs, ramping linearly from the
// start gains over the block when `ramp` is set. dst and src may be the same.
void applySendGain(float** dst, float** src, int frames, int channels, SlotDynamic& gains, bool ramp);

class MonoMixer : public Processor {
public:
    explicit MonoMixer(const MixerConfig& config);
    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    // Only configurations that hold every channel read and written.
    bool setIOChannels(const IOConfig* config) override;
    bool getIOChannels(IOConfig* config) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    // Keeps nothing between blocks: silence in is silence out.
    bool resting() const override { return true; }
    bool alwaysResting() const override { return true; }
    void setSettings(const EngineSettings* settings) override;
    void resume() override {}
    void suspend() override {}

    MixerConfig config;
    double sampleRate = 0.0;
};

class MonoMixer2 : public MonoMixer {
public:
    explicit MonoMixer2(MixerConfig c) : MonoMixer((c.count = 2, c)) {}
};
class MonoMixer4 : public MonoMixer {
public:
    explicit MonoMixer4(MixerConfig c) : MonoMixer((c.count = 4, c)) {}
};

class StereoMixer : public Processor {
public:
    explicit StereoMixer(const MixerConfig& config);
    void getParameterEvents(EngineEventList& out) override;
    int initEx(int) override { return 1; }
    bool setIOChannels(const IOConfig* config) override;
    bool getIOChannels(IOConfig* config) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings* settings) override;
    void resume() override {}
    void suspend() override {}

    std::vector<SlotDynamic> gains;
    MixerConfig config;
    double sampleRate = 0.0;
};

class StereoMixer1 : public StereoMixer {
public:
    explicit StereoMixer1(MixerConfig c) : StereoMixer((c.count = 1, c)) {}
};
class StereoMixer2 : public StereoMixer {
public:
    explicit StereoMixer2(MixerConfig c) : StereoMixer((c.count = 2, c)) {}
};
class StereoMixer4 : public StereoMixer {
public:
    explicit StereoMixer4(MixerConfig c) : StereoMixer((c.count = 4, c)) {}
};

class Pan : public Processor {
public:
    Pan();
    void getParameterEvents(EngineEventList& out) override;
    int initEx(int) override { return 1; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings* settings) override;
    void resume() override {}
    void suspend() override {}

    SlotDynamic position; // per cent, -100 left .. +100 right
    double sampleRate = 0.0;
    uint8_t channels = 2;
};

// n -> n channels as n/2 left-right pairs.
class StereoPan : public Pan {
public:
    bool setIOChannels(const IOConfig* config) override;
    bool getIOChannels(IOConfig* config) override;
};

// a0 -> a0 (left), a1 (right).
class MonoPan : public Pan {
public:
    bool setIOChannels(const IOConfig* config) override;
    bool getIOChannels(IOConfig* config) override;
};

} // namespace tessiv::Vexa
