// Open dispatch, raw PCM and RIFF/Wave64 for the internal reader.
//
// Every length in a file is checked before it is used: chunk bodies against their
// declared size and the bytes present, the data chunk against the file, and cue
// counts against the chunk that holds them. Reads deliver every coding the reader
// accepts, converted through SampleCoding, so a caller never gets silence for data
// that is there.
//
// Scrambled ("kcry") 16-bit and float data is descrambled as whole 32-bit words
// counted from the first sample byte. Streamed reads keep a running key and wind it
// to the word a read starts in, so reads of any size and seeks stay exact.
#include "InternalReader.h"

#include "SampleCoding.h"

#include <TVK/Container.h>
#include <TVK/Files.h>
#include <TVK/IFFTree.h>
#include <TVK/VirtualFile.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace tessiv::QUDA {

namespace {

// Shared by every reader in the process and set through entrySetLog. While it is null, logMessage
// returns before it formats anything.
LogCallback g_logCallback = nullptr;

// Converted reads go through a scratch buffer on the stack: no allocation per read.
constexpr std::size_t kScratchBytes = 16384;

// The little-endian readers build values byte by byte, so they work at any alignment and on any
// host byte order: 2C 01 gives 0x012C, or 300.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened before the shift: a top byte of 0x80 or more shifted by 24 as a plain
    // int would run into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

bool isWave64(const IFFTree& tree) { return tree.idWidth == 16; }

// The chunk's size as its header declares it, even past the end of the file.
std::uint64_t claimedSize(IFFTree& tree, const IFFTreeNode* node)
{
    // The size field follows the chunk id directly. If it cannot be fetched the claim counts as 0,
    // so callers see an empty chunk.
    const std::uint8_t* p = tree.getDataAt(node->offset + tree.idWidth, tree.sizeWidth);
    if (!p)
        return 0;
    std::uint64_t size = 0;
    if (isWave64(tree)) {
        size = le64(p);
        // Wave64 sizes include the chunk's own 24-byte header (16 id, 8 size), while RIFF sizes
        // count the body alone. A field of 124 gives 100, and one of 24 or less gives 0 instead of
        // wrapping round to a huge number.
        size = size > 24 ? size - 24 : 0;
    } else {
        size = le32(p);
    }
    tree.releaseChunkData(p);
    return size;
}

// The declared size limited to the body the tree found.
std::uint64_t declaredSize(IFFTree& tree, const IFFTreeNode* node) { return std::min(claimedSize(tree, node), node->size); }

// A copy of the chunk's declared body; false when it cannot be fetched.
bool fetchChunk(IFFTree& tree, const IFFTreeNode* node, std::vector<std::uint8_t>& body)
{
    body.clear();
    if (!node)
        return false;
    const std::uint64_t size = declaredSize(tree, node);
    const std::uint64_t header = tree.idWidth + tree.sizeWidth;
    const std::uint8_t* p = tree.getDataAt(node->offset + header, size);
    if (!p)
        return false;
    // The body is copied so that the tree's block can be released here. Callers then hold a plain
    // vector and owe the tree nothing, but the next fetch into the same vector replaces its
    // contents.
    body.assign(p, p + size);
    tree.releaseChunkData(p);
    return true;
}

// Container content and malloc'ed copies need different release calls, and ownedByContainer picks
// between them. Clearing the pointer makes a second call harmless, which matters because riffClose
// runs this and the destructor runs it again.
void freeOwnedData(Private& p)
{
    if (!p.ownedData)
        return;
    if (p.ownedByContainer)
        releaseContainerData(p.ownedData);
    else
        std::free(p.ownedData);
    p.ownedData = nullptr;
}

// ---- descrambling -------------------------------------------------------------

std::uint64_t scrambledWords(const Private& p)
{
    // Counts only whole words inside whole frames. Three mono 16-bit frames are 6 bytes, so one
    // word is scrambled and the last 2 bytes are stored plain.
    return static_cast<std::uint64_t>(p.header.frames) * static_cast<std::uint64_t>(p.bytesPerFrame) / 4;
}

void windKey(Private& p, std::uint64_t word)
{
    // The key can only be stepped forward, so a target behind it restarts from the initial state.
    // With the key at word 100, a read at word 40 resets it and takes 40 steps; a read that
    // continues where the last one ended takes none.
    if (word < p.keyWord) {
        p.runningKey = p.scrambleState;
        p.keyWord = 0;
    }
    // Only the key's progress is wanted here: transforming a throwaway word moves it on by exactly
    // one word.
    std::uint32_t dummy = 0;
    for (; p.keyWord < word; ++p.keyWord)
        transformPayloadWords(&p.runningKey, &dummy, 1);
}

std::uint64_t fetchPlain(Private& p, std::uint8_t* destination, std::uint64_t offset, std::uint64_t length);

// Descrambles bytes [offset, offset + length) of the data held in `bytes`.
void descrambleRange(Private& p, std::uint8_t* bytes, std::uint64_t offset, std::uint64_t length)
{
    // Walks the words that touch the range, cut ones singly and whole ones in a run. For offset 6
    // and length 8 (bytes 6 to 13), word 1 gives its last two bytes, word 2 lies wholly inside,
    // and word 3 gives its first two. Bytes past the last scrambled word are left as read.
    const std::uint64_t words = scrambledWords(p);
    std::uint64_t end = std::min(offset + length, words * 4);
    for (std::uint64_t w = offset / 4; w * 4 < end; ++w) {
        const std::uint64_t wordStart = w * 4;
        windKey(p, w);
        if (wordStart >= offset && wordStart + 4 <= offset + length) {
            // A run of whole words inside the buffer.
            const std::uint64_t run = std::min(words, (offset + length) / 4) - w;
            transformPayloadWords(&p.runningKey, bytes + (wordStart - offset), run);
            // The transform has moved runningKey over the whole run, so keyWord must follow by the
            // same amount, or the next windKey would start from a wrong position. The loop's own
            // increment supplies the last step of w.
            p.keyWord += run;
            w += run - 1;
            continue;
        }
        // A word cut by the buffer's edge: descramble it whole, keep our part.
        std::uint8_t word[4] = {};
        // The buffer holds just part of this word, so all four bytes are read again as stored.
        // This must be fetchPlain: fetchData would descramble them and call back into this
        // function.
        if (fetchPlain(p, word, wordStart, 4) != 4)
            return;
        transformPayloadWords(&p.runningKey, word, 1);
        ++p.keyWord;
        for (std::uint64_t b = 0; b < 4; ++b) {
            const std::uint64_t at = wordStart + b;
            if (at >= offset && at < offset + length)
                bytes[at - offset] = word[b];
        }
    }
}

// ---- byte access ----------------------------------------------------------------

// Bytes of the data as stored, from a byte offset inside it.
std::uint64_t fetchPlain(Private& p, std::uint8_t* destination, std::uint64_t offset, std::uint64_t length)
{
    // This test also protects the subtraction below, which would wrap for an offset past the end
    // of the data.
    if (offset >= p.dataBytes)
        return 0;
    length = std::min(length, p.dataBytes - offset);
    if (p.tree) {
        if (!p.tree->seek(p.dataStart + static_cast<std::int64_t>(offset), 0))
            return 0;
        // The element size is 1, so the result is a byte count like that of the pread branch.
        return p.tree->read(destination, 1, length);
    }
    if (p.fd >= 0) {
        std::uint64_t done = 0;
        while (done < length) {
            // pread may return less than asked, so the loop goes on from where it stopped. End of
            // file or an error ends it, and the bytes gathered so far are still reported.
            const ssize_t got = ::pread(p.fd, destination + done, length - done,
                                        static_cast<off_t>(p.dataStart + offset + done));
            if (got <= 0)
                break;
            done += static_cast<std::uint64_t>(got);
        }
        return done;
    }
    return 0;
}

// Bytes of the data as the caller sees them (descrambled).
std::uint64_t fetchData(Private& p, std::uint8_t* destination, std::uint64_t offset, std::uint64_t length)
{
    // Data held in memory was already descrambled when the file was opened, so it is copied as it
    // is. Only the streaming path below has to descramble, and only the bytes that really arrived.
    if (p.header.data) {
        if (offset >= p.dataBytes)
            return 0;
        length = std::min(length, p.dataBytes - offset);
        std::memcpy(destination, static_cast<const std::uint8_t*>(p.header.data) + offset, length);
        return length;
    }
    const std::uint64_t got = fetchPlain(p, destination, offset, length);
    if (p.scrambled && got)
        descrambleRange(p, destination, offset, got);
    return got;
}

// ---- frame reads shared by RIFF, Wave64 and raw ---------------------------------

template <typename Sample>
std::int64_t readFrames(Private& p, Sample* buffer, std::int64_t frames)
{
    // Returns whole frames and moves the position by the same number. A null buffer, a count of
    // zero or less, and a position at the end all give 0.
    if (!buffer || frames <= 0 || p.position >= p.header.frames)
        return 0;
    const std::int64_t n = std::min(frames, p.header.frames - p.position);
    const int width = sampleCodingWidth(p.coding);
    const int channels = p.header.channels;
    if (width <= 0 || channels <= 0)
        return 0;
    const std::uint64_t firstByte = static_cast<std::uint64_t>(p.position) * p.bytesPerFrame;
    const std::uint64_t samples = static_cast<std::uint64_t>(n) * channels;
    constexpr int kNative = std::is_same_v<Sample, float> ? CODING_FLOAT : CODING_16;

    std::uint64_t delivered = 0; // samples
    // Data already in the caller's sample type and in little-endian order goes straight into the
    // buffer. Everything else passes through the scratch block and a conversion.
    if (p.coding == kNative && !p.bigEndian) {
        delivered = fetchData(p, reinterpret_cast<std::uint8_t*>(buffer), firstByte, samples * width) / width;
    } else {
        alignas(8) std::uint8_t scratch[kScratchBytes];
        // Rounded down to whole samples: for 24-bit data 16384 / 3 gives 5461. A chunk may end in
        // the middle of a frame, which is harmless because frames are only counted after the loop.
        const std::uint64_t perChunk = kScratchBytes / width;
        while (delivered < samples) {
            const std::uint64_t want = std::min(perChunk, samples - delivered);
            const std::uint64_t got = fetchData(p, scratch, firstByte + delivered * width, want * width) / width;
            if constexpr (std::is_same_v<Sample, float>)
                convertSamplesToFloat(scratch, p.coding, p.bigEndian, buffer + delivered, got);
            else
                convertSamplesToShort(scratch, p.coding, p.bigEndian, buffer + delivered, got);
            delivered += got;
            // A short fetch means the source has no more to give. What has been converted so far
            // is still delivered.
            if (got < want)
                break;
        }
    }
    // An incomplete last frame is not counted. If 7 stereo samples arrive, 3 frames are reported
    // and the position moves by 3, so the next read fetches the cut frame again from its start.
    const std::int64_t framesDelivered = static_cast<std::int64_t>(delivered / channels);
    p.position += framesDelivered;
    return framesDelivered;
}

std::int64_t pcmRead16(Private& p, std::int16_t* b, std::int64_t n) { return readFrames(p, b, n); }
std::int64_t pcmReadFloat(Private& p, float* b, std::int64_t n) { return readFrames(p, b, n); }

bool pcmSeek(Private& p, std::int64_t frame)
{
    // The frame just past the last one is a valid target: a file of 100 frames accepts 0 to 100,
    // and a read at 100 returns 0.
    if (frame < 0 || frame > p.header.frames)
        return false;
    p.position = frame;
    return true;
}

// ---- raw -------------------------------------------------------------------------

bool rawClose(Private& p)
{
    if (p.fd < 0)
        return false;
    ::close(p.fd);
    // Marks the descriptor as gone so that the destructor does not close it a second time, when
    // the number may already belong to another file.
    p.fd = -1;
    return true;
}

void rawNames(Private&, char* major, char* subtype)
{
    // Both name buffers must hold at least 128 bytes, since that is the limit passed to snprintf
    // here and in riffNames.
    std::snprintf(major, 128, "RAW");
    std::snprintf(subtype, 128, "PCM");
}

// Raw data carries no instrument information. The caller's struct stays as it was passed in, and
// entryInstrument still returns true because a hook is set.
void rawInstrument(Private&, AudioFileInstrument&) {}

// ---- RIFF --------------------------------------------------------------------------

bool riffClose(Private& p)
{
    if (!p.tree)
        return false;
    // The tree goes before the owned bytes because it may have been built over them. Clearing tree
    // and header.data as well makes later reads return 0 and leaves the destructor nothing to free
    // twice.
    delete p.tree;
    p.tree = nullptr;
    p.header.data = nullptr;
    freeOwnedData(p);
    return true;
}

void riffNames(Private&, char* major, char* subtype)
{
    std::snprintf(major, 128, "Microsoft WAV");
    std::snprintf(subtype, 128, "PCM");
}

const IFFTreeNode* formNode(IFFTree& tree)
{
    // The form is the root's first child. Null covers both a missing root and a root without
    // children.
    return tree.root && !tree.root->children.empty() ? tree.root->children.front() : nullptr;
}

void riffInstrument(Private& p, AudioFileInstrument& inst)
{
    if (!p.tree)
        return;
    const IFFTreeNode* form = formNode(*p.tree);
    if (!form)
        return;
    std::vector<std::uint8_t> body;
    // The order matters: smpl sets the upper key and velocity limits to 127, and an inst chunk,
    // read afterwards, replaces them with its own ranges. A file with neither chunk leaves the
    // caller's values alone.
    if (fetchChunk(*p.tree, form->findChild("smpl"), body) && body.size() >= 36) {
        inst.loopCount = body[28];
        inst.unityNote = static_cast<std::int8_t>(body[12]);
        if (inst.loopCount != 0) {
            // The fixed part of smpl takes 36 bytes and one loop entry 24, so the first loop is
            // complete only from 60 bytes on. Its start, end and play count lie 8, 12 and 20 bytes
            // into the entry.
            if (body.size() >= 60) {
                AudioFileLoop& loop = inst.loops[0];
                loop.start = le32(&body[44]);
                loop.end = le32(&body[48]);
                loop.count = le32(&body[56]);
                // A loop whose start lies beyond its limited end is dropped entirely, because
                // limitLoop may already have changed the end by the time it says no.
                if (!limitLoop(loop, p.header.frames, true)) {
                    loop = AudioFileLoop{};
                    inst.loopCount = 0;
                }
            } else {
                inst.loopCount = 0; // claims a loop it does not hold
            }
        }
        inst.keyHigh = 127;
        inst.velocityHigh = 127;
    }
    if (fetchChunk(*p.tree, form->findChild("inst"), body) && body.size() >= 7) {
        inst.gain = static_cast<std::int8_t>(body[2]);
        inst.keyLow = body[3];
        inst.keyHigh = body[4];
        inst.velocityLow = body[5];
        inst.velocityHigh = body[6];
        inst.fineTune = static_cast<std::int8_t>(body[1]);
    }
}

const AudioFileMarker* riffMarkers(Private& p, std::uint32_t& count)
{
    // The array still belongs to the reader and is deleted with it, so the pointer must not be
    // used after entryClose.
    count = p.markerCount;
    return p.markerArray;
}

void readMarkers(Private& p, IFFTree& tree, const IFFTreeNode* form)
{
    std::vector<std::uint8_t> body;
    if (!fetchChunk(tree, form->findChild("cue "), body) || body.size() < 4)
        return;
    // A cue chunk is a 4-byte count followed by 24-byte entries. A 100-byte body that claims 10
    // cues holds (100 - 4) / 24 = 4, so 4 are taken and the reads below stay inside the body.
    const std::uint32_t count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(le32(body.data()), (body.size() - 4) / 24));
    p.header.sections = static_cast<std::int32_t>(count);
    if (count == 0)
        return;
    p.markerCount = count;
    p.markerArray = new AudioFileMarker[count];
    // All positions are read before the label loop, which reuses body for other chunks.
    for (std::uint32_t i = 0; i < count; ++i)
        p.markerArray[i].position = le32(&body[4 + 24 * i + 20]);

