// The state chunk: "CEXK", the text length with its NUL (uint32 little-endian),
// then the zlib stream of the session text. Restoring also takes the header in the
// other byte order and the chunk inside a program (at 60) or bank (at 160) file.
//
// A chunk comes from a host's project file, so nothing in it is trusted: the
// claimed length is checked before anything is allocated, and a chunk that does
// not inflate to exactly that length is refused before the engine is touched.
#include "EngineSettings.h"

#include <TVK/Log.h>
#include <TVK/MappedFile.h>
#include <TVK/TimeUtil.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

using namespace tessiv::Vexa;

namespace {

constexpr size_t kHeaderBytes = 8;
// No more than the session reader takes; a larger claim is a broken or hostile
// chunk, refused before anything is allocated for it.
const uint64_t kMaxSessionText = tessiv::XMLBounds().bytes;
// zlib's deflate never packs more than 1032 bytes into one.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr size_t kProgramFileChunk = 60;
constexpr size_t kBankFileChunk = 160;

bool isMagic(const uint8_t* p) { return std::memcmp(p, "CEXK", 4) == 0 || std::memcmp(p, "KXEC", 4) == 0; }

const char* zlibOutcome(int rc)
{
    switch (rc) {
    case Z_BUF_ERROR:
        return "Z_BUF_ERROR";
    case Z_MEM_ERROR:
        return "Z_MEM_ERROR";
    case Z_DATA_ERROR:
        return "Z_DATA_ERROR";
    default:
        return nullptr;
    }
}

template <typename... Args>
void logZlib(const char* step, int rc, const Args&... prefix)
{
    if (rc == Z_OK) {
        logInfo(prefix..., step, ": Z_OK");
        return;
    }
    if (const char* name = zlibOutcome(rc))
        logError(prefix..., step, ": ", name);
    else
        logError(prefix..., step, ": unknown ERROR:", rc);
}

} // namespace

uint8_t* tessiv::Vexa::compressChunk(const char* text, uint64_t& size, std::vector<uint8_t>& buffer)
{
    size = 0;
    std::vector<uint8_t>().swap(buffer);
    const uint64_t n = uint64_t(std::strlen(text)) + 1;
    if (n > UINT32_MAX) {
        logError(" getEngineChunk ", "session text too long for a chunk: ", n);
        return nullptr;
    }
    // zlib's own bound is the larger one for tiny texts.
    const uint64_t bound = std::max<uint64_t>(compressedSizeBound(n), compressBound(uLong(n)));
    logInfo(" getEngineChunk ", "PcompressBound(", n, ") = ", bound);
    try {
        buffer.assign(size_t(bound + kHeaderBytes), 0);
    } catch (const std::bad_alloc&) {
        logError(" getEngineChunk ", "Major ERROR!");
        return nullptr;
    }
    uLongf packed = uLongf(bound);
    const int rc = compress(buffer.data() + kHeaderBytes, &packed, reinterpret_cast<const Bytef*>(text), uLong(n));
    logZlib("compress", rc, " getEngineChunk ");
    logInfo(" getEngineChunk ", "real compressed size = ", packed, " + size header:", kHeaderBytes);
    if (rc != Z_OK) {
        // A header over a broken stream would be restored as garbage later.
        std::vector<uint8_t>().swap(buffer);
        return nullptr;
    }
    std::memcpy(buffer.data(), "CEXK", 4);
    const uint32_t length = uint32_t(n);
    for (int i = 0; i < 4; ++i)
        buffer[4 + i] = uint8_t(length >> (8 * i));
    size = uint64_t(packed) + kHeaderBytes;
    buffer.resize(size_t(size));
    logInfo(" getEngineChunk ", "final outputChunkSize = ", size);
    return buffer.data();
}

uint64_t EngineSettings::getChunk(const void** out, bool workOnly)
{
    *out = nullptr;
    TiXmlDocument document;
    if (!serializeSession(document, true, false, workOnly)) {
        logError(static_cast<const void*>(this), " EngineSettings::getChunk  BAD0");
        return 0;
    }
    TiXmlPrinter printer;
    document.Accept(&printer);
    uint64_t size = 0;
    *out = compressChunk(printer.CStr(), size, chunkBuffer);
    return size;
}

