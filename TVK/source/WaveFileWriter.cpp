#include <TVK/WaveFileWriter.h>

#include <TVK/Log.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kPlaceholderBytes = 36;

void store16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void store32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t padded(uint32_t size) { return size + (size & 1u); }

bool writeAllAt(int fd, const uint8_t* bytes, size_t count, uint64_t offset)
{
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

} // namespace

WaveFileWriter::WaveFileWriter(const char* path, uint64_t maxFileBytes) : m_limit(maxFileBytes)
{
    open(path);
}

WaveFileWriter::WaveFileWriter(const vktstring& path, uint64_t maxFileBytes) : m_limit(maxFileBytes)
{
    open(path.empty() ? nullptr : path.c_str());
}

WaveFileWriter::WaveFileWriter(FILE* file, uint64_t maxFileBytes) : m_file(file), m_limit(maxFileBytes)
{
    if (m_file) {
        const long at = std::ftell(m_file);
        m_base = at > 0 ? uint64_t(at) : 0;
        writePlaceholder();
    }
}

void WaveFileWriter::open(const char* path)
{
    // PCM defaults: mono, 44100 Hz, 16 bits.
    if (!path || !*path)
        return;
    m_path = path;
    // Not blocking: a FIFO without a reader answers at once instead of waiting.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !(m_file = ::fdopen(fd, "wb"))) {
        m_openError = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_ownsFile = true;
    writePlaceholder();
}

void WaveFileWriter::writePlaceholder()
{
    store16(m_format, 1);
    store16(m_format + 2, 1);
    store32(m_format + 4, 44100);
    store32(m_format + 8, 88200);
    store16(m_format + 12, 2);
    store16(m_format + 14, 16);
    uint8_t placeholder[kPlaceholderBytes] = {0xFF};
    put(placeholder, sizeof placeholder);
}

WaveFileWriter::~WaveFileWriter()
{
    if (!m_finished && m_file)
        finish();
    if (m_file && m_ownsFile && std::fclose(m_file) != 0)
        logError("WAV file could not be closed: ", m_path);
}

bool WaveFileWriter::put(const void* bytes, size_t count) { return putSome(bytes, count) == count; }

size_t WaveFileWriter::putSome(const void* bytes, size_t count)
{
    if (!m_file)
        return 0;
    const size_t done = count ? std::fwrite(bytes, 1, count, m_file) : 0;
    if (done != count)
        noteFailure();
    return done;
}

void WaveFileWriter::noteFailure()
{
    if (!m_failed)
        m_error = errno ? std::strerror(errno) : "write failed";
    m_failed = true;
}

bool WaveFileWriter::seekTo(uint64_t offset)
{
    if (std::fseek(m_file, long(m_base + offset), SEEK_SET) != 0) {
        noteFailure();
        return false;
    }
    return true;
}

uint64_t WaveFileWriter::tell()
{
    const long at = std::ftell(m_file);
    if (at < 0) {
        noteFailure();
        return 0;
    }
    return uint64_t(at) - m_base;
}

bool WaveFileWriter::writeRaw4(const char bytes[4]) { return put(bytes, 4); }

bool WaveFileWriter::writeU32(uint32_t value)
{
    uint8_t b[4];
    store32(b, value);
    return put(b, 4);
}

bool WaveFileWriter::writeU16(uint16_t value)
{
    uint8_t b[2];
    store16(b, value);
    return put(b, 2);
}

void WaveFileWriter::beginData(int32_t rate, int32_t channels, int32_t bits, bool isFloat)
{
    const uint32_t align = uint32_t(channels) * uint32_t(bits / 8);
    const uint16_t tag = bits == 4 ? 17 : (bits == 32 && isFloat ? 3 : 1);
    store16(m_format, tag);
    store16(m_format + 2, uint16_t(channels));
    store32(m_format + 4, uint32_t(rate));
    store32(m_format + 8, uint32_t(rate) * align);
    store16(m_format + 12, uint16_t(align));
    store16(m_format + 14, uint16_t(bits));
    m_blockAlign = std::max<uint32_t>(align, 1);
    if (!m_file)
        return;
    writeRaw4("data");
    m_dataSizeOffset = m_position = tell();
    writeU32(0xFFFFFFFFu);
}