    const IFFTreeNode* adtl = form->findChild("LIST(adtl)");
    if (!adtl)
        return;
    for (const IFFTreeNode* child : adtl->children) {
        const bool ltxt = child->id == "ltxt";
        if (!ltxt && child->id != "labl")
            continue;
        if (!fetchChunk(tree, child, body) || body.size() < (ltxt ? 8u : 4u))
            continue;
        const std::uint32_t id = le32(body.data());
        // Labels and lengths find their marker by number: id 2 belongs to markerArray[1]. The cue
        // entries' own ids are not looked at, so ids outside 1 to count have no marker and are
        // passed over.
        if (id < 1 || id > count)
            continue;
        AudioFileMarker& marker = p.markerArray[id - 1];
        if (ltxt) {
            marker.length = le32(&body[4]);
        } else {
            // Text starts after the 4-byte id. It ends at a zero byte, at the end of the chunk or
            // after 127 characters, whichever comes first, which leaves room for the terminator.
            const std::size_t room = std::min<std::size_t>(body.size() - 4, 127);
            std::size_t n = 0;
            while (n < room && body[4 + n] != 0)
                ++n;
            std::memcpy(marker.label, &body[4], n);
            marker.label[n] = 0;
        }
    }
}

// The coding from the format chunk, or 0 when the reader does not take it.
int codingFromFormat(const std::vector<std::uint8_t>& fmt)
{
    if (fmt.size() < 16)
        return 0;
    const unsigned tag = le16(&fmt[0]);
    const unsigned bits = le16(&fmt[14]);
    auto pcm = [](unsigned width) {
        switch (width) {
        case 8:
            return int(CODING_U8);
        case 16:
            return int(CODING_16);
        case 24:
            return int(CODING_24);
        case 32:
            return int(CODING_32);
        default:
            return 0;
        }
    };
    if (tag == 1)
        return pcm(bits);
    if (tag == 3)
        return bits == 32 ? CODING_FLOAT : 0;
    // 0xFFFE is the extensible form, where the real tag is the first four bytes of a 16-byte GUID
    // at offset 24. Hence the minimum of 40 bytes, and the check that the other 12 bytes are the
    // standard tail before the tag is believed.
    if (tag != 0xFFFE || fmt.size() < 40)
        return 0;
    static const std::uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                               0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (std::memcmp(&fmt[28], kGuidTail, 12) != 0)
        return 0;
    const std::uint32_t sub = le32(&fmt[24]);
    // The valid bits are only checked against the container width and do not change the coding: 24
    // valid bits in a 32-bit container are read as CODING_32.
    const unsigned valid = le16(&fmt[18]);
    if (valid > bits)
        return 0;
    // The container width decides the layout; fewer valid bits only mean the low
    // ones are zero.
    if (sub == 1)
        return pcm(bits);
    if (sub == 3)
        return bits == 32 ? CODING_FLOAT : 0;
    return 0;
}

