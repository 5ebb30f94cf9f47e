// Conversions of stored samples into the two widths the engine plays: 16-bit
// integers and floats. Floats are scaled so that libsndfile's normalised float read
// of the same data gives the same bits; floats beyond ±1 saturate in 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes one sample of the coding occupies; 0 for codings the readers do not store.
int sampleCodingWidth(int coding);

// `count` samples of `coding` at `source` (little-endian unless `bigEndian`).
// Source and destination must not overlap.
void convertSamplesToShort(const void* source, int coding, bool bigEndian, std::int16_t* destination,
                           std::size_t count);
void convertSamplesToFloat(const void* source, int coding, bool bigEndian, float* destination,
                           std::size_t count);

// float → 16-bit as floor(x × 32767 + 0.5), clamped to the 16-bit range.
std::int16_t floatToShortSample(float value);

// No recording holds a float sample this far beyond full scale (about +60 dB); larger
// values, infinities and NaNs are bytes that were never audio. Checked once per file
// or streamed block as it is read, never by the voices.
inline constexpr float kMostPlausibleSample = 1024.0f;

// Index of the first of `count` floats at `samples` (any alignment) that is not
// finite or lies beyond ±kMostPlausibleSample; `count` when there is none.
std::size_t firstImplausibleSample(const void* samples, std::size_t count);