bool EngineSettings::setChunk(const void* data, uint64_t size)
{
    const void* self = this;
    const char* tag = " EngineSettings::setChunk ";
    // A reason is this load's own: a state refused before it is read has none.
    sessionRefusal.clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint8_t first[4] = {};
    if (bytes)
        std::memcpy(first, bytes, size_t(std::min<uint64_t>(size, 4)));
    char word[16];
    std::snprintf(word, sizeof word, "%x",
                  unsigned(first[0]) | unsigned(first[1]) << 8 | unsigned(first[2]) << 16 | unsigned(first[3]) << 24);
    logInfo(self, tag, "received chunk(0x", word, ") of size: ", size);
    if (!bytes || size <= kHeaderBytes) {
        logError(self, tag, "INVALID CHUNK 1: ", size, " bytes, no more than its ", kHeaderBytes, "-byte header");
        return false;
    }

    size_t start = 0;
    if (std::memcmp(bytes, "CcnK", 4) == 0 || std::memcmp(bytes, "KncC", 4) == 0) {
        if (size >= kProgramFileChunk + kHeaderBytes && isMagic(bytes + kProgramFileChunk)) {
            start = kProgramFileChunk;
            logInfo(self, tag, "FXP");
        } else if (size >= kBankFileChunk + kHeaderBytes && isMagic(bytes + kBankFileChunk)) {
            start = kBankFileChunk;
            logInfo(self, tag, "FXB");
        }
    } else if (!isMagic(bytes)) {
        logError(self, tag, "not an FXB for sure");
        return false;
    }

    const uint8_t* chunk = bytes + start;
    uint64_t length = 0;
    if (std::memcmp(chunk, "CEXK", 4) == 0) {
        logInfo(self, tag, "valid chunk, right endian!");
        length = uint64_t(chunk[4]) | uint64_t(chunk[5]) << 8 | uint64_t(chunk[6]) << 16 | uint64_t(chunk[7]) << 24;
    } else if (std::memcmp(chunk, "KXEC", 4) == 0) {
        logInfo(self, tag, "valid chunk, endian swapped!");
        length = uint64_t(chunk[7]) | uint64_t(chunk[6]) << 8 | uint64_t(chunk[5]) << 16 | uint64_t(chunk[4]) << 24;
    } else {
        logError(self, tag, "how can this possibly get HERE??");
        return false;
    }
    logInfo(self, tag, "previous valid chunk size:", length);

    const uint64_t packedBytes = size - start - kHeaderBytes;
    if (length > kMaxSessionText) {
        logError(self, tag, "INVALID CHUNK 2: the header claims ", length, " bytes of text, more than the ",
                 kMaxSessionText, " bytes a session may hold");
        return false;
    }
    if (length > kMaxInflateRatio * packedBytes) {
        logError(self, tag, "INVALID CHUNK 2: the header claims ", length, " bytes of text, more than the ",
                 packedBytes, " packed bytes can inflate to");
        return false;
    }
    // Inflated straight into the text the reader takes over, so it is held once.
    std::string text;
    try {
        text.assign(size_t(length + 1), '\0');
    } catch (const std::bad_alloc&) {
        logError(self, tag, "Major ERROR!");
        return false;
    }
    uLongf produced = uLongf(length + 1);
    const int rc = uncompress(reinterpret_cast<Bytef*>(text.data()), &produced, chunk + kHeaderBytes,
                              uLong(packedBytes));
    logZlib("uncompress", rc, self, tag);
    logInfo(self, tag, "current valid chunk size:", produced);
    if (rc != Z_OK)
        return false;
    if (produced != length) {
        logError(self, tag, "INVALID CHUNK 3: the header claims ", length, " bytes of text, the stream inflates to ",
                 produced);
        return false;
    }
    // The text ends at its NUL, as a zero-terminated text would.
    text.resize(std::min(text.find('\0'), size_t(length)));
    return readSessionText(std::move(text), 0, "state chunk") != SessionLoad::Refused;
}

bool EngineSettings::setChunkFile(const std::string& path)
{
    const void* self = this;
    uint64_t size = 0;
    const void* mapped = mapFile(path, size);
    if (!mapped) {
        logError(self, " EngineSettings::setChunkFile AllocMemFile ERROR!");
        return false;
    }
    const bool ok = setChunk(mapped, size);
    if (!ok)
        logError(self, " EngineSettings::setChunkFile inner chunk set failed!");
    unmapFile(mapped);
    return ok;
}