// Takes ownership of tree and ownedContent at once, before anything can fail. Each refusal deletes
// the Private, whose destructor releases both, so callers must free neither of them, not even
// after a null result.
Private* readRiffTree(const char* path, IFFTree* tree, IFFSourceMode sourceMode, std::uint8_t* ownedContent,
                      std::uint64_t contentLength)
{
    Private* p = new Private;
    p->tree = tree;
    if (ownedContent) {
        p->ownedData = ownedContent;
        p->ownedByContainer = true;
    }
    auto fail = [p]() -> Private* {
        delete p;
        return nullptr;
    };
    if (!tree->parse(sourceMode)) {
        noteRefusal(sourceMode == SourceNone ? "the open mode names no way to read it"
                                             : "its chunks cannot be read (damaged or cut short)");
        return fail();
    }
    const IFFTreeNode* form = formNode(*tree);
    if (!form) {
        logMessage(3, "Can't get root of IFFTree in %s", path ? path : "");
        noteRefusal("it has no RIFF form");
        return fail();
    }
    const IFFTreeNode* data = form->findChild("data");
    const IFFTreeNode* fmtNode = form->findChild("fmt ");
    if (!data || !fmtNode || fmtNode->size == 0) {
        noteRefusal(!fmtNode || fmtNode->size == 0 ? "it has no format (fmt) chunk" : "it has no data chunk");
        return fail();
    }
    std::vector<std::uint8_t> fmt;
    if (!fetchChunk(*tree, fmtNode, fmt)) {
        noteRefusal("its format (fmt) chunk cannot be read");
        return fail();
    }
    const int coding = codingFromFormat(fmt);
    if (coding == 0) {
        if (fmt.size() >= 16)
            noteRefusal("its sample coding (format tag 0x%X, %u bits) is not one the reader plays", le16(&fmt[0]),
                        le16(&fmt[14]));
        else
            noteRefusal("its format (fmt) chunk is too short");
        return fail();
    }
    const int channels = le16(&fmt[2]);
    // Without this check bytesPerFrame would be 0 and the division that yields the frame count
    // would divide by zero. The coding test above protects the other factor.
    if (channels == 0) {
        noteRefusal("its format chunk gives no channels");
        return fail();
    }

    p->coding = coding;
    p->header.channels = channels;
    p->header.samplerate = static_cast<std::int32_t>(le32(&fmt[4]));
    p->header.format = coding;
    p->bytesPerFrame = static_cast<std::int64_t>(channels) * sampleCodingWidth(coding);
    p->dataStart = static_cast<std::int64_t>(data->offset + tree->idWidth + tree->sizeWidth);
    // Bytes of the file from the start of the data on. A data chunk whose body would begin at or
    // past the end gives 0 instead of a wrapped difference.
    const std::uint64_t present =
        tree->dataSize > static_cast<std::uint64_t>(p->dataStart) ? tree->dataSize - p->dataStart : 0;
    p->dataBytes = std::min(declaredSize(*tree, data), present);
    // All ones is the length streaming writers leave when they never come back to
    // fill it in; any other claim beyond the file means bytes were lost.
    const std::uint64_t claimed = claimedSize(*tree, data);
    // The second exception is the all-ones value of a Wave64 size, from which claimedSize has
    // already taken 24. A file that claims 1000 bytes and holds 600 is marked cut short, and its
    // 600 bytes still play.
    p->header.cutShort = claimed > present && claimed != UINT32_MAX && claimed != UINT64_MAX - 24 ? 1 : 0;
    if (p->header.cutShort)
        logMessage(2, "%s: the data chunk claims %llu bytes, the file holds %llu; reading what is there",
                   path && *path ? path : "(stream)", static_cast<unsigned long long>(claimed),
                   static_cast<unsigned long long>(p->dataBytes));
    // Rounds down, so a trailing partial frame is never played: 10 bytes of 16-bit stereo make 2
    // frames and the last 2 bytes are ignored.
    p->header.frames = static_cast<std::int64_t>(p->dataBytes / p->bytesPerFrame);
    p->header.memorySize =
        static_cast<std::uint32_t>(sourceMode == SourceCallerMemory ? contentLength : tree->memoryFootprint);

    std::vector<std::uint8_t> kcry;
    const bool hasKcry = fetchChunk(*tree, form->findChild("kcry"), kcry);
    if (hasKcry && (coding == CODING_16 || coding == CODING_FLOAT)) {
        // A shorter key chunk is padded so that the 16-byte copy below cannot read past the
        // vector.
        kcry.resize(std::max<std::size_t>(kcry.size(), 16));
        std::memcpy(&p->scrambleState, kcry.data(), 16);
        initPayloadScrambler(&p->scrambleState);
        // Copied only after the initialisation, because windKey returns to scrambleState whenever
        // it rewinds and both must describe word 0.
        p->runningKey = p->scrambleState;
        p->scrambled = true;
    }

    if (sourceMode == SourceStdioFile || sourceMode == SourceVirtualFile) {
        // With no data pointer, fetchData goes to the source for each read and descrambles there
        // if needed.
        p->header.data = nullptr;
        p->header.interleaved = 0;
    } else {
        std::uint8_t* bytes = const_cast<std::uint8_t*>(tree->memory) + p->dataStart;
        if (p->scrambled) {
            if (sourceMode == SourceMappedFile) {
                // The mapping is read-only: descramble a private copy.
                auto* copy = static_cast<std::uint8_t*>(std::malloc(p->dataBytes ? p->dataBytes : 1));
                if (!copy)
                    return fail();
                std::memcpy(copy, bytes, p->dataBytes);
                // Freed later with std::free: mapped files come here without container content, so
                // ownedByContainer has not been set.
                p->ownedData = copy;
                bytes = copy;
                p->header.memorySize += static_cast<std::uint32_t>(p->dataBytes);
            }
            // Works on a copy of the key so that scrambleState keeps its starting value. The whole
            // payload is transformed once, in place, unless the mapped case has just switched
            // bytes to its own copy.
            PayloadScramblerState key = p->scrambleState;
            transformPayloadWords(&key, bytes, scrambledWords(*p));
            p->scrambled = false; // reads now see plain data
        }
        p->header.data = bytes;
        p->header.interleaved = channels > 1 ? 1 : 0;
    }
    readMarkers(*p, *tree, form);

    p->read16 = pcmRead16;
    p->readFloat = pcmReadFloat;
    p->seek = pcmSeek;
    p->close = riffClose;
    p->names = riffNames;
    p->instrument = riffInstrument;
    p->markers = riffMarkers;
    tree->seek(p->dataStart, 0);
    return p;
}

