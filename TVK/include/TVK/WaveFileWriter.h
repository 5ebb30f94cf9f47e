// One-pass RIFF/WAVE writer for files whose length is not known in advance.
//
// Construction writes a 36-byte placeholder (0xFF then zeros), so a file that was
// never finished does not pass for a WAV file. Optional chunks go between the
// placeholder and the data chunk; finish seeks back and fills in the RIFF header,
// the 16-byte format block and the data size.
//
// Every write and seek is checked. After a failure (a full disk) nothing more is
// written, and finish cuts the file to the whole frames that reached it, writes the
// header for those and answers false with an E line: the file stays valid. A file
// of our own path that took no frame and cannot take its header either (no room at
// all, a file-size limit below it) is removed, with the cause in its E line. A
// process-wide file-size limit fails writes with EFBIG only where SIGXFSZ is
// ignored; the caller decides that. The file never grows past the size limit: the 32-bit size
// fields would wrap. The data write that meets the limit writes the whole frames
// that fit, logs a W line and stops the data; the file stays valid.
//
// Calling order: construct, optional chunks, beginData, writeData..., finish (or
// destruction, which finishes). One thread at a time.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum WAVE_STRING { WAVE_STRING_ICOP = 0 };

struct WaveMarker {
    uint32_t position = 0; // sample frames
    uint32_t length = 0;   // sample frames
    vktstring label;
};

class WaveFileWriter {
public:
    // The largest file the 32-bit size fields describe.
    static constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;

    // A null or empty path gives a writer without a file (hasFile false). The path
    // is opened without blocking (a FIFO with no reader fails at once, openError).
    explicit WaveFileWriter(const char* path, uint64_t maxFileBytes = kMaxFileBytes);
    explicit WaveFileWriter(const vktstring& path, uint64_t maxFileBytes = kMaxFileBytes);
    // Writes at the stream's current position; the caller keeps and closes it.
    explicit WaveFileWriter(FILE* file, uint64_t maxFileBytes = kMaxFileBytes);
    virtual ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    bool hasFile() const { return m_file != nullptr; }

    // Format tag 17 for 4 bits, 3 for 32-bit float, else 1.
    void beginData(int32_t rate, int32_t channels, int32_t bits, bool isFloat);
    // False when not every byte was written (no file, a write failure or the limit).
    bool writeData(const void* bytes, uint64_t count);
    // bits/8 bytes of A, then of B, per sample.
    bool writeInterleavedPair(const void* planeA, const void* planeB, uint64_t samples);

    // Before the data chunk only. The size field holds the body; an odd body is
    // followed by one pad byte.
    bool writeChunk(const char id[4], uint32_t size, const void* data);
    bool writeSmpl(const void* header36, const void* loop24);
    bool writeSmplLoop(uint32_t unityNote, uint32_t loopStart, uint32_t loopEnd);
    // LIST INFO with one ICOP string (the text and its zero, padded to even).
    bool set_string(WAVE_STRING kind, const vktstring& text);
    // cue points and their LIST adtl region texts and labels.
    bool writeMarkers(const std::vector<WaveMarker>& markers);

    bool writeRaw4(const char bytes[4]);
    bool writeU32(uint32_t value);
    bool writeU16(uint16_t value);

    // Begins an empty data chunk when none was begun. False, with an E line, when
    // any write or seek of the file failed.
    bool finish();

    // Data bytes written so far.
    uint64_t dataBytes() const { return m_dataSizeOffset ? m_position - m_dataSizeOffset : 0; }
    // Bytes in the file once finished (placeholder, chunks and data).
    uint64_t fileBytes() const;
    bool limitReached() const { return m_limitReached; }
    bool failed() const { return m_failed; }
    // Why the first write failed, or why the path could not be opened.
    const std::string& errorText() const { return m_error; }
    const std::string& openError() const { return m_openError; }

private:
    void open(const char* path);
    void writePlaceholder();
    bool put(const void* bytes, size_t count);
    size_t putSome(const void* bytes, size_t count);
    bool seekTo(uint64_t offset);
    uint64_t tell();
    void noteFailure();
    bool keepWhatReachedTheFile(int fd);

    FILE* m_file = nullptr;
    bool m_ownsFile = false;
    uint8_t m_format[16];
    uint64_t m_position = 0;
    uint64_t m_dataSizeOffset = 0;
    bool m_finished = false;

    vktstring m_path;
    uint64_t m_base = 0;     // stream offset of the file's first byte
    uint64_t m_limit;
    uint32_t m_blockAlign = 1;
    bool m_failed = false;
    bool m_limitReached = false;
    std::string m_error;
    std::string m_openError;
};
