// Turns the reverb's musical settings into the tank's numbers: a random layout of
// taps on a ring of prime length (from size, tap count and seed), per-segment loop
// gains and damping shelves so each band falls 60 dB in its set time, the
// dispersion coefficient, the input and output gains and freeze.
#pragma once

#include "Network.h"

#include <cstdint>

namespace hallmere {

// MT19937 with its own seeding, so a seed always gives the same layout.
class LayoutRandom {
public:
    explicit LayoutRandom(uint32_t seed);
    uint32_t next();
    double next01() { return double(next()) * (1.0 / 4294967295.0); }

private:
    uint32_t m_words[624];
    int32_t m_index = 624;
};

class Planner {
public:
    static constexpr int32_t kMaxTaps = WorkerFpu::kMaxTaps;

    // Lays the network out at once.
    Planner(const ReverbConfig& config, Worker* network);
    virtual ~Planner() = default;
    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;

    virtual void clearNetwork();
    virtual void setSize(float ms);
    float getSize() const { return m_size; }
    virtual void setPairs(int32_t pairs);
    int32_t getPairs() const { return m_n / 2; }
    virtual void setSeed(int32_t seed);
    int32_t getSeed() const { return m_seed; }
    virtual void setDecay(float ms);
    float getDecay() const { return m_decay; }
    virtual void setLowCrossover(float hz);
    float getLowCrossover() const { return m_lowCrossover; }
    virtual void setLowMultiplier(float m);
    float getLowMultiplier() const { return m_lowMultiplier; }
    virtual void setHighCrossover(float hz);
    float getHighCrossover() const { return m_highCrossover; }
    virtual void setHighMultiplier(float m);
    float getHighMultiplier() const { return m_highMultiplier; }
    virtual void setFreeze(bool on);
    bool getFreeze() const { return m_frozen; }
    virtual void setDispersion(float hz);
    float getDispersion() const { return m_dispersion; }
    virtual void rebuild();
    virtual void updateDecay(float seconds);
    virtual void updateGains(float seconds);

    int32_t ringLength() const { return m_L; }
    int32_t taps() const { return m_n; }
    int32_t position(int32_t k) const { return m_position[k]; }
    int32_t next(int32_t k) const { return m_next[k]; }
    float weightLeft(int32_t k) const { return m_outLeft[k]; }
    float weightRight(int32_t k) const { return m_outRight[k]; }
    float stage1Gain(int32_t k) const { return m_gain1[k]; }
    float stage2Gain(int32_t k) const { return m_gain2[k]; }

protected:
    void plainRebuild();
    void plainUpdateDecay(float seconds);
    void plainUpdateGains(float seconds);

    Worker* m_network;
    ReverbConfig m_config;
    float m_lowCrossover = 60.0f;
    float m_lowMultiplier = 0.5f;
    float m_highCrossover = 6000.0f;
    float m_highMultiplier = 0.5f;
    float m_decay = 1500.0f;
    float m_size = 1.0f;
    int32_t m_seed = 1000;
    int32_t m_n = 2;
    bool m_frozen = false;
    float m_dispersion = 0.0f;
    int32_t m_L = 1;
    int32_t m_next[kMaxTaps] = {};
    int32_t m_position[kMaxTaps] = {};
    float m_gain1[kMaxTaps] = {};
    float m_zLow[kMaxTaps] = {};
    float m_yLow[kMaxTaps] = {};
    float m_gain2[kMaxTaps] = {};
    float m_zHigh[kMaxTaps] = {};
    float m_yHigh[kMaxTaps] = {};
    float m_outLeft[kMaxTaps] = {};
    float m_outRight[kMaxTaps] = {};
};

// Postpones every new layout behind a fade-out of the tank, so a new layout never
// starts on top of a sounding one; a layout asked for while frozen waits for release.
class ClickFreePlanner : public Planner {
public:
    ClickFreePlanner(const ReverbConfig& config, Worker* network) : Planner(config, network) {}

    void setFreeze(bool on) override;
    void rebuild() override;
    void updateDecay(float seconds) override;
    void updateGains(float seconds) override;

    // Once per processed chunk.
    void tick(int32_t frames);
    // Runs a layout still waiting for its fade-out now.
    void finishPending();

    void setFadeTime(float ms) { m_fadeTime = ms; }
    float fadeTime() const { return m_fadeTime; }
    int32_t fadeCountdown() const { return m_countdown; }
    bool pending() const { return m_pending; }

private:
    void startFadeOut();

    float m_fadeTime = 20.0f;
    int32_t m_countdown = 0;
    bool m_pending = false;
};

} // namespace hallmere