// Reads 12 bytes, and isWave64Header reads 16. Neither checks a length, so callers must have at
// least 16 bytes at hand, as openAudioFile makes sure.
bool isRiffForm(const std::uint8_t* h)
{
    return std::memcmp(h, "RIFF", 4) == 0 &&
           (std::memcmp(h + 8, "WAVE", 4) == 0 || std::memcmp(h + 8, "KWAV", 4) == 0 ||
            std::memcmp(h + 8, "CDXA", 4) == 0);
}

bool isWave64Header(const std::uint8_t* h)
{
    static const std::uint8_t kRest[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    return std::memcmp(h, "riff", 4) == 0 && std::memcmp(h + 4, kRest, 12) == 0;
}

void copyHeader(const Private& p, AudioFileInfo* info)
{
    // Only the AudioFileHeader part is overwritten; anything else in the caller's info keeps its
    // value. A null info is allowed.
    if (info)
        static_cast<AudioFileHeader&>(*info) = p.header;
}

} // namespace

Private::~Private()
{
    // The owned bytes go last: for container files the tree, or the stream given to the FLAC
    // reader, was built over them. The hooks in read16, close and the rest are not called here.
    delete[] markerArray;
    delete tree;
    destroyFlacState(flac);
    if (fd >= 0)
        ::close(fd);
    freeOwnedData(*this);
}

