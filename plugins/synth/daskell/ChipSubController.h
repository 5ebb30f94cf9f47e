// Channel controllers: one synth voice mapped onto one channel of an OPLL or OPL2
// (and their rhythm sections). Every write goes through ChipSubWriter with the
// field's own mask, so the other bits of a register keep their values.
#pragma once

#include "ChipSubWriter.h"

#include <cstdint>

class ChipSubTimerListener {
public:
    virtual ~ChipSubTimerListener() = default;
    virtual void onSubTimer() {}
};

class ChipSubController : public ChipSubTimerListener {
public:
    ChipSubController(ChipSubWriter* writer, uint64_t target, uint8_t voice)
        : m_writer(writer), m_target(target), m_voice(voice) {}

    virtual int subQuery1() { return 1; }
    virtual int subQuery2() { return 1; }
    virtual void setClock(float rate) = 0;
    virtual void keyOn(float velocity) = 0;
    virtual void keyOff() = 0;
    virtual void retrigger() = 0;
    virtual void setVelocityGain(float velocity) = 0;
    virtual void setFrequency(float frequency) = 0;
    virtual void subReserved9() {}
    virtual void setLevel(float level) = 0;
    virtual void setParam(uint32_t id, const int32_t* value) = 0;
    virtual void subReserved12() {}
    virtual void subReserved13() {}

    uint64_t target() const { return m_target; }
    uint8_t voice() const { return m_voice; }

protected:
    void write(uint32_t reg, uint32_t value, uint32_t mask)
    {
        m_writer->writeMasked(m_target, reg, value, 0, mask);
    }

    ChipSubWriter* m_writer;
    uint64_t m_target;
    uint8_t m_voice;
};

// Velocity tables: V4 for 4-bit volumes, V6 for 6-bit levels.
extern const uint8_t kVelocityTable4[128];
extern const uint8_t kVelocityTable6[128];
int velocityIndex(float velocity); // floor(127 v + 0.5), kept within 0..127

// Register pair of a pitch: F-number (at most limit) and block (halvings, 0..7).
struct FNumberBlock {
    uint32_t fnumber;
    uint32_t block;
};
FNumberBlock frequencyToFNumber(double n, uint32_t limit);

class OPLL_sub : public ChipSubController {
public:
    using ChipSubController::ChipSubController;

    void setClock(float rate) override;
    void keyOn(float velocity) override;
    void keyOff() override;
    void retrigger() override;
    void setVelocityGain(float velocity) override;
    void setFrequency(float frequency) override;
    void setLevel(float level) override;
    void setParam(uint32_t id, const int32_t* value) override;
    virtual void updateLevel();
    // Key off and F-number and block 0, as the set-up leaves a channel; velocity
    // forgotten.
    void clearNote();

    double frequencyScale() const { return m_scale; }

protected:
    uint32_t channel() const { return m_voice & 15; }

    double m_scale = 1.0;
    float m_velocity = 0.0f;
    float m_level = 0.0f;
};

// Rhythm sounds share register 0x30+channel: one nibble each.
class OPLLDrum_sub : public OPLL_sub {
public:
    OPLLDrum_sub(ChipSubWriter* writer, uint64_t target, uint8_t channel, bool highNibble)
        : OPLL_sub(writer, target, channel), m_highNibble(highNibble) {}
    // level: attenuation offset, 0 (full) down to -15 (silent).
    void setRhythmLevel(float velocity, float level);

private:
    bool m_highNibble;
};

class OPLLBD_sub : public OPLLDrum_sub { public: OPLLBD_sub(ChipSubWriter* w, uint64_t t) : OPLLDrum_sub(w, t, 6, false) {} };
class OPLLSD_sub : public OPLLDrum_sub { public: OPLLSD_sub(ChipSubWriter* w, uint64_t t) : OPLLDrum_sub(w, t, 7, false) {} };
class OPLLTOM_sub : public OPLLDrum_sub { public: OPLLTOM_sub(ChipSubWriter* w, uint64_t t) : OPLLDrum_sub(w, t, 8, true) {} };
class OPLLTCY_sub : public OPLLDrum_sub { public: OPLLTCY_sub(ChipSubWriter* w, uint64_t t) : OPLLDrum_sub(w, t, 8, false) {} };
class OPLLHH_sub : public OPLLDrum_sub { public: OPLLHH_sub(ChipSubWriter* w, uint64_t t) : OPLLDrum_sub(w, t, 7, true) {} };

class OPL2_sub : public ChipSubController {
public:
    // params: the current patch's values by parameter id (not owned; may be null
    // for the rhythm instances, which never read it).
    OPL2_sub(ChipSubWriter* writer, uint64_t target, uint8_t voice, const int32_t* params)
        : ChipSubController(writer, target, voice), m_params(params) {}

    void setClock(float rate) override;
    void keyOn(float velocity) override;
    void keyOff() override;
    void retrigger() override;
    void setVelocityGain(float velocity) override;
    void setFrequency(float frequency) override;
    void setLevel(float level) override;
    void setParam(uint32_t id, const int32_t* value) override;
    void updateLevels(bool modulator, bool carrier);
    // Key off and F-number and block 0, as the set-up leaves a channel; velocity
    // forgotten.
    void clearNote();

    void setPatchParams(const int32_t* params) { m_params = params; }
    double frequencyScale() const { return m_scale; }

protected:
    uint32_t channel() const { return m_voice & 15; }
    uint32_t modOp() const { return (channel() / 3) * 8 + channel() % 3; }
    uint32_t carOp() const { return modOp() + 3; }
    int32_t param(uint32_t id) const { return m_params ? m_params[id] : 0; }

    const int32_t* m_params;
    double m_scale = 1.0;
    float m_velocity = 0.0f;
    float m_level = 0.0f;
};

class OPL2Drum_sub : public OPL2_sub {
public:
    OPL2Drum_sub(ChipSubWriter* writer, uint64_t target, uint8_t channel, bool modulator)
        : OPL2_sub(writer, target, channel, nullptr), m_modulator(modulator) {}
    void setRhythmLevel(float velocity, float level);

private:
    bool m_modulator;
};

class OPL2BD_sub : public OPL2Drum_sub { public: OPL2BD_sub(ChipSubWriter* w, uint64_t t) : OPL2Drum_sub(w, t, 6, false) {} };
class OPL2SD_sub : public OPL2Drum_sub { public: OPL2SD_sub(ChipSubWriter* w, uint64_t t) : OPL2Drum_sub(w, t, 7, false) {} };
class OPL2TOM_sub : public OPL2Drum_sub { public: OPL2TOM_sub(ChipSubWriter* w, uint64_t t) : OPL2Drum_sub(w, t, 8, true) {} };
class OPL2TCY_sub : public OPL2Drum_sub { public: OPL2TCY_sub(ChipSubWriter* w, uint64_t t) : OPL2Drum_sub(w, t, 8, false) {} };
class OPL2HH_sub : public OPL2Drum_sub { public: OPL2HH_sub(ChipSubWriter* w, uint64_t t) : OPL2Drum_sub(w, t, 7, true) {} };