uint64_t WaveFileWriter::fileBytes() const
{
    if (!m_dataSizeOffset)
        return m_file ? kPlaceholderBytes : 0;
    const uint64_t data = dataBytes();
    return m_dataSizeOffset + 4 + data + (data & 1);
}

bool WaveFileWriter::writeData(const void* bytes, uint64_t count)
{
    // After a failed write nothing more goes in: the file keeps one unbroken run.
    if (!m_file || !m_dataSizeOffset || m_limitReached || m_failed)
        return false;
    uint64_t room = m_limit > m_position + 4 ? m_limit - (m_position + 4) : 0;
    uint64_t take = count;
    if (count > room) {
        // Whole frames only, so the file ends on a frame; one pad byte may follow.
        take = (room - (room > 0 ? 1 : 0)) / m_blockAlign * m_blockAlign;
        m_limitReached = true;
        logWarning("WAV file reached its size limit of ", m_limit, " bytes; recording stopped: ", m_path);
    }
    // A write cut short still counts what it took; finish checks that against the file.
    const size_t done = putSome(bytes, size_t(take));
    m_position += done;
    return done == take && take == count;
}

bool WaveFileWriter::writeInterleavedPair(const void* planeA, const void* planeB, uint64_t samples)
{
    const size_t width = std::max<size_t>(size_t(m_format[14] | (m_format[15] << 8)) / 8, 1);
    const auto* a = static_cast<const uint8_t*>(planeA);
    const auto* b = static_cast<const uint8_t*>(planeB);
    uint8_t frame[16];
    if (width > 8)
        return false;
    for (uint64_t i = 0; i < samples; ++i) {
        std::memcpy(frame, a + i * width, width);
        std::memcpy(frame + width, b + i * width, width);
        if (!writeData(frame, 2 * width))
            return false;
    }
    return true;
}

bool WaveFileWriter::writeChunk(const char id[4], uint32_t size, const void* data)
{
    if (!m_file || m_dataSizeOffset || (size && !data))
        return false;
    const uint8_t pad = 0;
    return writeRaw4(id) && writeU32(size) && put(data, size) && ((size & 1) == 0 || put(&pad, 1));
}

bool WaveFileWriter::writeSmpl(const void* header36, const void* loop24)
{
    if (!m_file || m_dataSizeOffset || !header36 || !loop24)
        return false;
    return writeRaw4("smpl") && writeU32(60) && put(header36, 36) && put(loop24, 24);
}

bool WaveFileWriter::writeSmplLoop(uint32_t unityNote, uint32_t loopStart, uint32_t loopEnd)
{
    if (!m_file || m_dataSizeOffset)
        return false;
    uint8_t header[36] = {};
    store32(header + 12, unityNote);
    store32(header + 28, 1);
    uint8_t loop[24] = {};
    store32(loop + 8, loopStart);
    store32(loop + 12, loopEnd);
    return writeSmpl(header, loop);
}

bool WaveFileWriter::set_string(WAVE_STRING kind, const vktstring& text)
{
    if (kind != WAVE_STRING_ICOP || !m_file)
        return false;
    const uint32_t body = uint32_t(text.size()) + 1;
    const uint8_t zeros[2] = {0, 0};
    return writeRaw4("LIST") && writeU32(padded(body) + 12) && writeRaw4("INFO") && writeRaw4("ICOP") &&
           writeU32(body) && put(text.data(), text.size()) && put(zeros, 1 + (body & 1));
}

