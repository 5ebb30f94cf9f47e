// Coefficient designs of the reverb: first-order shelves for the output equaliser
// and for the per-segment decay, and second-order sections by type. Pure functions
// of their arguments, run on parameter changes, never per sample. Frequencies are
// normalised to the sample rate; anything above 0.49 counts as 0.49.
#pragma once

#include <cstdint>

namespace hallmere {

// v = x·in + y·s, out = v + z·s, s = v: H(z) = x·(1 + z·z⁻¹)/(1 − y·z⁻¹).
struct FirstOrderSection {
    float x = 1.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// b0/a0, b1/b0, b2/b0, −a1/a0, −a2/a0.
struct SecondOrderSection {
    float v[5] = {0, 0, 0, 0, 0};
};

enum FilterType : int32_t { Lowpass = 0, Highpass = 1, Bandpass = 2, Notch = 3, Allpass = 4 };

// Gain A at DC, C at f and D at Nyquist.
FirstOrderSection designShelf(double A, double f, double C, double D);
// The shelf a segment of n frames needs for the per-frame decay exponents p (DC),
// q (at f) and r (Nyquist): gains 0.001^(p·n), 0.001^(q·n), 0.001^(r·n).
FirstOrderSection designShelfDecay(double p, double f, double q, double r, double n);
// Gain G below f, 1 above (pass-through for G = 0 or 1).
FirstOrderSection designLowShelf(float f, float G);
// 1 below f, gain G above.
FirstOrderSection designHighShelf(float f, float G);
// A first-order match of an analogue one-pole lowpass at f raised to the power −p.
FirstOrderSection designMatchedLowpass(double f, double p);

SecondOrderSection designSecondOrder(int32_t type, float f, float Q);
SecondOrderSection designSecondOrder(int32_t type, float cosw, float sinw, float invQ);
// Shelf slope 1; s = +1 low shelf, s = −1 high shelf; A is the square root of the
// linear gain.
SecondOrderSection designSecondOrderShelf(float f, float A, int32_t s);
// As above with A = 10^(dB/40); stores −a1/a0, −a2/a0, b0/a0, b1/a0, b2/a0.
SecondOrderSection designSecondOrderShelfDb(float f, float dB, int32_t s);

void clearSection(SecondOrderSection& section);
void resetSection(FirstOrderSection& section);

const char* filterTypeName(int32_t type);
int32_t filterTypeFromValue(float v);
float filterTypeValue(int32_t type);

} // namespace hallmere
