// Sample files as the engine sees them: the description an open fills in, the
// handle it returns, and the open modes and sample codings shared by the readers.
//
// AudioFileInfo begins with libsndfile's SF_INFO so that the record can be handed
// to sf_open directly (checked against <sndfile.h> in Sndfile.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Open mode flags of QUDA::Factory::open.
inline constexpr std::uint32_t OPEN_CHECK_EXISTS = 0x1;
inline constexpr std::uint32_t OPEN_NO_INTERNAL = 0x2;
inline constexpr std::uint32_t OPEN_STREAM = 0x10000;
inline constexpr std::uint32_t OPEN_IN_MEMORY = 0x40000;
inline constexpr std::uint32_t OPEN_MAPPED = 0x80000;
inline constexpr std::uint32_t OPEN_RAW_NO_READER = 0x100000;

// Sample codings: libsndfile's subtype values.
enum SampleCoding : std::int32_t {
    CODING_S8 = 1,
    CODING_16 = 2,
    CODING_24 = 3,
    CODING_32 = 4,
    CODING_U8 = 5,
    CODING_FLOAT = 6,
    CODING_DOUBLE = 7,
};

inline constexpr std::int32_t FORMAT_MAJOR_MASK = 0x0FFF0000;
inline constexpr std::int32_t FORMAT_SUBTYPE_MASK = 0xFFFF;
inline constexpr std::int32_t FORMAT_WAV = 0x10000;
inline constexpr std::int32_t FORMAT_RAW = 0x40000;
inline constexpr std::int32_t FORMAT_LITTLE_ENDIAN = 0x10000000;
inline constexpr std::int32_t FORMAT_BIG_ENDIAN = 0x20000000;

// Planes hold at most this many channels; files with more are refused at open.
inline constexpr int kMaxAudioFileChannels = 16;

// Sample rates of files that are played or shown; beyond them a file's rate is a
// damaged header (a rate of 1 Hz, or 2^31 - 1) rather than a recording.
inline constexpr std::int32_t kMinSampleFileRate = 1000;
inline constexpr std::int32_t kMaxSampleFileRate = 384000;

inline bool isPlayableSampleRate(std::int32_t rate)
{
    return rate >= kMinSampleFileRate && rate <= kMaxSampleFileRate;
}

struct AudioFileLoop {
    std::uint64_t start = 0; // first frame
    std::uint64_t end = 0;   // last frame, inclusive
    std::uint64_t count = 0; // play count as the file gives it
    std::uint8_t mode = 0;   // 0 none, 1 forward, 2 backward, 3 alternating
};

struct AudioFileInstrument {
    std::int8_t unityNote = 0;
    std::int8_t fineTune = 0; // cents
    std::uint8_t keyLow = 0;
    std::uint8_t keyHigh = 0;
    std::uint8_t velocityLow = 0;
    std::uint8_t velocityHigh = 0;
    std::uint8_t loopCount = 0; // as the file reports it; at most 8 are stored
    std::int32_t gain = 0;      // dB
    AudioFileLoop loops[8];
};

struct AudioFileMarker {
    char label[128] = {}; // NUL-terminated, at most 127 used
    std::uint64_t position = 0;
    std::uint64_t length = 0;
};

// The fields an internal-reader open copies over the caller's info.
struct AudioFileHeader {
    std::int64_t frames = 0;
    std::int32_t samplerate = 0;
    std::int32_t channels = 0;
    std::int32_t format = 0;
    std::int32_t sections = 0;
    std::int32_t seekable = 0;
    void* data = nullptr;         // whole interleaved data in memory, owned by the reader
    std::uint32_t interleaved = 0; // data cannot serve as a plane (several channels)
    std::uint32_t memorySize = 0;  // bytes the reader's in-memory source occupies
    std::uint32_t cutShort = 0;    // the data chunk claims more than the file holds
};

struct AudioFileInfo : AudioFileHeader {
    AudioFileInstrument instrument;
    char formatName[128] = {};
    char subtypeName[128] = {};
    std::vector<AudioFileMarker> markers;
};

// Kinds of handle.
inline constexpr std::int32_t KIND_SNDFILE = 1;
inline constexpr std::int32_t KIND_INTERNAL = 2;
inline constexpr std::int32_t KIND_RAW = 4;

// Made by QUDA::Factory::open, ended by QUDA::Factory::close. Used by one thread at
// a time. Reads return frames delivered; fewer than asked means the end of the data
// or a failure.
struct AudioFileHandle {
    void* planes[kMaxAudioFileChannels] = {}; // after internalize: first sample of each plane
    void** planeStorage = nullptr;            // plane bases; [0] is the one allocation
    std::int32_t kind = 0;
    void* native = nullptr; // libsndfile handle, internal record, or a placeholder
    std::string path;       // as opened, for the lines that name the file
    bool implausible = false; // internalize refused values no recording holds

    // New frame position, or -1 on failure (every kind answers in this form).
    std::int64_t seek(std::int64_t frame, int whence);
    std::int64_t readShortFrames(std::int16_t* buffer, std::int64_t frames);
    std::int64_t readIntFrames(std::int32_t* buffer, std::int64_t frames);
    std::int64_t readFloatFrames(float* buffer, std::int64_t frames);
    std::int64_t readDoubleFrames(double* buffer, std::int64_t frames);
    std::int64_t writeShortFrames(const std::int16_t* buffer, std::int64_t frames);
    std::int64_t writeIntFrames(const std::int32_t* buffer, std::int64_t frames);
    std::int64_t writeFloatFrames(const float* buffer, std::int64_t frames);
    std::int64_t writeDoubleFrames(const double* buffer, std::int64_t frames);
    void setFloatNormalisation(bool on);
};
