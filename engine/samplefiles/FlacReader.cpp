// FLAC through libFLAC's stream decoder over a VirtualFile. Decoded blocks are
// kept as libFLAC hands them out and copied to the caller as asked, so a read costs
// no buffer of our own and a seek costs one decoder seek.
#include "InternalReader.h"

#include <TVK/VirtualFile.h>

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace tessiv::QUDA {

// Decoder state of one open stream, reached by the libFLAC callbacks through the Private that owns
// it. It owns the decoder and the file, and destroyFlacState() frees both.
struct FlacState {
    AudioFileInstrument instrument;
    FLAC__StreamDecoder* decoder = nullptr;
    // Stays set once raised: reads and seeks then refuse at once. Only measureFrames() clears it,
    // while the stream is being opened.
    bool error = false;
    VirtualFile* file = nullptr;
    unsigned channels = 0;
    unsigned bitsPerSample = 0;
    // Starts as the STREAMINFO total and is replaced by the measured count when that total is zero
    // or larger than what the file holds.
    std::int64_t frames = 0;
    // The current decoded block.
    const FLAC__int32* const* buffers = nullptr;
    // Sample width from the block's own frame header; flacRead() scales by this and not by the
    // stream-wide bitsPerSample.
    unsigned blockBits = 0;
    unsigned blockSize = 0;
    // Frames of the block not yet delivered. While it is above zero, at + left equals blockSize;
    // zero makes nextBlock() decode again.
    unsigned left = 0;
    unsigned at = 0;
    // While the length is measured: frames are only counted, decoding errors expected.
    bool probing = false;
    std::int64_t probedEnd = -1;
};

namespace {

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The client pointer is the Private given to init_stream, so its flac member must be set before
// the decoder is initialised.
FlacState& stateOf(void* client) { return *static_cast<Private*>(client)->flac; }

FLAC__StreamDecoderReadStatus onRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    FlacState& s = stateOf(client);
    if (s.error) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = static_cast<size_t>(s.file->read(buffer, *bytes));
    // The end of a cut file: the decoder still delivers the whole frames it holds.
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus onSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    FlacState& s = stateOf(client);
    // The decoder is moving elsewhere, so what remains of the current block no longer follows on
    // from the read position.
    s.left = 0;
    if (!s.file->seek(static_cast<std::int64_t>(offset))) {
        s.error = true;
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus onTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    *offset = static_cast<FLAC__uint64>(stateOf(client).file->tell());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus onLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
{
    *length = static_cast<FLAC__uint64>(stateOf(client).file->getSize());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool onEof(const FLAC__StreamDecoder*, void* client)
{
    VirtualFile* f = stateOf(client).file;
    return f->tell() >= f->getSize();
}

FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* client)
{
    FlacState& s = stateOf(client);
    if (s.probing) {
        // Each frame overwrites the end left by the one before, so the last whole frame decides. A
        // frame starting at sample 8192 with 4096 samples gives 12288.
        if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
            s.probedEnd = static_cast<std::int64_t>(frame->header.number.sample_number + frame->header.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // A frame that changes the channel count would make us read past its buffers.
    if (frame->header.channels != s.channels) {
        logMessage(3, "FLAC frame with %u channels in a stream of %u", frame->header.channels, s.channels);
        s.error = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    s.buffers = buffer;
    s.blockBits = frame->header.bits_per_sample;
    s.blockSize = frame->header.blocksize;
    s.left = frame->header.blocksize;
    s.at = 0;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void readRiffBlock(FlacState& s, const FLAC__byte* data, unsigned length)
{
    // A RIFF chunk opens with a 4-byte id and a 4-byte little-endian size. Shorter blocks are
    // dropped here, which also keeps the unsigned length - 8 below from wrapping.
    if (length < 8)
        return;
    const std::uint32_t size = le32(data + 4);
    if (size > length - 8)
        return; // the chunk claims more than the block holds
    const std::uint8_t* body = data + 8;
    if (std::memcmp(data, "smpl", 4) == 0 && size >= 36) {
        s.instrument.loopCount = body[28];
        s.instrument.unityNote = static_cast<std::int8_t>(body[12]);
        if (s.instrument.loopCount != 0) {
            // The fixed part of the chunk takes 36 bytes and one loop record 24, hence 60. Start,
            // end and count sit 8, 12 and 20 bytes into the record, at 44, 48 and 56. Only the
            // first record is read.
            if (size >= 60) {
                AudioFileLoop& loop = s.instrument.loops[0];
                loop.start = le32(body + 44);
                loop.end = le32(body + 48);
                loop.count = le32(body + 56);
                // A refused loop is wiped together with the count, so the instrument never
                // announces a loop whose bounds were rejected.
                if (!limitLoop(loop, s.frames, true)) {
                    loop = AudioFileLoop{};
                    s.instrument.loopCount = 0;
                }
            } else {
                s.instrument.loopCount = 0;
            }
        }
    } else if (std::memcmp(data, "inst", 4) == 0 && size >= 7) {
        s.instrument.gain = static_cast<std::int8_t>(body[2]);
    }
}

void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    Private& p = *static_cast<Private*>(client);
    FlacState& s = *p.flac;
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const auto& info = metadata->data.stream_info;
        s.channels = info.channels;
        s.bitsPerSample = info.bits_per_sample;
        s.frames = static_cast<std::int64_t>(info.total_samples);
        p.header.channels = static_cast<std::int32_t>(info.channels);
        p.header.samplerate = static_cast<std::int32_t>(info.sample_rate);
        p.header.frames = s.frames;
        // Other widths, such as 12 or 20 bits, get format 0; flacRead() delivers nothing from
        // blocks of those widths either.
        p.header.format = info.bits_per_sample == 8    ? CODING_S8
                          : info.bits_per_sample == 16 ? CODING_16
                          : info.bits_per_sample == 24 ? CODING_24
                                                       : 0;
    } else if (metadata->type == FLAC__METADATA_TYPE_APPLICATION &&
               std::memcmp(metadata->data.application.id, "riff", 4) == 0 && metadata->data.application.data) {
        // The block's length includes the 4-byte application id.
        const unsigned length = metadata->length >= 4 ? metadata->length - 4 : 0;
        readRiffBlock(s, metadata->data.application.data, length);
    }
}

void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
{
    // Searching from the middle of a frame meets false syncs.
    if (stateOf(client).probing)
        return;
    logMessage(3, "%s", FLAC__StreamDecoderErrorStatusString[status]);
    stateOf(client).error = true;
}

// Decodes the next block when the current one is used up. False at the end or on
// failure.
bool nextBlock(FlacState& s)
{
    // One decoder step may yield metadata or nothing at all, so stepping goes on until onWrite()
    // has set left. The error flag is tested on every pass because the callbacks raise it during a
    // step.
    while (s.left == 0) {
        if (s.error)
            return false;
        if (!FLAC__stream_decoder_process_single(s.decoder))
            return false;
        const auto state = FLAC__stream_decoder_get_state(s.decoder);
        // The end state counts only while nothing is left: a block delivered in the same step must
        // still be handed out.
        if (s.left == 0 && (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED))
            return false;
    }
    return true;
}

// Shared by the 16-bit and float readers. Copies interleaved frames across as many blocks as the
// request spans, and answers fewer than asked when the stream ends or fails midway; what was
// copied before that still counts.
template <typename Sample>
std::int64_t flacRead(Private& p, Sample* buffer, std::int64_t frames)
{
    FlacState& s = *p.flac;
    if (s.error || !buffer || frames <= 0)
        return 0;
    const unsigned channels = s.channels;
    std::int64_t delivered = 0;
    while (delivered < frames) {
        if (!nextBlock(s))
            break;
        const unsigned bits = s.blockBits;
        if (bits != 8 && bits != 16 && bits != 24)
            break;
        // Limited by both the block and the request: with 600 frames left and 1000 wanted, this
        // pass copies 600 and the next one takes 400 from the following block.
        const unsigned n = static_cast<unsigned>(std::min<std::int64_t>(s.left, frames - delivered));
        Sample* out = buffer + delivered * channels;
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                const FLAC__int32 v = s.buffers[c][s.at + i];
                if constexpr (std::is_same_v<Sample, float>) {
                    // Dividing by the full negative range maps the lowest sample to exactly -1.0
                    // and keeps the highest just below 1.0: 16-bit -32768 gives -1.0, 32767 gives
                    // about 0.99997.
                    const double scale = bits == 8 ? 1.0 / 128.0 : bits == 16 ? 1.0 / 32768.0 : 1.0 / 8388608.0;
                    out[i * channels + c] = static_cast<float>(v * scale);
                } else {
                    // 8-bit samples are widened, so 127 becomes 32512; 24-bit samples lose their
                    // low byte, so 8388607 becomes 32767.
                    out[i * channels + c] =
                        static_cast<std::int16_t>(bits == 8 ? v * 256 : bits == 16 ? v : (v >> 8));
                }
            }
        }
        s.at += n;
        s.left -= n;
        delivered += n;
    }
    p.position += delivered;
    return delivered;
}

std::int64_t flacRead16(Private& p, std::int16_t* b, std::int64_t n) { return flacRead(p, b, n); }
std::int64_t flacReadFloat(Private& p, float* b, std::int64_t n) { return flacRead(p, b, n); }

bool flacSeek(Private& p, std::int64_t frame)
{
    FlacState& s = *p.flac;
    s.left = 0;
    if (s.error || frame < 0 || frame > p.header.frames)
        return false;
    // During a successful seek libFLAC already calls onWrite() with samples starting at the target
    // frame. Clearing left after this call would therefore skip them.
    if (!FLAC__stream_decoder_seek_absolute(s.decoder, static_cast<FLAC__uint64>(frame))) {
        // A failed seek leaves the decoder needing a flush before it can go on.
        FLAC__stream_decoder_flush(s.decoder);
        s.left = 0;
        return false;
    }
    p.position = frame;
    return true;
}

} // namespace

// Accepts null and a state whose decoder was never made. The decoder goes first because its
// callbacks use the file, which is deleted here as well.
void destroyFlacState(FlacState* s)
{
    if (!s)
        return;
    if (s->decoder) {
        FLAC__stream_decoder_finish(s->decoder);
        FLAC__stream_decoder_delete(s->decoder);
    }
    delete s->file;
    delete s;
}

namespace {

// Frees the state but not the Private, which stays with the caller. The pointer is cleared, so a
// second close answers false instead of freeing twice.
bool flacClose(Private& p)
{
    if (!p.flac)
        return false;
    destroyFlacState(p.flac);
    p.flac = nullptr;
    return true;
}

// Both buffers must have room for 128 bytes.
void flacNames(Private&, char* major, char* subtype)
{
    std::snprintf(major, 128, "FLAC");
    std::snprintf(subtype, 128, "IEEE");
}

void flacInstrument(Private& p, AudioFileInstrument& inst)
{
    if (p.flac)
        inst = p.flac->instrument;
}

// The end of the last whole frame in the file: the header's total is only a claim. The
// frames are decoded from a window before the end, widened until one is found; -1
// when the file holds none. Leaves the decoder at the first frame.
std::int64_t measureFrames(Private& p, std::uint64_t audioStart)
{
    FlacState& s = *p.flac;
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(s.file->getSize(), 0));
    // From here on onWrite() only records frame ends and onError() ignores errors, since decoding
    // is about to start at arbitrary byte offsets.
    s.probing = true;
    s.probedEnd = -1;
    for (std::uint64_t window = 65536;; window *= 4) {
        // For a file of 1000000 bytes with audio from 8000, the passes start at 934464, then
        // 737856, then 8000. Comparing by addition avoids an unsigned wrap when the file is
        // smaller than the window.
        const std::uint64_t from = size > audioStart + window ? size - window : audioStart;
        // The flush drops input the decoder had buffered from the old position and makes it look
        // for a frame start at the new one.
        if (!s.file->seek(static_cast<std::int64_t>(from)) || !FLAC__stream_decoder_flush(s.decoder))
            break;
        // onRead() aborts while the flag is set, so an earlier error would end this pass before it
        // read anything.
        s.error = false;
        while (FLAC__stream_decoder_process_single(s.decoder)) {
            const auto state = FLAC__stream_decoder_get_state(s.decoder);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
                break;
        }
        // Starting at audioStart means the whole audio part has been tried, so widening further
        // could find nothing more; this also bounds the loop.
        if (s.probedEnd >= 0 || from == audioStart)
            break;
    }
    // Normal delivery has to be back on before the first real read. Errors met while probing are
    // forgotten, so a set flag after this function means that the rewind failed, which
    // openFlacFile() checks.
    s.probing = false;
    s.error = false;
    s.left = 0;
    if (!s.file->seek(static_cast<std::int64_t>(audioStart)) || !FLAC__stream_decoder_flush(s.decoder))
        s.error = true;
    return s.probedEnd;
}

} // namespace

// Takes ownership of the file in every case: a refused open deletes it with the state and answers
// null after noting the reason, while a successful one leaves it to the returned reader.
Private* openFlacFile(VirtualFile* file)
{
    auto* p = new Private;
    p->flac = new FlacState;
    p->flac->file = file;
    p->flac->decoder = FLAC__stream_decoder_new();
    auto fail = [p]() -> Private* {
        flacClose(*p);
        delete p;
        return nullptr;
    };
    if (!p->flac->decoder) {
        noteRefusal("no FLAC decoder could be made");
        return fail();
    }
    // By default libFLAC reports only STREAMINFO; without this the APPLICATION blocks that carry
    // the instrument data would never reach onMetadata().
    FLAC__stream_decoder_set_metadata_respond_all(p->flac->decoder);
    if (FLAC__stream_decoder_init_stream(p->flac->decoder, onRead, onSeek, onTell, onLength, onEof, onWrite,
                                         onMetadata, onError, p) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        noteRefusal("its FLAC stream cannot be decoded");
        return fail();
    }
    // Runs onMetadata() for each block, which fills the header, the channel count and the
    // instrument. The result is judged by the channel count below: zero means no usable STREAMINFO
    // arrived.
    FLAC__stream_decoder_process_until_end_of_metadata(p->flac->decoder);
    p->header.data = nullptr;
    p->dataStart = 0;
    p->header.interleaved = 1;
    if (p->flac->channels == 0 || p->flac->channels > 2) {
        noteRefusal(p->flac->channels == 0 ? "its FLAC stream information cannot be read"
                                           : "its FLAC stream has more than two channels");
        return fail();
    }
    // Byte offset of the first audio frame. The decoder is asked because it reads ahead, so the
    // file's own position usually lies further on.
    FLAC__uint64 audioStart = 0;
    if (!FLAC__stream_decoder_get_decode_position(p->flac->decoder, &audioStart))
        audioStart = static_cast<FLAC__uint64>(file->tell());
    // Everything sized from the frame count (planes, stream blocks) must fit the file.
    const std::int64_t claimed = p->flac->frames;
    const std::int64_t present = measureFrames(*p, audioStart);
    if (present <= 0) {
        logMessage(3, "FLAC stream claims %lld frames but holds no whole frame; not read", static_cast<long long>(claimed));
        noteRefusal("its FLAC stream holds no whole frame");
        return fail();
    }
    if (p->flac->error) {
        logMessage(3, "FLAC stream cannot be rewound to its first frame; not read");
        noteRefusal("its FLAC stream cannot be rewound to its first frame");
        return fail();
    }
    // In STREAMINFO a total of zero means unknown, so the measured count is taken without a
    // warning. A claim of 100000 with 96256 present becomes 96256; a claim no larger than what is
    // present stands.
    if (claimed == 0 || present < claimed) {
        if (claimed != 0)
            logMessage(2, "FLAC stream claims %lld frames, the file holds %lld; reading what is there",
                       static_cast<long long>(claimed), static_cast<long long>(present));
        // Both copies change together: the header's is the limit flacSeek() checks and the one
        // callers see.
        p->flac->frames = present;
        p->header.frames = present;
    }
    // The entry points are installed only once every check has passed, so no refused stream ever
    // carries them.
    p->read16 = flacRead16;
    p->readFloat = flacReadFloat;
    p->seek = flacSeek;
    p->close = flacClose;
    p->names = flacNames;
    p->instrument = flacInstrument;
    return p;
}

} // namespace tessiv::QUDA
