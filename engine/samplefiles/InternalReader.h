// The internal sample-file reader: RIFF (WAVE, KWAV, CDXA), Wave64, FLAC, raw PCM
// described by the caller, and any of these inside a VKT container. The factory
// reaches it only through InternalReaderEntries; each open file is a
// tessiv::QUDA::Private record with its own per-format operations.
#pragma once

#include "AudioFile.h"

#include <TVK/PayloadScrambler.h>

#include <cstdint>

namespace tessiv {
class IFFTree;
class VirtualFile;

namespace QUDA {

struct FlacState;

class Private {
public:
    Private() = default;
    virtual ~Private();
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    AudioFileHeader header;
    // Sources: one of these is set.
    IFFTree* tree = nullptr;
    int fd = -1;
    FlacState* flac = nullptr;

    std::int64_t bytesPerFrame = 0;
    PayloadScramblerState scrambleState{};  // as carried by the file, before init
    bool scrambled = false;                 // stream reads descramble
    std::uint64_t keyWord = 0;              // word index the running key stands at
    PayloadScramblerState runningKey{};
    std::int64_t position = 0;   // next frame
    std::int64_t dataStart = 0;  // byte offset of the first sample
    std::uint64_t dataBytes = 0; // sample bytes present (declared size, limited to the file)
    std::int32_t coding = 0;
    bool bigEndian = false;      // raw files only
    std::uint8_t* ownedData = nullptr; // writable copy or container content, freed with the record
    bool ownedByContainer = false;
    std::int64_t (*read16)(Private&, std::int16_t*, std::int64_t) = nullptr;
    std::int64_t (*readFloat)(Private&, float*, std::int64_t) = nullptr;
    bool (*seek)(Private&, std::int64_t) = nullptr;
    bool (*close)(Private&) = nullptr;
    void (*names)(Private&, char*, char*) = nullptr;
    void (*instrument)(Private&, AudioFileInstrument&) = nullptr;
    const AudioFileMarker* (*markers)(Private&, std::uint32_t&) = nullptr;

    std::uint32_t markerCount = 0;
    AudioFileMarker* markerArray = nullptr;
};

using LogCallback = void (*)(const char* text, int level);

// The entry table the factory fills at init.
struct InternalReaderEntries {
    Private* (*open)(const char* path, AudioFileInfo* info, std::uint32_t mode);
    int (*close)(Private*);
    bool (*seek)(Private*, std::int64_t frame);
    std::int64_t (*read16)(Private*, std::int16_t*, std::int64_t);
    std::int64_t (*read32)(Private*, std::int32_t*, std::int64_t);
    std::int64_t (*readFloat)(Private*, float*, std::int64_t);
    std::int64_t (*readDouble)(Private*, double*, std::int64_t);
    void (*formatNames)(Private*, char* major, char* subtype);
    bool (*instrumentData)(Private*, AudioFileInstrument&);
    void (*setLogCallback)(LogCallback);
    const AudioFileMarker* (*markers)(Private*, std::uint32_t& count);
};

const InternalReaderEntries& internalReaderEntries();

Private* openAudioFile(const char* path, AudioFileInfo* info, std::uint32_t mode);
// Raw PCM described by the info (channels, format, samplerate).
Private* openRawFile(const char* path, std::uint32_t mode, AudioFileInfo* info);
Private* openRiffFromFile(const char* path, std::uint32_t mode);
// Takes `content` (from readContainer), releasing it with the record.
Private* openRiffFromMemory(const char* path, std::uint8_t* content, std::uint64_t length);
Private* openRiffFromStream(VirtualFile* stream);
Private* openFlacFile(VirtualFile* file);
// Decodes the 8 hex digits before ".audio"; false when the path is too short.
// Ends a FLAC record's decoder, file and state.
void destroyFlacState(FlacState* state);
bool parseRawFormatCode(const char* path, AudioFileInfo& info, std::int64_t& bytesPerFrame);

// Level 0 info, 2 warning, 3 error.
void logMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// While it lives, holds why an open on this thread refused its file, in words for a
// log line (empty when it was not refused); the open notes it where it gives up. A
// thread key rather than thread-local storage: the engine library carries none.
class RefusalNote {
public:
    RefusalNote();
    ~RefusalNote();
    RefusalNote(const RefusalNote&) = delete;
    RefusalNote& operator=(const RefusalNote&) = delete;
    const char* text() const { return m_text; }

private:
    friend void noteRefusal(const char* format, ...);
    char m_text[256] = {};
    void* m_outer = nullptr;
};
void noteRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool refusalNoted();

// "smpl" loop end: 0 means the last frame; clamped to frames − 1. False when the
// loop then starts past its end and is to be dropped.
bool limitLoop(AudioFileLoop& loop, std::int64_t frames, bool endIsZeroMeansLast);

} // namespace QUDA
} // namespace tessiv
