// Voice access to a streamed file: the block under each render call's window.
//
// A render call covers position .. position + n x step, plus one frame before and
// two after for the cubic kernel. The window must fit the overlap, so a call is
// rendered in pieces of whole groups of four frames whose windows fit. The block is
// chosen by the window's end (+3), clamped to the last block; the zeroed pad after
// each plane covers the margin past the file's last frame.
#include "SFZSourceState.h"
#include "SampleBufferHeap.h"
#include "StreamedAudioFileRead.h"
#include "StreamingCounters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessiv {

namespace {
enum PieceResult { PIECE_DONE, PIECE_FINISHED, PIECE_UNDERRUN };

void zeroOutputs(SFZSourceState& voice, int channels, int from, int to)
{
    if (to <= from)
        return;
    for (int c = 0; c < channels; ++c)
        if (voice.outputs[c])
            std::memset(voice.outputs[c] + from, 0, sizeof(float) * size_t(to - from));
}
} // namespace

void StreamedAudioFileRead::setPlanes(SFZSourceState& voice, SampleBuffer* block)
{
    const int channels = std::min(m_info.channels, kSFZMaxChannels);
    for (int c = 0; c < channels; ++c)
        voice.sourcePlanes[c] = block->plane(uint32_t(c));
}

void StreamedAudioFileRead::attachFirstBlock(SFZSourceState& voice)
{
    SampleBuffer* block = readBuffer(0, voice.directIO != 0, false);
    voice.block = block;
    if (block)
        setPlanes(voice, block);
    else
        voice.sourcePlanes[0] = nullptr;
}

int StreamedAudioFileRead::renderPiece(SFZSourceState& voice, int offset, int count, int total)
{
    const double step = voice.step;
    const double position = voice.readPosition;
    const double end = position + count * step;
    const uint64_t frames = getFrameCount();
    const int channels = std::min<int>({voice.channels, m_info.channels, kSFZMaxChannels});
    uint64_t index;
    double next = end;
    int result = PIECE_DONE;
    if (end < double(frames))
        index = std::min<uint64_t>((uint64_t(end) + 3) / m_blockFrames, m_blockCount - 1);
    else {
        index = m_blockCount - 1;
        int64_t left = step > 0 ? int64_t((double(frames) - position) / step) : 0;
        left = std::clamp<int64_t>(left, 0, count) & ~int64_t(3);
        if (left == 0) {
            zeroOutputs(voice, channels, offset, total);
            voice.readPosition = 0;
            return PIECE_FINISHED;
        }
        count = int(left);
        next = 0;
        result = PIECE_FINISHED;
    }
    if (!voice.block || voice.block->blockIndex != index) {
        SampleBuffer* block = readBuffer(index * m_blockFrames, voice.directIO != 0, false);
        if (voice.block)
            returnBuffer(voice.block, voice.directIO != 0);
        if (!block) {
            streamUnderrunCount.fetch_add(1, std::memory_order_relaxed);
            voice.block = nullptr;
            voice.sourcePlanes[0] = nullptr;
            return PIECE_UNDERRUN;
        }
        voice.block = block;
        setPlanes(voice, block);
    } else if (!voice.sourcePlanes[0])
        setPlanes(voice, voice.block);
    // The blocks ahead are asked for while the voice is still in its block, a read
    // ahead that the busy queue refused among them, rather than becoming an underrun
    // when the voice gets there.
    if (!voice.directIO) {
        const uint64_t last = std::min(m_blockCount - 1, index + m_readAheadBlocks);
        for (uint64_t ahead = index + 1; ahead <= last; ++ahead)
            if (m_bufferCache[ahead].state.load(std::memory_order_relaxed) == STATE_EMPTY)
                requestRead(ahead, 0, "StreamedAudioFileRead::renderPiece create ReadRequest FAILED!");
    }
    if (result == PIECE_FINISHED)
        zeroOutputs(voice, channels, offset + count, total);
    const double startInPlane = position - double(index * m_blockFrames) + double(m_overlapFrames);
    if (channels == 2 && voice.step != 1.0f && voice.interpolatePair && voice.outputs[0] && voice.outputs[1]) {
        voice.interpolatePair(voice.sourcePlanes[0], voice.sourcePlanes[1], voice.outputs[0] + offset,
                              voice.outputs[1] + offset, count, startInPlane, voice.step);
        voice.readPosition = next;
        return result;
    }
    for (int c = 0; c < channels; ++c) {
        if (voice.step == 1.0f)
            voice.copyFrames(voice.sourcePlanes[c], voice.outputs[c] + offset, count,
                             int(std::nearbyint(startInPlane)));
        else
            voice.interpolate(voice.sourcePlanes[c], voice.outputs[c] + offset, count, startInPlane, voice.step);
    }
    voice.readPosition = next;
    return result;
}

