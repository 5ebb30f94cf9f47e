// Smoothed values. A Dynamic is advanced a number of samples at a time and read
// by the code that applies it; users ramp from `previous` to `value` over a block.
// SlotDynamic is the gain, pan or send level of mixers, pans and slots: a normalised
// value mapped through a fixed curve and a scale, reached by a linear ramp.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace tessiv::Vexa {

// Square-law gain table, entry k = (k / 127)^2. Constant from load time, so mixers
// read it without any set-up.
extern const std::array<double, 128> squareLawGainTable;

// Samples of a ramp of the given length: round(seconds * rate), at least 1 and
// saturated to int32, so huge or non-finite times stay defined (NaN gives 1).
inline int32_t rampLength(double seconds, double rate)
{
    const double n = std::floor(seconds * rate + 0.5);
    if (!(n >= 1.0))
        return 1;
    return n >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(n);
}

class Dynamic {
public:
    virtual ~Dynamic() = default;
    virtual void update(int32_t samples) = 0;

    double base = 0.0;
    double value = 0.0;
    double previous = 0.0;
    double minimum = -999999999.0;
    double maximum = 999999999.0;
    // Working values of the users: mixers keep the gain last applied in [0]; pans
    // keep gainLeft, gainRight, gainLeftStart, gainRightStart.
    float applied[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mode = 0; // 0 additive, 1 multiplicative
};

class SlotDynamic : public Dynamic {
public:
    enum Curve : int32_t { Identity = 0, SquareLaw = 1, Bipolar = 2 };

    // kind 0..2 selects the curve, anything else keeps it; jumps to curve(v)*scale.
    void init(int32_t kind, float v, float newScale);
    // Ramps to curve(v)*scale over round(seconds*rate) samples; 0 s jumps at the next update.
    void setTarget(float v, float seconds, double sampleRate);
    void update(int32_t samples) override;

    float applyCurve(float v) const;

    float& gainLeft() { return applied[0]; }
    float& gainRight() { return applied[1]; }
    float& gainLeftStart() { return applied[2]; }
    float& gainRightStart() { return applied[3]; }

    int32_t curve = Identity;
    float scale = 1.0f;
    float target = 0.0f;
    double rampStep = 0.0;
    double rampValue = 0.0;
    int32_t rampRemaining = 0;
};

} // namespace tessiv::Vexa
