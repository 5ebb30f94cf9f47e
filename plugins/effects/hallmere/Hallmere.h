// The algorithmic reverb "com.Halvoren.Hallmere" on the older plug-in base: a tank
// of 2 to 128 segments on one ring with decay per band, dispersion, freeze and a
// seeded layout; around it a gate, a pre-delay, two shelves and width, wet and dry.
// Thirteen rooms are selected with controller 64. When the input has been silent
// longer than the tail can last, the tank stops and only the dry signal is output.
//
// Parameters are controller events, number = index, value 0..1:
//   0..17 per room (decay, crossovers, multipliers, size, width, pre-delay, shelves,
//   seed, freeze, gate, dispersion), 18 bypass, 19 dry, 20 wet, 21 pairs.
#pragma once

#include "Network.h"
#include "OutputStage.h"
#include "Planner.h"
#include "RoomPresets.h"

#include <older/VexaPlugin.h>

#include <cstdint>

namespace hallmere {

class Hallmere : public tessiv::VEXAPluginSDK::EffectPlugin {
public:
    static constexpr char kId[] = "com.Halvoren.Hallmere";
    static constexpr int32_t kChunk = 64;
    static constexpr int32_t kRoomSelect = 64;

    explicit Hallmere(tessiv::Vexa::PluginHostCallback* host);
    ~Hallmere() override;

    int init(const char* settings, const char* second) override;
    void opcode8Hook() override { prepare(); }
    void setProcessInfo(const tessiv::Vexa::PluginProcessInfo* info) override;
    void getOutputEvents(tessiv::Vexa::PluginEventBlock* block) override;
    void process(float** channels, int32_t frames, tessiv::Vexa::PluginEventBlock* in,
                 tessiv::Vexa::PluginEventBlock* out, void* time) override;
    void setCustomData(void*) override {}

    void prepare();
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index) const;
    float getParameter(int32_t preset, int32_t index) const;
    void selectPreset(int32_t index);

    bool prepared() const { return m_network && m_planner && m_preDelay; }
    int32_t currentPreset() const { return m_preset; }
    const RoomPreset& room(int32_t index) const { return m_rooms[index]; }
    const ClickFreePlanner* planner() const { return m_planner; }
    const WorkerFpu* network() const { return m_network; }
    const PreDelay* preDelay() const { return m_preDelay; }
    float tailA() const { return m_tailA; }
    float tailB() const { return m_tailB; }
    float directTarget() const { return m_direct.target; }
    float crossTarget() const { return m_cross.target; }
    float dryTarget() const { return m_dry.target; }
    bool frozen() const { return m_frozen; }
    double preparedRate() const { return m_lastRate; }

    // Where the ring and the pre-delay come from; tests count or refuse it.
    static BufferAllocator s_allocate;

private:
    struct Smoothed {
        float coefficient = 1.0f;
        float target = 1.0f;
        float current = 1.0f;
        void advance();
    };

    void destroyTank();
    void updateTails();
    void updateWetGains();
    void updateShelf(bool high);
    // Idle: dry only, the tank stopped; Spent: the tank is silent but the pre-delay and
    // shelves ring out; Running: the tank plays.
    enum Mode : uint8_t { Idle, Spent, Running };
    void startChunk();
    void runSpan(float* left, float* right, int32_t k);
    void renderFrames(float* left, float* right, int32_t from, int32_t to);
    void idleFrames(float* left, float* right, int32_t from, int32_t to);
    void flushSkipped();
    void outputStage(float* left, float* right, int32_t from, int32_t to);

    tessiv::Vexa::PluginEventBlock m_events;
    double m_lastRate = 0.0;
    bool m_frozen = false;
    double m_countdownA = -1.0, m_countdownB = -1.0;
    uint64_t m_frame = 0; // since the last reset: the chunk grid
    Mode m_mode = Idle;
    uint32_t m_chunkBits = 0;
    int32_t m_skipped = 0; // frames of the chunk the tank has not taken yet
    float m_rate = 44100.0f;
    float m_tailA = 20000.0f, m_tailB = 20000.0f;
    Smoothed m_direct, m_cross, m_dry;
    float m_wet = 0.0f, m_width = 0.0f;
    float m_lowShelfFreq = 0.0f, m_highShelfFreq = 0.0f, m_lowShelfGain = 0.0f, m_highShelfGain = 0.0f;
    int32_t m_preset = 0;
    WorkerFpu* m_network = nullptr;
    ClickFreePlanner* m_planner = nullptr;
    PreDelay* m_preDelay = nullptr;
    bool m_bypass = false;
    float m_wetRaw = 0.71f, m_dryRaw = 0.0f, m_pairsRaw = 0.5f;
    GateFollower m_gate[2];
    FirstOrderSection m_shelf[2]; // low, high
    CoefficientRamp m_ramp[2];
    float m_shelfState[2][2] = {}; // [shelf][channel]
    alignas(16) float m_wetL[kChunk] = {}, m_wetR[kChunk] = {};
    alignas(16) float m_inL[kChunk] = {}, m_inR[kChunk] = {};
    RoomPreset m_rooms[kRoomCount];
};

} // namespace hallmere
