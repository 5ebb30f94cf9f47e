// The tempo-synced stereo echo: four echoes at T, 2T, 3T and 4T with their own
// levels and positions, a diffuser that each echo can blend towards, a feedback
// loop of about 4T and a slow triangle modulation on every line. The input is
// summed to mono; the output holds only the delayed signal.
//
// Seventeen parameters (0..1) arrive as controller events. Times, modulation and
// gain targets are recomputed every 64 frames; per frame only additions glide the
// read heads, fades and gains, so a change never clicks.
#pragma once

#include <EnginePlugin.h>

#include <cstddef>
#include <cstdint>

namespace rira {

class Beatecho : public tessiv::EnginePluginSDK::EffectPlugin {
public:
    static constexpr int kLines = 18;
    static constexpr int kParams = 17;
    static constexpr char kId[] = "com.Tessiv.Delay";

    explicit Beatecho(tessiv::Vexa::PluginHostCallback* host);
    ~Beatecho() override;

    uint32_t init(const char* name, const char* folder, int32_t hostVersion) override;
    void suspend(void* argument) override;
    void setProcessInfo(const tessiv::Vexa::PluginProcessInfo* info) override;
    void getParameterValues(tessiv::Vexa::PluginEventBlock* block) override;
    void process(float** channels, int32_t frames, tessiv::Vexa::PluginEventBlock* in,
                 tessiv::Vexa::PluginEventBlock* out, const void* time) override;

    // Where line memory comes from (zeroed, null on failure); tests count or refuse it.
    using Allocator = void* (*)(std::size_t bytes);
    static Allocator s_allocate;

    static float defaultValue(int parameter);
    uint32_t lineLength(int line) const { return m_lines[line].mask + 1; }
    double storedRate() const { return m_rate; }
    double tempo() const { return m_tempo; }
    float parameter(int index) const { return m_params[index]; }

private:
    struct Head {
        uint64_t position;
        int64_t increment;
        float state;
    };

    struct Line {
        float* buffer;
        uint32_t write;
        uint32_t mask;
        float fade;
        bool crossfading;
        float fadeStep;
        int32_t fadeCountdown;
        Head a;
        Head b;
        float time;
        bool jump;
        bool retarget;
    };

    struct Modulator {
        uint32_t phase;
        uint32_t increment;
        float depth;
    };

    // All lines long enough for this rate, or nothing changed (false).
    bool sizeLines(double rate);
    void update();
    void updateHead(Line& line, uint64_t target);
    float read(Line& line);
    static void write(Line& line, float sample);

    double m_rate = 44100.0;
    double m_tempo = 120.0;
    Line m_lines[kLines];
    Modulator m_mods[kLines];
    float m_params[kParams];
    int32_t m_countdown = 0;
    float m_gain[5][4];
    float m_gainStep[5][4];
    double m_lastTime = 0.1875;
    float m_lastDiffusion = 0.2f;
};

} // namespace rira
