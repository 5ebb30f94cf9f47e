/*
 * Converts raw sample bytes of seven codings, in either byte order, to 16-bit or float samples,
 * and scans float data for values that cannot be real audio. Both converters choose a loop by
 * coding and fetch wider samples by copy, so the source may start at any byte. Counts are in
 * samples, not bytes or frames. An unknown coding has width 0 and converts to silence. Nothing
 * here keeps state between calls.
 */
#include "SampleCoding.h"

#include "AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads in host order, which is taken to be little-endian, and swaps only for big-endian data. The
// swap works on an unsigned integer of the same size, so a float is never handled as a number
// while its bytes are reversed. T must be 2, 4 or 8 bytes wide.
template <typename T>
T loadSample(const std::uint8_t* p, bool bigEndian)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    if (bigEndian) {
        if constexpr (sizeof(T) == 2) {
            std::uint16_t u;
            std::memcpy(&u, &v, 2);
            u = __builtin_bswap16(u);
            std::memcpy(&v, &u, 2);
        } else if constexpr (sizeof(T) == 4) {
            std::uint32_t u;
            std::memcpy(&u, &v, 4);
            u = __builtin_bswap32(u);
            std::memcpy(&v, &u, 4);
        } else {
            std::uint64_t u;
            std::memcpy(&u, &v, 8);
            u = __builtin_bswap64(u);
            std::memcpy(&v, &u, 8);
        }
    }
    return v;
}

// A 24-bit sample placed in the top three bytes of a signed 32-bit word.
std::int32_t load24(const std::uint8_t* p, bool bigEndian)
{
    // Little-endian bytes 56 34 12 (hex) become 0x12345600. Placing the top byte in bits 24 to 31
    // gives the word the sample's sign without a separate extension step.
    const std::uint32_t b0 = bigEndian ? p[2] : p[0];
    const std::uint32_t b1 = p[1];
    const std::uint32_t b2 = bigEndian ? p[0] : p[2];
    return static_cast<std::int32_t>((b0 << 8) | (b1 << 16) | (b2 << 24));
}

} // namespace

// These widths match the strides the converters step by. A caller that divides by the result has
// to rule out 0 first.
int sampleCodingWidth(int coding)
{
    switch (coding) {
    case CODING_S8:
    case CODING_U8:
        return 1;
    case CODING_16:
        return 2;
    case CODING_24:
        return 3;
    case CODING_32:
    case CODING_FLOAT:
        return 4;
    case CODING_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

std::int16_t floatToShortSample(float value)
{
    // Rounds to nearest, with halves going up: 0.5 gives 16384, 1.0 gives 32767 and -1.0 gives
    // -32767. Only input below -1.0 can reach -32768.
    const double scaled = std::floor(static_cast<double>(value) * 32767.0 + 0.5);
    // The negated comparison catches NaN before the cast, where converting it to an integer would
    // be undefined. NaN comes out as -32768.
    if (!(scaled > -32768.0)) // NaN lands here too
        return scaled > 0 ? 32767 : -32768;
    if (scaled > 32767.0)
        return 32767;
    return static_cast<std::int16_t>(scaled);
}

void convertSamplesToShort(const void* source, int coding, bool bigEndian, std::int16_t* out, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    switch (coding) {
    case CODING_S8:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::int16_t>(static_cast<std::int8_t>(p[i]) * 256);
        break;
    case CODING_U8:
        // Unsigned samples are centred on 128, so 128 becomes 0, 0 becomes -32768 and 255 becomes
        // 32512.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::int16_t>((static_cast<int>(p[i]) - 128) * 256);
        break;
    case CODING_16:
        if (!bigEndian) {
            std::memcpy(out, p, count * 2);
            break;
        }
        for (std::size_t i = 0; i < count; ++i)
            out[i] = loadSample<std::int16_t>(p + 2 * i, true);
        break;
    case CODING_24:
        // Wider integers lose their low bits without rounding or dither. The shift rounds towards
        // minus infinity, so a 24-bit -1 stays -1 instead of becoming 0.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::int16_t>(load24(p + 3 * i, bigEndian) >> 16);
        break;
    case CODING_32:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::int16_t>(loadSample<std::int32_t>(p + 4 * i, bigEndian) >> 16);
        break;
    case CODING_FLOAT:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = floatToShortSample(loadSample<float>(p + 4 * i, bigEndian));
        break;
    case CODING_DOUBLE:
        // Narrowed to float first, so doubles go through the same rounding and clamping as float
        // samples.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = floatToShortSample(static_cast<float>(loadSample<double>(p + 8 * i, bigEndian)));
        break;
    default:
        std::memset(out, 0, count * 2);
        break;
    }
}

// Integers are divided by the size of their negative range, so the lowest value gives exactly
// -1.0. The way back scales by 32767 instead: a 16-bit 32767 read as float and passed to
// floatToShortSample returns 32766.
void convertSamplesToFloat(const void* source, int coding, bool bigEndian, float* out, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    // Products in double precision, then rounded once to float.
    switch (coding) {
    case CODING_S8:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(static_cast<std::int8_t>(p[i]) * (1.0 / 128.0));
        break;
    case CODING_U8:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>((static_cast<int>(p[i]) - 128) * (1.0 / 128.0));
        break;
    case CODING_16:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(loadSample<std::int16_t>(p + 2 * i, bigEndian) * (1.0 / 32768.0));
        break;
    case CODING_24:
        // load24 leaves the sample in the top of a 32-bit word, hence the 32-bit divisor. All 24
        // bits fit a float exactly.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(load24(p + 3 * i, bigEndian) * (1.0 / 2147483648.0));
        break;
    case CODING_32:
        // A float holds 24 significant bits, so the largest 32-bit samples round up to exactly
        // 1.0.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(loadSample<std::int32_t>(p + 4 * i, bigEndian) * (1.0 / 2147483648.0));
        break;
    case CODING_FLOAT:
        // Float samples are copied unscaled and unclamped, so values beyond 1.0 and NaN pass
        // through to the output.
        if (!bigEndian) {
            std::memcpy(out, p, count * 4);
            break;
        }
        for (std::size_t i = 0; i < count; ++i)
            out[i] = loadSample<float>(p + 4 * i, true);
        break;
    case CODING_DOUBLE:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(loadSample<double>(p + 8 * i, bigEndian));
        break;
    default:
        std::memset(out, 0, count * 4);
        break;
    }
}

// Returns the index of the first NaN or sample whose magnitude exceeds the limit, or count when
// there is none, which includes an empty input. Samples must already be in host byte order.
std::size_t firstImplausibleSample(const void* samples, std::size_t count)
{
    // Wide strides without a branch per sample; the stride holding the fault is
    // searched again sample by sample. NaN fails the comparison as well. Samples
    // are loaded by copy: data used in place may sit at any byte.
    const auto* bytes = static_cast<const std::uint8_t*>(samples);
    auto implausible = [bytes](std::size_t i) {
        float x;
        std::memcpy(&x, bytes + i * sizeof x, sizeof x);
        return !(std::fabs(x) <= kMostPlausibleSample);
    };
    constexpr std::size_t kStride = 256;
    for (std::size_t at = 0; at < count; at += kStride) {
        // The last stride may be short: 600 samples are checked as 0 to 255, 256 to 511 and 512 to
        // 599.
        const std::size_t end = std::min(count, at + kStride);
        bool fault = false;
        for (std::size_t i = at; i < end; ++i)
            fault |= implausible(i);
        if (fault)
            for (std::size_t i = at; i < end; ++i)
                if (implausible(i))
                    return i;
    }
    return count;
}