bool WaveFileWriter::writeMarkers(const std::vector<WaveMarker>& markers)
{
    if (!m_file)
        return false;
    const uint32_t m = uint32_t(markers.size());
    bool ok = writeRaw4("cue ") && writeU32(24 * m + 4) && writeU32(m);
    for (uint32_t i = 0; ok && i < m; ++i)
        ok = writeU32(i + 1) && writeU32(markers[i].position) && writeRaw4("data") && writeU32(0) &&
             writeU32(0) && writeU32(markers[i].position);
    ok = ok && writeRaw4("LIST");
    const uint64_t sizeField = ok ? tell() : 0;
    ok = ok && writeRaw4("TEMP") && writeRaw4("adtl");
    for (uint32_t i = 0; ok && i < m; ++i)
        ok = writeRaw4("ltxt") && writeU32(20) && writeU32(i + 1) && writeU32(markers[i].length) &&
             writeRaw4("rgn ") && writeU32(0) && writeU32(0);
    // A label is text and its zero; an odd body gets a pad byte outside the size.
    const uint8_t zeros[2] = {0, 0};
    for (uint32_t i = 0; ok && i < m; ++i) {
        const vktstring& label = markers[i].label;
        const uint32_t body = 4 + uint32_t(label.size()) + 1;
        ok = writeRaw4("labl") && writeU32(body) && writeU32(i + 1) && put(label.data(), label.size()) &&
             put(zeros, 1 + (body & 1));
    }
    if (!ok)
        return false;
    const uint64_t end = tell();
    return seekTo(sizeField) && writeU32(uint32_t(end - sizeField - 4)) && seekTo(end);
}

bool WaveFileWriter::keepWhatReachedTheFile(int fd)
{
    // A full disk takes part of a write and none of the rest: the file's length says
    // what it holds. Whole frames of that stay, described by the header.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const uint64_t onDisk = uint64_t(st.st_size) > m_base ? uint64_t(st.st_size) - m_base : 0;
    const uint64_t dataStart = m_dataSizeOffset + 4;
    uint64_t kept = onDisk > dataStart ? std::min(onDisk - dataStart, dataBytes()) : 0;
    kept -= kept % m_blockAlign;
    m_position = m_dataSizeOffset + kept;
    return ::ftruncate(fd, off_t(m_base + fileBytes())) == 0;
}

bool WaveFileWriter::finish()
{
    if (m_finished)
        return !m_failed;
    m_finished = true;
    if (!m_file)
        return false;
    if (!m_dataSizeOffset) {
        beginData(int32_t(m_format[4] | m_format[5] << 8 | m_format[6] << 16 | uint32_t(m_format[7]) << 24),
                  m_format[2] | m_format[3] << 8, m_format[14] | m_format[15] << 8, m_format[0] == 3);
    }
    const uint8_t pad = 0;
    if (!m_failed && (dataBytes() & 1))
        put(&pad, 1);
    if (std::fflush(m_file) != 0)
        noteFailure();
    // The header goes straight to the descriptor, past a stream that may have failed.
    const int fd = ::fileno(m_file);
    const uint64_t written = dataBytes();
    const bool cut = m_failed;
    const bool kept = !cut || keepWhatReachedTheFile(fd);
    uint8_t header[36];
    std::memcpy(header, "RIFF", 4);
    store32(header + 4, uint32_t(fileBytes() - 8));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    store32(header + 16, 16);
    std::memcpy(header + 20, m_format, sizeof m_format);
    uint8_t size[4];
    store32(size, uint32_t(dataBytes()));
    const bool headed = fd >= 0 && kept && writeAllAt(fd, header, sizeof header, m_base) &&
                        writeAllAt(fd, size, sizeof size, m_base + m_dataSizeOffset);
    const std::string name = m_path.empty() ? "(stream)" : m_path;
    if (!headed) {
        if (!m_failed)
            m_error = std::strerror(errno);
        m_failed = true;
        // No frame and no header reached it (no room at all, or a size limit below the
        // header): what is left is no WAV file, so it goes.
        if (m_ownsFile && !m_path.empty() && dataBytes() == 0 && ::unlink(m_path.c_str()) == 0)
            logError("WAV file could not be written (", m_error, "): ", name,
                     "; nothing reached it, so it is removed");
        else
            logError("WAV file could not be written completely (", m_error, "): ", name);
    } else if (cut) {
        logError("WAV file could not be written completely (", m_error, "): ", name, "; it keeps the ", dataBytes(),
                 " of ", written, " data bytes that reached it");
    }
    return !m_failed;
}