namespace {

pthread_key_t refusalKey()
{
    // The key is made once, on first use, and C++ makes that initialisation thread-safe. It has no
    // destructor because it only points at RefusalNote objects, which end with their own scope.
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, nullptr);
        return made;
    }();
    return key;
}

} // namespace

// Notes form a stack per thread: a new one receives the refusals until it is destroyed, then the
// one before it is current again. They must therefore be destroyed on the thread that made them,
// in reverse order.
RefusalNote::RefusalNote() : m_outer(pthread_getspecific(refusalKey()))
{
    pthread_setspecific(refusalKey(), this);
}

RefusalNote::~RefusalNote() { pthread_setspecific(refusalKey(), m_outer); }

bool refusalNoted()
{
    const auto* note = static_cast<const RefusalNote*>(pthread_getspecific(refusalKey()));
    return note && note->text()[0];
}

// Does nothing when the thread has no note. Otherwise the new text replaces the old, so the last
// reason given is the one that stays, cut to the size of the note.
void noteRefusal(const char* format, ...)
{
    auto* note = static_cast<RefusalNote*>(pthread_getspecific(refusalKey()));
    if (!note)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(note->m_text, sizeof note->m_text, format, args);
    va_end(args);
}

void logMessage(int level, const char* format, ...)
{
    if (!g_logCallback)
        return;
    // Longer messages are cut to 511 characters. The buffer lives on this stack, so a callback
    // that wants the text later has to copy it.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_logCallback(text, level);
}

