// OPK channel and rhythm controllers. Unlike the OPLL and OPL2 mappers, pitch is
// per operator (coarse, fine, fixed), total levels are computed here from velocity,
// level, key scaling and the software tremolo, and the percussive envelope is made
// by switching the release field while the key is held.
#pragma once

#include "ChipSubController.h"

extern const uint8_t kOpkVelocityTable[128];
extern const uint8_t kOpkKeyScaleTable[16];

class OPK_sub : public ChipSubController {
public:
    // shadow: the register image of this chip; params: the patch's values by id.
    OPK_sub(ChipSubWriter* writer, uint64_t target, uint8_t voice, const GenericShadow8* shadow, const int32_t* params)
        : ChipSubController(writer, target, voice), m_shadow(shadow), m_params(params) {}

    void setClock(float rate) override;
    void keyOn(float velocity) override;
    void keyOff() override;
    void retrigger() override;
    void setVelocityGain(float velocity) override;
    void setFrequency(float frequency) override;
    void setLevel(float level) override;
    void setParam(uint32_t id, const int32_t* value) override;

    void updateTotalLevel(int op); // 0 = op1 (modulator), 1 = op2 (carrier)
    void updateRelease(int op);
    // Key off and both operators' pitches 0, as the set-up leaves a channel;
    // velocity forgotten.
    void clearNote();
    void setTremolo(float value) { m_tremoloValue = value; }
    void setTremoloLevel(int32_t percent) { m_tremoloLevel = percent; }
    void setPatchParams(const int32_t* params) { m_params = params; }
    double frequencyScale() const { return m_scale; }

    static uint32_t offsetOf(uint32_t voice) { return (voice & 1) | ((voice & 6) * 2); }

private:
    uint32_t off() const { return offsetOf(m_voice); }
    int32_t param(uint32_t id) const { return m_params ? m_params[id] : 0; }
    void writeOperatorPitch(int op, float frequency);

    const GenericShadow8* m_shadow;
    const int32_t* m_params;
    float m_tremoloValue = 0.0f;
    int32_t m_tremoloLevel = 0;
    double m_scale = 1.0;
    float m_velocity = 0.0f;
    float m_level = 0.0f;
};

class OPKDrum_sub : public ChipSubController {
public:
    enum Type : uint32_t { BassDrum = 0, Snare = 1, ClosedHiHat = 2, OpenHiHat = 3, Tom = 4, TopCymbal = 5 };

    OPKDrum_sub(ChipSubWriter* writer, uint64_t target, uint32_t drumNumber, uint32_t type, bool enabled)
        : ChipSubController(writer, target, 0), m_number(drumNumber & 3), m_type(type), m_enabled(enabled) {}

    void setClock(float) override {}
    void keyOn(float) override {}
    void keyOff() override;
    void retrigger() override {}
    void setVelocityGain(float) override {}
    void setFrequency(float) override {}
    void setLevel(float level) override;
    void setParam(uint32_t, const int32_t*) override {}

    void trigger();
    // level: attenuation offset, 0 (full) or below.
    void setRhythmLevel(float velocity, float level);
    void setPan(float pan);

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool enabled() const { return m_enabled; }
    void setDrumNumber(uint32_t n) { m_number = n & 3; }
    uint32_t drumNumber() const { return m_number; }
    void setType(uint32_t type) { m_type = type; }
    uint32_t type() const { return m_type; }
    uint32_t panState() const { return m_pan; }

private:
    uint32_t volumeNibble() const;
    void writePan();

    uint32_t m_number;
    uint32_t m_type;
    bool m_enabled;
    uint32_t m_pan = 3;
    float m_velocity = 0.0f;
    float m_level = 0.0f;
};
