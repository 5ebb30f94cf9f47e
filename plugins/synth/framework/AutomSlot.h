// Automation slots: the settings side of the fifteen step sequencers and envelopes.
//
// A slot holds how fast and in which mode its source runs, its loop points, delay,
// fade-in and swing. Six of those settings can be modulated per part, Frame and Speed
// even per voice: each slot has one zone per part holding the parameter actions of
// those settings and the values they deliver. The running side is the ModAction.
//
// Host values reach integer fields only after a range clamp (NaN gives the default),
// and speed and swing are kept inside ranges where a step has a finite, positive
// length on every road.
#pragma once

#include "FrameworkConfig.h"
#include "Modulator.h"
#include "ParameterAction.h"

#include <TVK/ParameterInfo.h>

#include <cstdint>
#include <vector>

namespace QSB {

class AutomSlotListener {
public:
    virtual ~AutomSlotListener() = default;
    virtual void automSlotChanged(uint64_t slot, uint32_t parameter, bool modulated, float value);
};

enum AutomParam : uint32_t {
    AutomActive = 0, AutomFrame = 1, AutomPlayMode = 2, AutomSyncMode = 4, AutomStepCount = 5,
    AutomSpeed = 6, AutomNumerator = 7, AutomDenominator = 8, AutomLoopIn = 9, AutomLoopOut = 10,
    AutomDelay = 11, AutomTrigger = 12, AutomRamp = 13, AutomSwing = 14, AutomParamCount = 16
};

// Ranges kept on every road (see the note at the top).
constexpr float kMinSpeed = 0.25f;
constexpr float kMaxSpeed = 8.0f;
constexpr float kMaxSwing = 0.95f;
constexpr uint64_t kMaxStepCount = 16384; // the step buffer's size

class AutomSlotZone : public ParameterActionListener {
public:
    AutomSlotZone();

    void bind(const ParameterInfo* descriptions, AutomSlotListener* listener, uint64_t slotIndex);
    void actionValue(uint64_t index, uint16_t type, bool modulated, float value) override;
    // Ratio changed on the slot: every step length follows.
    void setRatio(float ratio);

    std::vector<ParameterAction>& speedActions() { return m_speedActions; }
    std::vector<ParameterAction>& frameActions() { return m_frameActions; }
    std::vector<ParameterAction>& loopInActions() { return m_loopInActions; }
    std::vector<ParameterAction>& loopOutActions() { return m_loopOutActions; }
    std::vector<ParameterAction>& delayActions() { return m_delayActions; }
    std::vector<ParameterAction>& rampActions() { return m_rampActions; }
    void clearLinks();

    float speed(uint64_t voice) const { return m_speed[voice < kMaxVoices ? voice : 0]; }
    float stepLength(uint64_t voice) const { return m_stepLength[voice < kMaxVoices ? voice : 0]; }
    uint64_t frame(uint64_t voice) const { return m_frame[voice < kMaxVoices ? voice : 0]; }
    uint64_t loopIn() const { return m_loopIn; }
    uint64_t loopOut() const { return m_loopOut; }
    uint64_t slotIndex() const { return m_slotIndex; }
    float rampRate() const { return m_rampRate; }
    float ratio() const { return m_ratio; }
    uint16_t delay() const { return m_delay; }

private:
    float m_speed[kMaxVoices];
    float m_stepLength[kMaxVoices];
    uint64_t m_frame[kMaxVoices];
    std::vector<ParameterAction> m_speedActions;
    std::vector<ParameterAction> m_frameActions;
    std::vector<ParameterAction> m_loopInActions;
    std::vector<ParameterAction> m_loopOutActions;
    std::vector<ParameterAction> m_delayActions;
    std::vector<ParameterAction> m_rampActions;
    AutomSlotListener* m_listener = nullptr;
    uint64_t m_loopIn = 0;
    uint64_t m_loopOut = 31;
    uint64_t m_slotIndex = 0;
    float m_rampRate = 0.0f;
    float m_ratio = 1.0f / 16.0f;
    uint16_t m_delay = 0;
};

class AutomSlot : public Activatable {
public:
    AutomSlot();

    void setup(uint64_t slotIndex, AutomSlotListener* listener);
    void setParameter(uint32_t number, float value);
    float parameter(uint32_t number) const;
    std::vector<ParameterAction>* findZoneParameter(uint64_t part, const char* name);
    void collectExposed(std::vector<ParameterInfo>& list) const;
    void clearLinks();

    AutomSlotZone& zone(uint64_t part) { return m_zones[part < kPartCount ? part : 0]; }
    const ParameterInfo& description(uint32_t k) const { return m_descriptions[k % AutomParamCount]; }

    int32_t playMode() const { return m_playMode; }
    int32_t syncMode() const { return m_syncMode; }
    int32_t triggerMode() const { return m_triggerMode; }
    uint64_t stepCount() const { return m_stepCount; }
    float swing() const { return m_swing; }
    float speed() const { return m_speed; }

private:
    void applyRatio();

    AutomSlotZone m_zones[kPartCount];
    int32_t m_playMode = 0;
    int32_t m_syncMode = 0;
    int32_t m_triggerMode = 0;
    uint64_t m_stepCount = 32;
    float m_frame = 0.0f;
    float m_speed = 1.0f;
    float m_loopIn = 0.0f;
    float m_loopOut = 31.0f;
    int32_t m_numerator = 1;
    int32_t m_denominator = 16;
    int32_t m_delay = 0;
    int32_t m_ramp = 0;
    float m_swing = 0.0f;
    ParameterInfo m_descriptions[AutomParamCount];
};

// One action list per entry of a parameter table (nine for a per-voice entry), bound
// to the listener; entries without an index keep their list. Then the fifteen slots
// are set up with the slot listener.
void buildParameterActions(const std::vector<ParameterInfo>& table,
                           std::vector<std::vector<ParameterAction>>& lists,
                           ParameterActionListener* listener, AutomSlot* slots,
                           AutomSlotListener* slotListener);

} // namespace QSB
