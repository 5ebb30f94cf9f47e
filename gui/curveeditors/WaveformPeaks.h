// The min/max overview from which the wave view draws a sample when a pixel column covers
// many frames: the frames are cut into blocks of blockSize, and each whole block keeps its
// lowest and highest value as signed bytes (-127 ... 127), in the order the two occur.
// The frames after the last whole block (remainder) have no peaks.
//
// Invariant the view relies on: blockSize * blockCount + remainder == sampleCount.
#pragma once

#include <cstdint>
#include <memory>

class WaveformPeaks {
public:
    WaveformPeaks() = default;
    WaveformPeaks(const WaveformPeaks&) = delete;
    WaveformPeaks& operator=(const WaveformPeaks&) = delete;

    // Sets the counts from count and blockSize, allocates the peaks and fills them. Returns
    // whether the fill ran; a block size of 0 (or a count whose blocks would not fit the
    // 32-bit counts) leaves the overview empty and returns false.
    bool buildFromInt16(const int16_t* frames, uint64_t count, uint32_t blockSize);
    // Float frames in -1 ... 1.
    bool buildFromFloat(const float* frames, uint64_t count, uint32_t blockSize);

    // Refill only: does nothing and returns false unless count and blockSize give the
    // counts already held.
    bool fillFromInt16(const int16_t* frames, uint64_t count, uint32_t blockSize);
    bool fillFromFloat(const float* frames, uint64_t count, uint32_t blockSize);

    uint64_t sampleCount() const { return m_sampleCount; }
    uint32_t blockSize() const { return m_blockSize; }
    uint32_t remainder() const { return m_remainder; }
    uint32_t blockCount() const { return m_blockCount; }
    // 2 * blockCount bytes, two per block; null when there are no blocks.
    const int8_t* peaks() const { return m_peaks.get(); }

private:
    bool setCounts(uint64_t count, uint32_t blockSize);
    bool countsMatch(uint64_t count, uint32_t blockSize) const;

    uint64_t m_sampleCount = 0;
    uint32_t m_blockSize = 0;
    uint32_t m_remainder = 0;
    uint32_t m_blockCount = 0;
    std::unique_ptr<int8_t[]> m_peaks;
};
