/*
 * Saves and restores the component state as a bypass word, a chunk length and the engine's chunk.
 * Restoring also accepts two layouts recognised by their tags. readStateHeader leaves the stream
 * at the first chunk byte, and loadChunk reads on from there, so nothing may move the stream
 * between the two. The bypass flag and the holder's stateBypass change only once the engine's
 * answer is known.
 */
#include "PlugProcessor.h"
#include "StateStream.h"

#include "VEXAWrapper.h"

#include <cstring>
#include <memory>
#include <new>

using namespace Steinberg;

namespace vst3module {

namespace {

// A stream of unknown length gets no chunk larger than this.
constexpr int64_t kMaxUnknownChunk = 64ll << 20;

// Lowest byte first: 01 02 00 00 gives 513. The top byte is widened to unsigned before the shift,
// because a value of 128 or more would reach the sign bit of an int.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// A failed read still reports the bytes that arrived, so callers detect failure by comparing the
// result with the count they asked for.
int32 readBytes(IBStream* stream, void* buffer, int32 count)
{
    int32 got = 0;
    if (stream->read(buffer, count, &got) != kResultOk)
        return got > 0 ? got : 0;
    return got;
}

int64_t position(IBStream* stream)
{
    int64 at = 0;
    return stream->tell(&at) == kResultOk ? at : -1;
}

} // namespace

StateHeader readStateHeader(IBStream* stream)
{
    StateHeader header;
    int64 length = -1;
    // Without a length, both tagged layouts are skipped and the stream is read as the plain
    // layout.
    if (stream->seek(0, IBStream::kIBSeekEnd, &length) != kResultOk)
        length = -1;
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    // Gives -1 when the length or the position is unknown; loadChunk then applies kMaxUnknownChunk
    // instead.
    auto left = [&]() -> int64_t {
        const int64_t at = position(stream);
        return (length < 0 || at < 0) ? -1 : length - at;
    };

    if (length > kWrapperHeaderBytes) {
        uint8_t h[kWrapperHeaderBytes];
        if (readBytes(stream, h, kWrapperHeaderBytes) < kWrapperHeaderBytes)
            return header;
        if (std::memcmp(h, "VstW", 4) == 0 && std::memcmp(h + 16, "CcnK", 4) == 0 &&
            static_cast<int32_t>(be32(h + 28)) > 0) {
            header.layout = StateLayout::Wrapper;
            header.hasBypass = true;
            header.bypassed = static_cast<int32_t>(le32(h + 12)) > 0;
            // This layout's chunk length is not read from a field: everything after the header is
            // the chunk.
            header.chunkLength = static_cast<uint32_t>(length - kWrapperHeaderBytes);
            header.bytesLeft = left();
            header.complete = true;
            return header;
        }
        // The probe consumed header bytes, so the next layout must start again from the beginning.
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
    }
    if (length > kBankHeaderBytes) {
        uint8_t h[kBankHeaderBytes];
        if (readBytes(stream, h, kBankHeaderBytes) < kBankHeaderBytes)
            return header;
        if (std::memcmp(h, "CcnK", 4) == 0) {
            header.layout = StateLayout::Bank;
            header.chunkLength = be32(h + 156);
            header.bytesLeft = left();
            header.complete = true;
            return header;
        }
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
    }
    // The untagged layout is the one getState writes: a four-byte bypass word, then a four-byte
    // length, both little-endian.
    uint8_t word[4] = {};
    if (readBytes(stream, word, 4) < 4)
        std::memset(word, 0, sizeof(word)); // a short word counts as 0
    header.hasBypass = true;
    header.bypassed = static_cast<int32_t>(le32(word)) > 0;
    uint8_t size[4] = {};
    if (readBytes(stream, size, 4) < 4)
        return header;
    header.chunkLength = le32(size);
    header.bytesLeft = left();
    header.complete = true;
    return header;
}

tresult PLUGIN_API PlugProcessor::getState(IBStream* state)
{
    if (state == nullptr)
        return kResultFalse;
    reportAudioProblems();
    const int32_t bypass = m_bypassed.load(std::memory_order_relaxed) ? 1 : 0;
    uint8_t word[4] = {uint8_t(bypass), 0, 0, 0};
    state->write(word, 4, nullptr);
    const void* chunk = nullptr;
    const uint32_t length = client() ? client()->getChunk(&chunk) : 0;
    const uint32_t n = chunk != nullptr ? length : 0;
    // Little-endian to match le32 on loading: 1000 is stored as E8 03 00 00.
    uint8_t size[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    state->write(size, 4, nullptr);
    if (n == 0)
        return kResultOk;
    int32 written = 0;
    if (state->write(const_cast<void*>(chunk), static_cast<int32>(n), &written) != kResultOk)
        return kResultFalse;
    return written == static_cast<int32>(n) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API PlugProcessor::setState(IBStream* state)
{
    if (state == nullptr)
        return kResultFalse;
    // The header's bypass word belongs to the chunk: it is taken only when the engine
    // accepts the chunk, so a refused state leaves the instance sounding as it was.
    const StateHeader header = readStateHeader(state);
    const tresult result =
        header.complete ? loadChunk(state, header.chunkLength, header.bytesLeft) : tresult(kResultFalse);
    if (result != kResultOk) {
        m_holder->stateBypass.store(Vst3Holder::kRefusedState, std::memory_order_relaxed);
        return result;
    }
    if (header.hasBypass)
        m_bypassed.store(header.bypassed, std::memory_order_relaxed);
    // Publishes the flag now in force, not the header's, since a bank state carries no bypass and
    // leaves the current one standing.
    m_holder->stateBypass.store(m_bypassed.load(std::memory_order_relaxed) ? 1 : 0, std::memory_order_relaxed);
    return result;
}

// A length the stream cannot hold is refused before anything is allocated, and a
// chunk the engine refuses is reported as a failure.
tresult PlugProcessor::loadChunk(IBStream* stream, uint32_t length, int64_t bytesLeft)
{
    if (!client())
        return kResultFalse;
    logLine("Processor load chunk");
    if (length == 0)
        return kResultFalse;
    const int64_t limit = bytesLeft >= 0 ? bytesLeft : kMaxUnknownChunk;
    // The second test protects the int32 casts below: 3000000000 would turn negative. With
    // bytesLeft at -1, a length of 70000000 exceeds the 67108864 limit and is refused.
    if (static_cast<int64_t>(length) > limit || length > 0x7FFFFFFFu) {
        logLine("State chunk is longer than the stream", 2);
        return kResultFalse;
    }
    // The non-throwing form returns null on failure, so a large chunk ends in kResultFalse rather
    // than an exception leaving through the host's call.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length]());
    if (!buffer)
        return kResultFalse;
    // A short read stops here, so the engine never receives a partly filled buffer.
    if (readBytes(stream, buffer.get(), static_cast<int32>(length)) < static_cast<int32>(length))
        return kResultFalse;
    return client()->setChunk(buffer.get(), length) == 0 ? kResultOk : kResultFalse;
}

} // namespace vst3module