// Loop ends are inclusive frame numbers. With 1000 frames an end of 1200 becomes 999, and so does
// an end of 0 when the flag is set; a start of 1000 then fails. The end may have been changed even
// when the result is false.
bool limitLoop(AudioFileLoop& loop, std::int64_t frames, bool endIsZeroMeansLast)
{
    if (frames <= 0)
        return false;
    const std::uint64_t last = static_cast<std::uint64_t>(frames - 1);
    if (endIsZeroMeansLast && loop.end == 0)
        loop.end = last;
    loop.end = std::min(loop.end, last);
    return loop.start <= loop.end;
}

// Reads eight hex digits that begin 14 characters before the end of the path. 0002102C splits into
// 00 (little-endian), 02 (channels), 10 (16 bits) and 2C (44100 Hz), which makes 4 bytes per
// frame.
bool parseRawFormatCode(const char* path, AudioFileInfo& info, std::int64_t& bytesPerFrame)
{
    const std::size_t length = path ? std::strlen(path) : 0;
    if (length <= 14)
        return false;
    char digits[9] = {};
    std::memcpy(digits, path + length - 14, 8);
    unsigned code = 0;
    // Unreadable digits count as code 0 and the function still returns true. That gives 0
    // channels, which openRawFile refuses.
    if (std::sscanf(digits, "%x", &code) != 1)
        code = 0;
    switch (code & 0xFF) {
    case 0x2C:
        info.samplerate = 44100;
        break;
    case 0x30:
        info.samplerate = 48000;
        break;
    case 0x58:
        info.samplerate = 88200;
        break;
    case 0x60:
        info.samplerate = 96000;
        break;
    case 0xC0:
        info.samplerate = 192000;
        break;
    default:
        break;
    }
    const int channels = static_cast<int>((code >> 16) & 0xFF);
    info.channels = channels;
    bytesPerFrame = 0;
    switch ((code >> 8) & 0xFF) {
    case 16:
        info.format = FORMAT_RAW | CODING_16;
        bytesPerFrame = channels * 2;
        break;
    case 24:
        info.format = FORMAT_RAW | CODING_24;
        bytesPerFrame = channels * 3;
        break;
    case 32:
        info.format = FORMAT_RAW | CODING_FLOAT;
        bytesPerFrame = channels * 4;
        break;
    default:
        break;
    }
    // Must follow the width switch, which assigns format as a whole and would wipe out a byte
    // order set earlier.
    switch (code >> 24) {
    case 0:
        info.format |= FORMAT_LITTLE_ENDIAN;
        break;
    case 1:
        info.format |= FORMAT_BIG_ENDIAN;
        break;
    default:
        break;
    }
    return true;
}

