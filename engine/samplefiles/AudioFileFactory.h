// The one way into sample files: picks libsndfile, the internal reader or a bare
// raw handle for a path and mode, and loads whole files into zero-padded planes.
#pragma once

#include "AudioFile.h"

#include <TVK/Singleton.h>

#include <cstdint>

namespace tessiv::QUDA {

// Every plane has this many zero elements before its first sample.
inline constexpr std::int64_t kPlaneLeadIn = 32;
// Total padding per plane (lead-in plus at least 128 behind the last sample).
inline constexpr std::int64_t kPlanePadding = 160;
// Whole-file loading reads this many frames at a time.
inline constexpr std::int64_t kLoadChunkFrames = 32768;

class Factory : public Singleton<Factory> {
public:
    Factory() = default;
    virtual ~Factory();

    // Fills the internal reader's table and attaches libsndfile from `sndfilePath`.
    // [library start, before any open]
    bool init(const char* sndfilePath);
    bool internalAvailable() const { return m_internalAvailable; }
    bool sndfileAttached() const { return m_sndfileAttached; }

    // Null on failure, with one "E:" line unless the raw name held no code.
    // `info` is the caller's, handed over zeroed. [any thread; one per handle]
    AudioFileHandle* open(const char* path, AudioFileInfo& info, std::uint32_t mode);
    // Loads every channel into its own plane of 16-bit (sampleBytes 2) or float (4)
    // elements and releases the reader. Answers the bytes allocated, the reader's
    // memory size when the planes are its own data, or 0 on failure.
    std::uint64_t internalize(AudioFileHandle* handle, AudioFileInfo& info, int sampleBytes, bool reverse);
    bool close(AudioFileHandle* handle);
    bool releaseReader(AudioFileHandle* handle);

    static bool formatNames(std::int32_t format, char* majorName, char* subtypeName);
    static void logSink(const char* text, int level);

private:
    void copySndfileInstrument(void* sndfile, AudioFileInfo& info);
    std::int64_t readChunk(AudioFileHandle* handle, void* buffer, std::int64_t frames, int sampleBytes);

    bool m_internalAvailable = false;
    bool m_sndfileAttached = false;
};

} // namespace tessiv::QUDA