bool StreamedAudioFileRead::prepareVoiceBlock(SFZSourceState& voice, int frames)
{
    if (frames <= 0 || !m_bufferCache)
        return frames <= 0;
    const double step = voice.step;
    // Frames per piece: n x step + 4 must stay within the overlap.
    int piece = frames;
    if (step > 0) {
        const double fit = std::floor((double(m_overlapFrames) - 4.0) / step);
        piece = fit < double(frames) ? int(fit) & ~3 : frames;
    }
    if (piece <= 0) {
        // A step this large cannot be served from one plane; stop cleanly.
        zeroOutputs(voice, std::min<int>(voice.channels, kSFZMaxChannels), 0, frames);
        voice.readPosition = 0;
        return false;
    }
    // A voice that reads through the streamer first makes sure every piece's block
    // is loaded, so a missing one leaves the whole call's outputs untouched.
    if (!voice.directIO) {
        double position = voice.readPosition;
        for (int offset = 0; offset < frames; offset += piece) {
            const int count = std::min(piece, frames - offset);
            const double end = position + count * step;
            const uint64_t index = end < double(getFrameCount())
                                       ? std::min<uint64_t>((uint64_t(end) + 3) / m_blockFrames, m_blockCount - 1)
                                       : m_blockCount - 1;
            if (!m_bufferCache[index].buffer.load(std::memory_order_relaxed) &&
                !(voice.block && voice.block->blockIndex == index)) {
                if (offset == 0)
                    break; // the first piece asks for its block itself
                return underrun(voice, index);
            }
            if (end >= double(getFrameCount()))
                break;
            position = end;
        }
    }
    // A block taken away between that look and its piece takes the call back to its
    // start, so a voice that goes on playing renders the whole call again.
    const double callStart = voice.readPosition;
    for (int offset = 0; offset < frames;) {
        const int count = std::min(piece, frames - offset);
        switch (renderPiece(voice, offset, count, frames)) {
        case PIECE_FINISHED:
            return false;
        case PIECE_UNDERRUN:
            voice.readPosition = callStart;
            return (m_flags & FILE_STALL_ON_MISSING) != 0;
        default:
            offset += count;
        }
    }
    return true;
}

bool StreamedAudioFileRead::underrun(SFZSourceState& voice, uint64_t index)
{
    // Asks for the block (queued) and gives the held one back, as a switch would.
    releaseHold(readBuffer(index * m_blockFrames, false, false));
    if (voice.block)
        returnBuffer(voice.block, false);
    streamUnderrunCount.fetch_add(1, std::memory_order_relaxed);
    voice.block = nullptr;
    voice.sourcePlanes[0] = nullptr;
    return (m_flags & FILE_STALL_ON_MISSING) != 0;
}

void StreamedAudioFileRead::returnVoiceBuffer(SFZSourceState& voice)
{
    if (!voice.block)
        return;
    returnBuffer(voice.block, voice.directIO != 0);
    // The hold is gone with the block; a record used again must not drop it twice.
    voice.block = nullptr;
    voice.sourcePlanes[0] = nullptr;
}

void StreamedAudioFileRead::prefetchRange(uint64_t firstFrame, uint64_t lastFrame)
{
    if (m_blockCount == 0)
        return;
    const uint64_t first = std::min(m_blockCount - 1, firstFrame / m_blockFrames);
    const uint64_t last = std::min(m_blockCount - 1, lastFrame / m_blockFrames + 1);
    for (uint64_t i = first; i <= last; ++i)
        releaseHold(readBuffer(i * m_blockFrames, true, true));
}

} // namespace tessiv