Private* openRawFile(const char* path, std::uint32_t mode, AudioFileInfo* info)
{
    // Raw files have no header, so info is an input here: its format and channel count must be
    // filled in before the call.
    if (!info)
        return nullptr;
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, "sample file", nullptr, &size);
    if (fd < 0)
        return nullptr;
    const int coding = info->format & FORMAT_SUBTYPE_MASK;
    const bool codingOk = coding == CODING_16 || coding == CODING_24 || coding == CODING_32 || coding == CODING_FLOAT;
    // A known coding and at least one channel keep bytesPerFrame above zero for the division
    // below.
    if (!codingOk || info->channels <= 0) {
        noteRefusal(!codingOk ? "its name gives no sample width the reader plays" : "its name gives no channels");
        ::close(fd);
        return nullptr;
    }
    auto* p = new Private;
    // From here on the descriptor belongs to the reader, and rawClose or the destructor closes it.
    p->fd = fd;
    p->coding = coding;
    p->bigEndian = (info->format & (FORMAT_LITTLE_ENDIAN | FORMAT_BIG_ENDIAN)) == FORMAT_BIG_ENDIAN;
    p->header = static_cast<const AudioFileHeader&>(*info);
    p->bytesPerFrame = static_cast<std::int64_t>(sampleCodingWidth(coding)) * info->channels;
    p->dataBytes = size;
    p->header.frames = static_cast<std::int64_t>(p->dataBytes / p->bytesPerFrame);
    p->header.data = nullptr;
    p->header.memorySize = 0;
    p->header.sections = 0;
    p->header.seekable = 0;
    p->header.interleaved = (mode & 0xFFFF0000u) == OPEN_STREAM ? 0 : (info->channels > 1 ? 1 : 0);
    p->read16 = pcmRead16;
    p->readFloat = pcmReadFloat;
    p->seek = pcmSeek;
    p->close = rawClose;
    p->names = rawNames;
    p->instrument = rawInstrument;
    return p;
}

Private* openRiffFromFile(const char* path, std::uint32_t mode)
{
    IFFSourceMode source = SourceNone;
    // The upper 16 bits of the mode choose how the file is held, and the lower ones are ignored
    // here. The check comes before a tree is created, so a refusal has nothing to clean up.
    switch (mode & 0xFFFF0000u) {
    case OPEN_IN_MEMORY:
        source = SourceFileInMemory;
        break;
    case OPEN_MAPPED:
        source = SourceMappedFile;
        break;
    case OPEN_STREAM:
        source = SourceStdioFile;
        break;
    default:
        noteRefusal("the open mode names no way to read it");
        return nullptr;
    }
    return readRiffTree(path, new IFFTree(vktstring(path)), source, nullptr, 0);
}

Private* openRiffFromMemory(const char* path, std::uint8_t* content, std::uint64_t length)
{
    return readRiffTree(path, new IFFTree(content, length), SourceCallerMemory, content, length);
}

Private* openRiffFromStream(VirtualFile* stream)
{
    return readRiffTree("", new IFFTree(stream, true), SourceVirtualFile, nullptr, 0);
}

