// VKT containers. Reading trusts nothing in the header: the claimed size is checked
// against what the payload can inflate to before anything is allocated, and the
// result is handed out only when zlib produced exactly that many bytes.
#include <TVK/Container.h>

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/PayloadScrambler.h>
#include <TVK/TimeUtil.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr std::size_t kHeaderSize = sizeof(VKTContainerHeader);
// Deflate codes at most 258 bytes in 2 bits, so no stream inflates beyond 1032:1;
// the slack covers the tiniest streams.
constexpr std::uint64_t kMaxExpansion = 1032;
constexpr std::uint64_t kExpansionSlack = 1024;

struct FileBufferRelease {
    void operator()(std::uint8_t* buffer) const { freeFileBuffer(buffer); }
};
using FileBuffer = std::unique_ptr<std::uint8_t, FileBufferRelease>;

std::string zlibErrorName(int code)
{
    switch (code) {
    case Z_BUF_ERROR: return "Z_BUF_ERROR";
    case Z_MEM_ERROR: return "Z_MEM_ERROR";
    case Z_DATA_ERROR: return "Z_DATA_ERROR";
    default: return "unknown ERROR:" + std::to_string(code);
    }
}

void setKindText(VKTContainerHeader& header, const vktstring& kind)
{
    std::memset(header.kindText, 0, sizeof(header.kindText));
    std::memcpy(header.kindText, kind.data(), std::min<std::size_t>(kind.size(), 15));
}

void describePlainData(VKTContainerHeader& header, std::uint64_t size, const vktstring& kind)
{
    header.magic = 0;
    header.version = kVKTPlainDataVersion;
    header.payloadPlain = 0;
    header.uncompressedSize = static_cast<std::uint32_t>(size);
    setKindText(header, kind);
}

bool startsWithMagic(const std::uint8_t* data, std::uint64_t size)
{
    if (size < 4)
        return false;
    std::uint32_t word;
    std::memcpy(&word, data, 4);
    return word == kVKTContainerMagic;
}

// Inflates a container of more than 32 bytes. `payloadWritable` says whether the
// payload may be unscrambled where it lies; otherwise a private copy is made.
std::uint8_t* inflateContainer(std::uint8_t* file, std::uint64_t size, bool payloadWritable,
                               VKTContainerHeader& header)
{
    std::memcpy(&header, file, kHeaderSize);
    header.kindText[15] = 0;
    const std::uint64_t payloadSize = size - kHeaderSize;
    if (header.uncompressedSize > payloadSize * kMaxExpansion + kExpansionSlack) {
        logError("RCF INVALID2 size ", header.uncompressedSize, " from a payload of ", payloadSize);
        return nullptr;
    }

    const std::uint8_t* payload = file + kHeaderSize;
    std::unique_ptr<std::uint8_t[]> copy;
    if (header.payloadPlain == 0) {
        std::uint8_t* words = file + kHeaderSize;
        if (!payloadWritable) {
            copy.reset(new (std::nothrow) std::uint8_t[payloadSize]);
            if (!copy) {
                logError("RCF Major ERROR!");
                return nullptr;
            }
            std::memcpy(copy.get(), payload, payloadSize);
            words = copy.get();
        }
        PayloadScramblerState state{};
        initPayloadScrambler(&state);
        transformPayloadWords(&state, words, payloadSize / 4);
        payload = words;
    }

    const std::uint64_t capacity = (std::uint64_t{header.uncompressedSize} + 1 + 15) & ~std::uint64_t{15};
    FileBuffer out(allocFileBuffer(capacity));
    if (!out) {
        logError("RCF Major ERROR!");
        return nullptr;
    }
    uLongf produced = header.uncompressedSize;
    const int rc = uncompress(out.get(), &produced, payload, payloadSize);
    if (rc != Z_OK) {
        logError("RCF ", zlibErrorName(rc));
        return nullptr;
    }
    if (produced != header.uncompressedSize) {
        logError("RCF INVALID3 size ", produced, " of ", header.uncompressedSize);
        return nullptr;
    }
    return out.release();
}

} // namespace

std::uint8_t* readContainer(const vktstring& path, VKTContainerHeader& header)
{
    std::size_t size = 0;
    std::size_t padding = 1;
    FileBuffer file(binFileInternalize(path, size, padding));
    if (!file || size < 4)
        return nullptr;
    try {
        if (!startsWithMagic(file.get(), size)) {
            // The extension of the file name only: a dot in a folder name is no kind.
            describePlainData(header, size, getFileExtension(getFileName(path)));
            return file.release();
        }
        if (size <= kHeaderSize) {
            logError("RCF INVALID1");
            return nullptr;
        }
        return inflateContainer(file.get(), size, true, header);
    } catch (...) {
        logError("RCF Major ERROR!");
        return nullptr;
    }
}

std::uint8_t* unpackContainer(const void* data, std::uint32_t size, VKTContainerHeader& header,
                              const vktstring& kindText)
{
    auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!bytes || !startsWithMagic(bytes, size)) {
        describePlainData(header, size, kindText);
        return const_cast<std::uint8_t*>(bytes);
    }
    if (size <= kHeaderSize) {
        logError("RCF INVALID1");
        return nullptr;
    }
    try {
        // Not writable: the caller's block (perhaps a read-only mapping) stays as it is.
        return inflateContainer(const_cast<std::uint8_t*>(bytes), size, false, header);
    } catch (...) {
        logError("RCF Major ERROR!");
        return nullptr;
    }
}

bool writeContainer(const vktstring& path, const void* data, std::uint32_t size,
                    VKTContainerHeader& header)
{
    // Header and stream go out in one buffer so the file is replaced in one step.
    const std::uint64_t bound = std::max<std::uint64_t>(compressedSizeBound(size), compressBound(size));
    FileBuffer out(allocFileBuffer(kHeaderSize + bound));
    if (!out) {
        logError("WCFM Z_MEM_ERROR");
        return false;
    }
    uLongf length = bound;
    const int rc = compress(out.get() + kHeaderSize, &length, static_cast<const Bytef*>(data), size);
    if (rc != Z_OK) {
        logError("WCFM ", zlibErrorName(rc));
        return false;
    }
    header.magic = kVKTContainerMagic;
    header.version = kVKTContainerVersion;
    header.uncompressedSize = size;
    header.kindText[15] = 0;
    if (header.payloadPlain == 0) {
        PayloadScramblerState state{};
        initPayloadScrambler(&state);
        scramblePayloadWords(&state, out.get() + kHeaderSize, length / 4);
    }
    std::memcpy(out.get(), &header, kHeaderSize);
    return writeFile(path, out.get(), kHeaderSize + length);
}

void releaseContainerData(std::uint8_t* buffer) { freeFileBuffer(buffer); }
