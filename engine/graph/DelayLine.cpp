/*
 * Delays one or two channels in place by a whole number of frames, using one ring per channel with
 * a shared write position and mask. The owner sets the delay, and allocate sizes the rings for it,
 * from initEx or ensureCapacity. setDelay alone never grows them, so ensureCapacity belongs before
 * a larger delay. process then writes and reads the rings, unless live mode lets the audio through
 * untouched.
 */
#include "DelayLine.h"
#include "RelaxedValue.h"

#include <TVK/Log.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace tessiv::Vexa {

DelayLine::DelayLine(uint8_t channelCount) : channels(channelCount) {}

DelayLine::~DelayLine()
{
    std::free(m_storage);
    delete[] lines;
}

int DelayLine::initEx(int)
{
    if (size <= kMaxSize)
        allocate(delay);
    return 1;
}

bool DelayLine::getIOChannels(IOConfig* config)
{
    config->inputs = config->outputs = channels;
    return true;
}

void DelayLine::setSettings(const EngineSettings* settings)
{
    // Only the address is kept and process reads through it on every block, so the settings object
    // must outlive its use here.
    liveMode = settings ? &settings->liveMode : nullptr;
}

void DelayLine::allocate(size_t d)
{
    size_t newSize = 1;
    // The size must exceed d, since a delay equal to the size would wrap onto the sample just
    // written: d = 3 gives 4, d = 4 gives 8.
    while (newSize <= d && newSize < kMaxSize)
        newSize <<= 1;
    if (capacity < newSize && channels > 0) {
        void* memory = nullptr;
        // The new block is obtained before the old one is freed, so a failure leaves the existing
        // rings, size and mask usable.
        if (posix_memalign(&memory, 16, newSize * channels * sizeof(float)) != 0) {
            logError("DelayLine::allocate failed for ", newSize, " frames");
            return;
        }
        std::free(m_storage);
        delete[] lines;
        m_storage = static_cast<float*>(memory);
        lines = new float*[channels];
        for (uint8_t c = 0; c < channels; ++c)
            lines[c] = m_storage + c * newSize;
        capacity = newSize;
    }
    size = newSize;
    mask = size - 1;
    if (m_storage)
        for (uint8_t c = 0; c < channels; ++c)
            std::memset(lines[c], 0, size * sizeof(float));
    writeIndex = mask;
}

void DelayLine::ensureCapacity(size_t d)
{
    if (size <= d && size <= kMaxSize)
        allocate(d);
}

void DelayLine::reset()
{
    writeIndex = mask;
    if (m_storage)
        for (uint8_t c = 0; c < channels; ++c)
            std::memset(lines[c], 0, capacity * sizeof(float));
}

uint32_t DelayLine::process(const EngineEventList&, EngineEventList&, float** audio, int frames, const HostTimeInfo*)
{
    if (liveMode && relaxedLoad(*liveMode) != 0) {
        clearPending = true;
        return ProcessWroteAudio;
    }
    if (clearPending)
        reset();
    if (audio && frames > 0 && m_storage && (channels == 1 || channels == 2)) {
        // The owner keeps the delay below the ring size; clamp anyway so a stale
        // delay can never read outside the ring.
        const size_t d = delay < size ? delay : mask;
        size_t w = writeIndex;
        for (int i = 0; i < frames; ++i) {
            for (uint8_t c = 0; c < channels; ++c) {
                float* ring = lines[c];
                // Writing before reading makes a delay of 0 return the current sample. With size 8
                // and d = 3, frame 0 goes to slot 7 and frame 3, at w = 4, reads it back.
                ring[w] = audio[c][i];
                audio[c][i] = ring[(w + d) & mask];
            }
            w = (w - 1) & mask;
        }
        writeIndex = w;
    }
    clearPending = false;
    return ProcessWroteAudio;
}

} // namespace tessiv::Vexa
