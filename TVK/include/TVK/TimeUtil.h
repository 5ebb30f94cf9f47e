// Clocks, sleeping, random numbers, byte order and the open-file limit.
#pragma once

#include <cstddef>
#include <cstdint>

double getTimeMilliseconds();           // gettimeofday in milliseconds
double getTimeSeconds(double& out);     // getTimeMilliseconds / 1000, also stored in out
double getWallClockSeconds();           // system clock since its epoch
double getSteadyClockSeconds();         // monotonic clock
int sleepMilliseconds(int milliseconds); // usleep; its result

// One process-wide generator (the C library's rand). Once randomness is disabled
// every function returns exactly 0 without touching the generator, so runs repeat.
double randomUnit();          // [0, 1]
float randomUnitFloat();
double randomBipolar();       // [-1, 1]
float randomBipolarFloat();
void seedRandom(unsigned int seed);
void disableRandomness();     // for the life of the process

// Output capacity to reserve before zlib compresses n bytes.
std::uint64_t compressedSizeBound(std::uint64_t n);
bool isLittleEndian();
void logEndianness(); // "System: Little Endian" (or Big) as an information line
void swapBytes16(std::uint16_t* words, std::size_t count);
void swapBytes32(std::uint32_t* words, std::size_t count);
std::uint8_t reverseBits8(std::uint8_t byte);
// Floor and ceiling self-check of the system report; true when all cases match.
bool runMathAssessment();
std::uint64_t getAvailableMemory(); // never reports memory short
// Formats and discards: trace calls cost a format and print nothing.
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Raises the soft limit on open files towards 524,288 (never above the hard
// limit), printing progress on stdout. Called once at the standalone's start.
void SetFileLimits();
