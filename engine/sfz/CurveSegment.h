// One curve segment: a ramp from a start level to a target level over a number of
// samples, straight, exponential, stepped or held. Envelopes chain them, and the
// curve editor draws with the same code, so both show the same shape.
// Standard library only: the editor links it without the engine.
#pragma once

#include <cstdint>

namespace tessiv::Vexa {

// Segment types (the values of VEXA_EG_CURVE_TYPE).
enum CurveSegmentType : uint8_t {
    kCurveExp0 = 0,
    kCurveExp1 = 1,
    kCurveExp2 = 2,
    kCurveExp10 = 10,
    kCurveStepped = 11, // linear ramp quantised to steps of 1/15
    kCurveHold = 254,
    kCurveLinear = 255,
};

// Longest segment in samples: a multiple of four that still fits a signed count,
// so absurd or infinite times saturate instead of overflowing.
inline constexpr uint32_t kCurveMaxSamples = 2147483644u;
// e^40 already turns the curve into a step; beyond it e^curve overflows to NaN output.
inline constexpr float kCurveMaxBend = 40.0f;
// Below this magnitude a segment that ends when silent reports finished.
inline constexpr double kCurveSilence = 3.2e-5;

struct CurveSegmentDef {
    float time = 0.0f;  // seconds
    float level = 0.0f; // target
    float curve = 0.0f; // bend of exponential types
    uint8_t type = kCurveLinear;
};

// Plain and trivially copyable: envelopes keep them in a pool.
struct CurveSegment {
    double step = 0.0;   // per-sample factor (exponential) or increment (linear, stepped)
    double term = 0.0;   // exponential term of the next sample
    double offset = 0.0; // added to term to give the exponential output
    float time = 0.0f;
    float level = 0.0f;
    float curve = 0.0f;
    float delta = 0.0f; // target minus start level
    uint32_t remaining = 0;
    uint8_t type = kCurveLinear;
    uint8_t fullScaleTime = 0;  // time is for a change of 1.0, scaled by the distance
    uint8_t endsWhenSilent = 0; // finished once |level| < kCurveSilence

    void init(const CurveSegmentDef& def);
    void init(float time, float level, float curve, uint8_t type);

    // Starts from startLevel; out gets the first level. True when the segment has
    // no samples (out is then the target).
    bool start(double& out, bool multipleOfFour, double startLevel, double sampleRate);
    // start with the target and duration already worked out (target clamped to
    // [-1, 1]); seconds also decides whether a stepped segment is long enough.
    bool startSpan(double& out, bool multipleOfFour, double startLevel, double target, double seconds,
                   double sampleRate);
    // Writes count / 4 whole groups of four samples; level is read and written.
    bool render(float* out, uint32_t count, double& level);
    // Moves on without writing (linear and type 10 only).
    bool advance(uint32_t count, double& level);
    // Moves on by at most remaining; count becomes the samples taken. True while
    // samples are left.
    bool advanceBounded(uint32_t& count, double& level);

    bool silent(double lvl) const { return endsWhenSilent && (lvl < kCurveSilence && lvl > -kCurveSilence); }
};

// Samples for d seconds at rate: rounded, negative or NaN as 0, saturated at
// kCurveMaxSamples; with multipleOfFour the nearest multiple of four, halves up.
uint32_t curveSegmentSamples(double seconds, double rate, bool multipleOfFour);
// The same rounding for a count already in samples.
uint32_t curveSegmentRound(double samples, bool multipleOfFour);
// step^count by squaring, so a long jump costs no more than a few dozen products.
double curveSegmentPower(double step, uint32_t count);

bool isExponentialCurve(uint8_t type);

} // namespace tessiv::Vexa
