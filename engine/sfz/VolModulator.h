// The instrument-wide volume stage (controller 7) and volume-and-pan stage
// (controllers 7 and 10) for files that leave those controllers free. Updated once
// per block; apply copies the rendered voices to the outputs with the gains,
// ramping within the block when a gain moved.
#pragma once

#include "SFZModulation.h"

#include <cstdint>

namespace tessiv::Vexa {

class VolModulator {
public:
    VolModulator();
    virtual ~VolModulator() = default;

    // live7 and default7 point at controller 7's value in the instrument's tables.
    virtual void setup(float* live7, float* default7, double base);
    virtual void release();
    virtual void setModContext(SFZMIDIManager* context);
    // True when a gain changed in this block.
    virtual bool update(int32_t count);
    virtual void apply(float** outputs, float** inputs, int32_t frames, int32_t channels, bool ramp);

    SFZDynamic volume;
    SFZCCModMap volumeMods;

protected:
    void ensureListened(uint16_t controller);
    SFZMIDIManager* m_ctx = nullptr;
};

class VolPanModulator : public VolModulator {
public:
    static constexpr double kBaseGain = 1.4125375446227544; // +3 dB against the pan law

    VolPanModulator();

    void setup(float* live7, float* default7, float* live10, float* default10);
    void release() override;
    void setModContext(SFZMIDIManager* context) override;
    bool update(int32_t count) override;
    void apply(float** outputs, float** inputs, int32_t frames, int32_t channels, bool ramp) override;

    SFZDynamic pan;
    SFZCCModMap panMods;

private:
    void panGains();
};

} // namespace tessiv::Vexa
