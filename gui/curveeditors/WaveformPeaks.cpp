/*
 * Reduces a run of frames to two signed bytes per block by finding each block's extremes, scaling
 * them to -1 ... 1 and rounding to 127 steps a side. Building sets the counts and allocates before
 * it fills; filling alone first checks its arguments against the counts held. Both ways derive the
 * counts through one helper, so the same arguments give the same blocks and remainder.
 */
#include "WaveformPeaks.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Rounds halves upwards: 0.5 gives 64 and -0.5 gives -63. The clamps keep -128 out of the result.
int8_t quantise(float p)
{
    if (p < -1.0f)
        return -127;
    if (p > 1.0f)
        return 127;
    return static_cast<int8_t>(std::floor(p * 127.0f + 0.5f));
}

// The divisor is 65535, so -32768 lands just below -1 and relies on the clamp in quantise.
float scaled(int16_t v) { return static_cast<float>(double(v) * 2.0 / 65535.0); }
float scaled(float v) { return v; }

// Blocks of count frames: the division in single precision as the view has always cut them,
// brought back when float rounding would make the blocks reach past the frames.
bool countsFor(uint64_t count, uint32_t blockSize, uint32_t& blocks, uint32_t& remainder)
{
    if (blockSize == 0)
        return false;
    const float q = std::trunc(static_cast<float>(count) / static_cast<float>(blockSize));
    uint64_t b = q >= 18446744073709551615.0f ? count / blockSize : static_cast<uint64_t>(q);
    // 16,777,219 frames in blocks of 4 divide to 4,194,305 in single precision; this brings it
    // back to 4,194,304 and leaves a remainder of 3. Without it the subtraction below would wrap.
    if (b > count / blockSize)
        b = count / blockSize;
    if (b > std::numeric_limits<uint32_t>::max() || count - b * blockSize > std::numeric_limits<uint32_t>::max())
        return false;
    blocks = static_cast<uint32_t>(b);
    remainder = static_cast<uint32_t>(count - b * blockSize);
    return true;
}

template <typename T>
void fillPeaks(const T* frames, uint32_t blockCount, uint32_t blockSize, T startMax, T startMin, int8_t* out)
{
    for (uint32_t b = 0; b < blockCount; ++b) {
        const T* f = frames + uint64_t(b) * blockSize;
        T hi = startMax, lo = startMin;
        uint32_t hiAt = 0, loAt = 0;
        for (uint32_t i = 0; i < blockSize; ++i) {
            // Strict comparison keeps the first place of each extreme.
            if (f[i] > hi) {
                hi = f[i];
                hiAt = i;
            }
            if (f[i] < lo) {
                lo = f[i];
                loAt = i;
            }
        }
        const int8_t qHi = quantise(scaled(hi)), qLo = quantise(scaled(lo));
        // When both places are equal, as in a constant block, the high value comes first.
        out[2 * uint64_t(b)] = loAt < hiAt ? qLo : qHi;
        out[2 * uint64_t(b) + 1] = loAt < hiAt ? qHi : qLo;
    }
}

} // namespace

bool WaveformPeaks::setCounts(uint64_t count, uint32_t blockSize)
{
    uint32_t blocks = 0, remainder = 0;
    // The old peaks go first, so a refused build leaves nothing behind.
    m_peaks.reset();
    if (!countsFor(count, blockSize, blocks, remainder)) {
        m_sampleCount = 0;
        m_blockSize = 0;
        m_remainder = 0;
        m_blockCount = 0;
        return false;
    }
    m_sampleCount = count;
    m_blockSize = blockSize;
    m_remainder = remainder;
    m_blockCount = blocks;
    if (blocks > 0) {
        m_peaks.reset(new int8_t[2 * uint64_t(blocks)]);
        std::memset(m_peaks.get(), 0, 2 * uint64_t(blocks));
    }
    return true;
}

bool WaveformPeaks::countsMatch(uint64_t count, uint32_t blockSize) const
{
    uint32_t blocks = 0, remainder = 0;
    return countsFor(count, blockSize, blocks, remainder) && count == m_sampleCount &&
           blockSize == m_blockSize && blocks == m_blockCount && remainder == m_remainder;
}

bool WaveformPeaks::buildFromInt16(const int16_t* frames, uint64_t count, uint32_t blockSize)
{
    return setCounts(count, blockSize) && fillFromInt16(frames, count, blockSize);
}

bool WaveformPeaks::buildFromFloat(const float* frames, uint64_t count, uint32_t blockSize)
{
    return setCounts(count, blockSize) && fillFromFloat(frames, count, blockSize);
}

bool WaveformPeaks::fillFromInt16(const int16_t* frames, uint64_t count, uint32_t blockSize)
{
    if (!countsMatch(count, blockSize))
        return false;
    // The start values sit one step inside the 16-bit range, yet quantise to the same bytes as the
    // true ends.
    fillPeaks<int16_t>(frames, m_blockCount, m_blockSize, -32767, 32766, m_peaks.get());
    return true;
}

bool WaveformPeaks::fillFromFloat(const float* frames, uint64_t count, uint32_t blockSize)
{
    if (!countsMatch(count, blockSize))
        return false;
    fillPeaks<float>(frames, m_blockCount, m_blockSize, -9999.0f, 9999.0f, m_peaks.get());
    return true;
}
