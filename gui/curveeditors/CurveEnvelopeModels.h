// Chip-envelope models: what the emulated sound chips' envelope generators do with a
// set of parameter values, in seconds and normalised levels, so that a curve editor
// can draw an envelope that has no breakpoint list of its own.
//   MD     four rates and a sustain level (parameters 0-4), attenuation in 1/1024
//          steps of 3/32 dB clocked at 49715.91 Hz
//   EGS    four rates and four levels (parameters 0-7), attenuation in 1/4096
//          steps clocked at 49096.355 Hz
//   EGS pitch  the same generator's pitch envelope, levels -50 … 49 mapped to
//          pitch units of 1/32768, times in units of 1/372.5 s
// Every time, level and curve a model holds is finite: a value that comes out of a
// division by zero or a logarithm of a non-positive number is stored as 0.
#pragma once

#include <cstdint>

namespace curvemodels {

// Entry types of the models (the drawing's shapes).
enum ModelEntryType : uint8_t {
    kModelStraight = 1,
    kModelExponential = 10,
    kModelHold = 20,
    kModelAttack = 21,
    kModelTwoStageAttack = 22,
};

// Time of an MD entry that never ends.
inline constexpr float kMDInfinite = 1e10f;

struct MDCurveEntry {
    float time = 0.0f; // seconds; kMDInfinite: never ends
    float level = 0.0f;
    float curve = 0.0f;
    uint8_t type = 0;
    float displayTime = 0.0f; // seconds drawn for an entry that never ends; 0: the average
};

struct MDCurveModel {
    uint32_t count = 4;
    MDCurveEntry entries[256];
};

struct EGSCurveEntry {
    float time = 0.0f;
    float level = 0.0f;
    float curve = 0.0f;
    uint8_t type = 0;
    float kneeTime = 0.0f; // type 22: seconds of the first stage
};

struct EGSCurveModel {
    EGSCurveEntry entries[5];
    uint32_t count = 5;
};

struct EGSPitchCurveEntry {
    int32_t startLevel = 0;  // 1/32768
    int32_t targetLevel = 0; // 1/32768
    int32_t time = 0;        // 1/372.5 s
    uint32_t lengthPx = 0;   // written by the drawing
    double stepPerPx = 0.0;  // written by the drawing
};

struct EGSPitchCurveModel {
    EGSPitchCurveEntry entries[5];
    uint32_t count = 5;
};

// p holds the parameters in ascending parameter number, each already an integer.
void computeMDModel(MDCurveModel& model, const int32_t (&p)[5]);
void computeEGSModel(EGSCurveModel& model, const int32_t (&p)[8]);
void computeEGSPitchModel(EGSPitchCurveModel& model, const int32_t (&p)[8]);

// The models' building blocks, open to the tests.
double mdIncrement(int32_t rate);
double mdLevel(double attenuation);
int32_t egsAttenuationCode(int32_t level);
double egsLevel(double attenuation);
int32_t egsPitch(int32_t level);
int32_t egsPitchRate(int32_t rate);

// A parameter value as the models take it: truncated toward zero, saturated at the
// int32 range, NaN as 0.
int32_t parameterInteger(double value);

} // namespace curvemodels