// Raw files are recognised from info alone, before any byte is looked at; all others by their
// first 16 bytes, or by those of the unpacked content for a container. The caller owns the result
// and ends it with entryClose.
Private* openAudioFile(const char* path, AudioFileInfo* info, std::uint32_t mode)
{
    if ((mode & OPEN_NO_INTERNAL) || !path) {
        noteRefusal("the internal reader was not asked");
        return nullptr;
    }
    // On the streamer thread a FIFO would stall every stream and the library's
    // shutdown: refused before anything reads from it.
    std::string reason;
    std::FILE* file = openRegularStream(path, "sample file", &reason);
    if (!file) {
        // The reason is passed as an argument and not as the format, so a percent sign in it
        // cannot be taken for a conversion.
        noteRefusal("%s", reason.c_str());
        return nullptr;
    }
    if (info && (info->format & FORMAT_MAJOR_MASK) == FORMAT_RAW) {
        // This stream was only needed for the check; openRawFile opens the path again for its own
        // descriptor.
        std::fclose(file);
        Private* p = openRawFile(path, mode, info);
        if (p)
            copyHeader(*p, info);
        return p;
    }
    std::uint8_t head[16] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (got < sizeof head) {
        noteRefusal(readFailed ? "it cannot be read" : got == 0 ? "it is empty" : "it is too short for a header");
        return nullptr;
    }

    Private* p = nullptr;
    if (le32(head) == kVKTContainerMagic) {
        VKTContainerHeader container;
        std::uint8_t* content = readContainer(vktstring(path), container);
        if (!content) {
            noteRefusal("its container cannot be unpacked");
            return nullptr;
        }
        const std::uint64_t length = container.uncompressedSize;
        if (length < 16) {
            noteRefusal("its container holds too little for a header");
            releaseContainerData(content);
            return nullptr;
        }
        if (isRiffForm(content) || isWave64Header(content)) {
            // Ownership of content moves with this call, even if it fails, so this branch has no
            // release. The FLAC branch below has to release it after a failure.
            p = openRiffFromMemory(path, content, length);
        } else if (std::memcmp(content, "fLaC", 4) == 0) {
            p = openFlacFile(new VirtualRAMFile(content, length, vktstring(path)));
            if (p) {
                // The decoder's stream reads out of content for as long as the file is open, so
                // the reader keeps the block and its destructor frees it.
                p->ownedData = content;
                p->ownedByContainer = true;
            } else {
                releaseContainerData(content);
            }
        } else {
            noteRefusal("its container holds no WAV, Wave64 or FLAC file");
            releaseContainerData(content);
        }
    } else if (isRiffForm(head) || isWave64Header(head)) {
        p = openRiffFromFile(path, mode);
    } else if (std::memcmp(head, "fLaC", 4) == 0) {
        auto* vkt = new VKTFile(path);
        if (!vkt->isOpen()) {
            noteRefusal("it cannot be opened for reading");
            delete vkt;
            return nullptr;
        }
        p = openFlacFile(vkt);
    } else if (std::all_of(head, head + sizeof head, [](std::uint8_t b) { return b == 0; })) {
        noteRefusal("it begins with zeros where a header belongs");
    } else {
        noteRefusal("it is not a WAV, Wave64, FLAC or container file the internal reader knows");
    }
    // The general reason is used only if nothing more exact was noted on the way, since a second
    // note would overwrite the first.
    if (p)
        copyHeader(*p, info);
    else if (!refusalNoted())
        noteRefusal("its header cannot be read");
    return p;
}

namespace {

int entryClose(Private* p)
{
    if (!p)
        return 0;
    // The result is 1 only if the format's close hook found something to close. The object is
    // deleted in either case, so the pointer is dead after this call.
    const int result = p->close ? (p->close(*p) ? 1 : 0) : 0;
    delete p;
    return result;
}
bool entrySeek(Private* p, std::int64_t frame) { return p && p->seek && p->seek(*p, frame); }
std::int64_t entryRead16(Private* p, std::int16_t* b, std::int64_t n) { return p && p->read16 ? p->read16(*p, b, n) : 0; }
// Reads into 32-bit integers and doubles are not offered: these two entries give 0 frames for any
// file and exist to fill their places in the table.
std::int64_t entryRead32(Private*, std::int32_t*, std::int64_t) { return 0; }
std::int64_t entryReadFloat(Private* p, float* b, std::int64_t n) { return p && p->readFloat ? p->readFloat(*p, b, n) : 0; }
std::int64_t entryReadDouble(Private*, double*, std::int64_t) { return 0; }
void entryNames(Private* p, char* major, char* subtype)
{
    if (p && p->names)
        p->names(*p, major, subtype);
}
bool entryInstrument(Private* p, AudioFileInstrument& inst)
{
    if (!p || !p->instrument) {
        // Without a reader or hook the caller gets default values and not whatever the struct held
        // before.
        inst = AudioFileInstrument{};
        return false;
    }
    p->instrument(*p, inst);
    return true;
}
void entrySetLog(LogCallback callback) { g_logCallback = callback; }
const AudioFileMarker* entryMarkers(Private* p, std::uint32_t& count)
{
    // Set first, so that a null reader or one without markers gives a count of 0 along with the
    // null pointer.
    count = 0;
    return p && p->markers ? p->markers(*p, count) : nullptr;
}

} // namespace

const InternalReaderEntries& internalReaderEntries()
{
    // The initialisers are matched by position, so their order must follow the fields of
    // InternalReaderEntries. The table is built once, and the returned reference stays good for
    // the life of the program.
    static const InternalReaderEntries entries{openAudioFile,  entryClose,      entrySeek,       entryRead16,
                                               entryRead32,    entryReadFloat,  entryReadDouble, entryNames,
                                               entryInstrument, entrySetLog,    entryMarkers};
    return entries;
}

} // namespace tessiv::QUDA
