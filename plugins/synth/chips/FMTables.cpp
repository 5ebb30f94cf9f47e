/*
 * Computes the log-sine, exponent and waveform tables, the waveforms being cut and mirrored from
 * the log-sine quarter wave. OPLX_computeTables works on any storage; OPLX_buildTables runs it
 * once on the shared tables.
 */
#include "FMTables.h"

#include <cmath>
#include <mutex>
#include <numbers>

int32_t OPLX_logSinTable[256];
int32_t OPLX_expTable[256];
uint16_t OPLX_waveTable[8][1024];

namespace {

constexpr uint16_t kSilence = 0x0C00; // 12 octaves down
constexpr uint16_t kNegative = 0x8000;

// The waveform rows of one quadrant position, from a given log-sine table.
uint16_t waveEntryFrom(const int32_t* logSin, int row, int phase)
{
    const int q = (phase >> 8) & 3;
    const int d = phase & 0xFF;
    auto L = [logSin](int x) { return static_cast<uint16_t>(logSin[x]); };
    // Reads the quarter wave backwards for falling quadrants: d = 0 gives entry 255, the peak.
    const uint16_t r = L(255 - d);
    // Double-frequency half wave squeezed into one quadrant.
    const uint16_t dbl = d < 128 ? L(2 * d) : L((2 * d) ^ 0x1FF);
    switch (row) {
    case 0: {
        const uint16_t v = (q & 1) ? r : L(d);
        return q < 2 ? v : static_cast<uint16_t>(v | kNegative);
    }
    case 1:
        return q == 0 ? L(d) : q == 1 ? r : kSilence;
    case 2:
        return (q & 1) ? r : L(d);
    case 3:
        return (q & 1) ? kSilence : L(d);
    case 4:
        return q == 0 ? dbl : q == 1 ? static_cast<uint16_t>(dbl | kNegative) : kSilence;
    case 5:
        return q < 2 ? dbl : kSilence;
    case 6:
        return q < 2 ? 0 : kNegative;
    case 7:
        // A ramp in attenuation: it climbs from 0 to 4088 over the first half, then falls back to
        // 0 with the sign bit set. Phase 256 gives 2048.
        switch (q) {
        case 0: return static_cast<uint16_t>(8 * d);
        case 1: return static_cast<uint16_t>(8 * d + 2048);
        case 2: return static_cast<uint16_t>((8 * (255 - d) + 2048) | kNegative);
        default: return static_cast<uint16_t>((8 * (255 - d)) | kNegative);
        }
    default:
        return kSilence;
    }
}

std::once_flag g_built;

} // namespace

void OPLX_computeTables(int32_t* logSin, int32_t* exp, uint16_t (*wave)[1024])
{
    for (int i = 0; i < 256; ++i) {
        // The half-step offset keeps the sine above 0, so the logarithm stays finite; entry 0
        // becomes 2137 and entry 255 becomes 0.
        const double s = std::sin((i + 0.5) / 256.0 * std::numbers::pi / 2.0);
        logSin[i] = static_cast<int32_t>(std::floor(-std::log2(s) * 256.0 + 0.5));
    }
    for (int i = 0; i < 256; ++i)
        exp[255 - i] = static_cast<int32_t>(std::floor((std::exp2(i / 256.0) - 1.0) * 1024.0 + 0.5));
    // Must come after the log-sine loop, whose results waveEntryFrom reads.
    for (int row = 0; row < 8; ++row)
        for (int p = 0; p < 1024; ++p)
            wave[row][p] = waveEntryFrom(logSin, row, p);
}

void OPLX_buildTables()
{
    std::call_once(g_built, [] { OPLX_computeTables(OPLX_logSinTable, OPLX_expTable, OPLX_waveTable); });
}

uint16_t OPLX_waveEntry(int row, int phase) { return waveEntryFrom(OPLX_logSinTable, row, phase & 1023); }
