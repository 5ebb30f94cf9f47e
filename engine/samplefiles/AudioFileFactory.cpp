// Open picks the reader (raw handle, libsndfile, internal reader), internalize
// loads planes, and the handle's frame operations dispatch by kind.
//
// Seeks answer in libsndfile's form for every kind (new frame, or -1), so the
// streamed reader has one result to test.
#include "AudioFileFactory.h"

#include "InternalReader.h"
#include "SampleCoding.h"
#include "Sndfile.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <string>

namespace tessiv::QUDA {

namespace {

// No coding the readers know packs more frames into one byte of file: FLAC's
// constant frames hold at most about 6,500, an Ogg packet of one byte at most 4,096.
constexpr std::uint64_t kMostFramesPerByte = 8192;

// The reader table; filled once by init.
InternalReaderEntries g_entries{};
// The native field of a raw handle without a reader; never dereferenced.
char g_rawPlaceholder;

// The native field is untyped, so each cast holds only for its own kind; callers test kind before
// they use the result.
SNDFILE* sndfileOf(const AudioFileHandle* h) { return static_cast<SNDFILE*>(h->native); }
Private* recordOf(const AudioFileHandle* h) { return static_cast<Private*>(h->native); }

// The destination must be 128 bytes, as formatName and subtypeName are. A longer text is cut to
// 127 characters and still ends in NUL.
void copyName(char* destination, const char* text)
{
    std::snprintf(destination, 128, "%s", text);
}

// Ends the reader but leaves kind and native as they were, so the caller must clear native or
// delete the handle straight after; a second call would close the same reader twice. A raw handle
// has nothing to release.
void releaseByKind(AudioFileHandle* h)
{
    if (h->kind == KIND_INTERNAL) {
        if (g_entries.close)
            g_entries.close(recordOf(h));
    } else if (h->kind == KIND_SNDFILE) {
        if (h->native)
            Sndfile::instance()->sf_close(sndfileOf(h));
    }
}

// Major formats in libsndfile's numbering, compared after FORMAT_MAJOR_MASK has removed the
// subtype and byte order bits.
constexpr std::int32_t kFormatFlac = 0x170000;
constexpr std::int32_t kFormatAiff = 0x020000;

// Most significant byte first: 00 00 01 02 gives 258. The casts come before the shifts so that a
// first byte of 0x80 or more does not shift into the sign of an int.
std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The frame count of an AIFF's COMM chunk; -1 when there is none.
std::int64_t aiffClaimedFrames(const vktstring& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    // Stays -1 through every early exit below, so a damaged or foreign file reads as one without a
    // claim.
    std::int64_t claimed = -1;
    unsigned char head[12];
    // The twelve bytes are "FORM", a size and the form type. The type is not compared, so
    // compressed AIFF variants are walked as well.
    if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "FORM", 4) == 0) {
        // Each chunk starts with a four-byte name and a four-byte size. The limit of 64 chunks
        // bounds the walk through a damaged file.
        for (int chunk = 0; chunk < 64 && std::fread(head, 1, 8, f) == 8; ++chunk) {
            const std::uint32_t size = be32(head + 4);
            if (std::memcmp(head, "COMM", 4) == 0) {
                // COMM starts with a two-byte channel count and the four-byte frame count follows
                // it, hence the offset of 2 below.
                unsigned char comm[6];
                if (size >= 6 && std::fread(comm, 1, 6, f) == 6)
                    claimed = be32(comm + 2);
                break;
            }
            // Chunks are padded to an even length: one of 5 bytes is skipped as 6. Without the odd
            // byte the next name would be read one byte off.
            if (std::fseek(f, long(size) + long(size & 1), SEEK_CUR) != 0)
                break;
        }
    }
    std::fclose(f);
    return claimed;
}

// libsndfile gives the header's frame count as it stands. Whatever is sized from it
// (planes, stream blocks) must fit the file: a PCM claim is held to the bytes there
// are, a FLAC claim to the frames the internal reader finds. False: the file is to be
// refused (the reason is logged).
bool boundSndfileFrames(const vktstring& path, AudioFileInfo& info, bool internalAvailable)
{
    // Nothing can be sized from such a header, and the division further down needs a channel count
    // above zero.
    if (info.frames <= 0 || info.channels <= 0)
        return true;
    const int coding = info.format & FORMAT_SUBTYPE_MASK;
    const int width = coding == CODING_DOUBLE ? 8 : sampleCodingWidth(coding);
    if ((info.format & FORMAT_MAJOR_MASK) == kFormatFlac) {
        if (!internalAvailable)
            return true;
        // The probe fills a description of its own; passing the caller's would overwrite what
        // libsndfile has already put there.
        AudioFileInfo measured;
        Private* probe = g_entries.open(path.c_str(), &measured, OPEN_STREAM);
        // The internal reader takes up to two channels; for those its refusal (a
        // stream without a whole frame) holds here too.
        if (!probe)
            return info.channels > 2;
        g_entries.close(probe);
        // The claim is only ever lowered. A header of 1,000,000 frames with 600,000 found becomes
        // 600,000; a measured 0 leaves the claim alone.
        if (measured.frames > 0 && measured.frames < info.frames)
            info.frames = measured.frames;
        return true;
    }
    // A coding without a fixed sample width gives no byte limit here. Its claim is left to the
    // frames-per-byte check at the end of open.
    if (width <= 0)
        return true;
    // libsndfile holds an AIFF to its sound data without a word.
    if ((info.format & FORMAT_MAJOR_MASK) == kFormatAiff) {
        // Serves the warning alone, as info.frames already holds the shorter count. The -1 of a
        // file without COMM can never exceed it.
        const std::int64_t claimed = aiffClaimedFrames(path);
        if (claimed > info.frames)
            logWarning("QUDA::Factory::open() ", path, " claims ", claimed, " frames, the file holds ", info.frames,
                       "; reading what is there");
    }
    // The whole file is counted, header included, so the limit is slightly generous: 1,000 bytes
    // of 16-bit stereo allow 1000 / (2 * 2) = 250 frames.
    const std::uint64_t most = getFileSize(path) / (static_cast<std::uint64_t>(info.channels) * width);
    if (static_cast<std::uint64_t>(info.frames) > most) {
        logWarning("QUDA::Factory::open() ", path, " claims ", info.frames, " frames, the file holds at most ", most,
                   "; reading what is there");
        info.frames = static_cast<std::int64_t>(most);
    }
    return true;
}

// Float data beyond any recording's range would reach the output as it stands: such
// a file is refused whole, with the first sample that shows it.
bool plausibleFloatPlanes(AudioFileHandle* h, void* const* planes, int channels, std::int64_t frames)
{
    // A negative length becomes an empty scan, which passes.
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(frames, 0));
    for (int c = 0; c < channels; ++c) {
        // An index below count is a refused sample; any other answer means that the plane passed.
        const std::size_t at = firstImplausibleSample(planes[c], count);
        if (at < count) {
            float value;
            // The planes are untyped memory, so the sample is copied out by bytes rather than
            // through a float pointer.
            std::memcpy(&value, static_cast<const char*>(planes[c]) + at * sizeof value, sizeof value);
            logError("QUDA::Factory::internalize() ", h->path, " refused: sample ", value, " at frame ", at,
                     " of channel ", c + 1, " is beyond any recording (more than ", kMostPlausibleSample,
                     " or not a number)");
            // internalize returns 0 for every failure; this flag lets the caller tell refused
            // values from a file that could not be read.
            h->implausible = true;
            return false;
        }
    }
    return true;
}

// All planes lie in the single block at planeStorage[0], so one free ends them all. When
// internalize pointed the planes at the reader's own memory there is no storage here, and the
// pointers are merely cleared. Calling it twice does no harm.
void freePlanes(AudioFileHandle* h)
{
    if (h->planeStorage) {
        std::free(h->planeStorage[0]);
        delete[] h->planeStorage;
        h->planeStorage = nullptr;
    }
    for (void*& plane : h->planes)
        plane = nullptr;
}

} // namespace

Factory::~Factory()
{
    // The binding lives and dies with the factory.
    Sndfile::instance();
    Sndfile::destroy();
}

bool Factory::init(const char* sndfilePath)
{
    // open and releaseByKind work from this copy of the table, so init has to run before the first
    // open.
    g_entries = internalReaderEntries();
    g_entries.setLogCallback(&Factory::logSink);
    m_internalAvailable = true;
    Sndfile* binding = Sndfile::instance();
    // A library that cannot be attached does not fail init, because the internal reader already
    // counts as available; open then skips its libsndfile branch.
    m_sndfileAttached = binding && binding->attachLibrary(sndfilePath);
    return m_internalAvailable || m_sndfileAttached;
}

// Receives the internal reader's messages. Levels 0, 2 and 3 are passed on as information, warning
// and error; any other level is dropped.
void Factory::logSink(const char* text, int level)
{
    switch (level) {
    case 0:
        logInfo("QUDA:", text);
        break;
    case 2:
        logWarning("QUDA:", text);
        break;
    case 3:
        logError("QUDA:", text);
        break;
    default:
        break;
    }
}

// The masks remove the byte order bits, so 0x10010002 gives "WAV" and "PCM 16". Both destinations
// need 128 bytes. An unknown major format leaves both untouched, whereas an unknown subtype
// returns false with the major name already written.
bool Factory::formatNames(std::int32_t format, char* majorName, char* subtypeName)
{
    struct Name {
        std::int32_t code;
        const char* name;
    };
    static const Name kMajors[] = {
        {0x010000, "WAV"},  {0x020000, "AIFF"}, {0x030000, "AU"},    {0x040000, "RAW"},  {0x050000, "PAF"},
        {0x060000, "SVX"},  {0x070000, "NIST"}, {0x080000, "VOC"},   {0x0A0000, "IRCAM"}, {0x0B0000, "W64"},
        {0x0C0000, "MAT4"}, {0x0D0000, "MAT5"}, {0x0E0000, "PVF"},   {0x0F0000, "XI"},   {0x100000, "HTK"},
        {0x110000, "SDS"},  {0x120000, "AVR"},  {0x130000, "WAVEX"}, {0x160000, "SD2"},  {0x170000, "FLAC"},
        {0x180000, "CAF"},  {0x200000, "OGG"},
    };
    static const Name kSubtypes[] = {
        {0x01, "PCM S8"},    {0x02, "PCM 16"},    {0x03, "PCM 24"},   {0x04, "PCM 32"},   {0x05, "PCM U8"},
        {0x06, "FLOAT"},     {0x07, "DOUBLE"},    {0x10, "ULAW"},     {0x11, "ALAW"},     {0x12, "IMA ADPCM"},
        {0x13, "MS ADPCM"},  {0x20, "GSM610"},    {0x21, "VOX APDCM"}, {0x30, "G721 32"}, {0x31, "G723 24"},
        {0x32, "G723 40"},   {0x40, "DWVW 12"},   {0x41, "DWVW 16"},  {0x42, "DWVW 24"},  {0x43, "DWVW N"},
        {0x50, "DPCM 8"},    {0x51, "DPCM 16"},   {0x60, "VORBIS"},
    };
    const Name* major = nullptr;
    for (const Name& n : kMajors)
        if (n.code == (format & FORMAT_MAJOR_MASK))
            major = &n;
    if (!major)
        return false;
    copyName(majorName, major->name);
    for (const Name& n : kSubtypes)
        if (n.code == (format & FORMAT_SUBTYPE_MASK)) {
            copyName(subtypeName, n.name);
            return true;
        }
    return false;
}

// Needs info.format and info.frames in their final state, since loops are limited against the
// frame count. That is why open calls it after boundSndfileFrames.
void Factory::copySndfileInstrument(void* file, AudioFileInfo& info)
{
    Sndfile* sf = Sndfile::instance();
    SF_INSTRUMENT inst;
    std::memset(&inst, 0, sizeof inst);
    // A result of 0 means the file carries no instrument, and the caller's instrument stays as it
    // was.
    if (sf->sf_command(static_cast<SNDFILE*>(file), SFC_GET_INSTRUMENT, &inst, sizeof inst) == 0)
        return;
    AudioFileInstrument& out = info.instrument;
    // For WAV the gain is not taken over and keeps the value it had in info.
    if ((info.format & FORMAT_MAJOR_MASK) != FORMAT_WAV)
        out.gain = inst.gain;
    out.unityNote = static_cast<std::int8_t>(inst.basenote);
    out.fineTune = static_cast<std::int8_t>(inst.detune);
    out.keyLow = static_cast<std::uint8_t>(inst.key_lo);
    out.keyHigh = static_cast<std::uint8_t>(inst.key_hi);
    out.velocityLow = static_cast<std::uint8_t>(inst.velocity_lo);
    out.velocityHigh = static_cast<std::uint8_t>(inst.velocity_hi);
    out.loopCount = static_cast<std::uint8_t>(inst.loop_count);
    // At most eight loops fit into the record, and a negative count is treated as none.
    const int reported = std::clamp(inst.loop_count, 0, 8);
    // Counts the accepted loops and is also the next free slot, so the stored loops stay
    // contiguous when one in the middle is refused.
    int kept = 0;
    for (int i = 0; i < reported; ++i) {
        AudioFileLoop loop;
        loop.start = inst.loops[i].start;
        // libsndfile's end is one past the last frame; 0 (no end) means the last frame.
        loop.end = inst.loops[i].end ? inst.loops[i].end - 1u : 0;
        loop.count = inst.loops[i].count;
        switch (inst.loops[i].mode) {
        case SF_LOOP_NONE:
            loop.mode = 0;
            break;
        case SF_LOOP_FORWARD:
            loop.mode = 1;
            break;
        case SF_LOOP_BACKWARD:
            loop.mode = 2;
            break;
        case SF_LOOP_ALTERNATING:
            loop.mode = 3;
            break;
        default:
            // An unknown mode takes the one already in the slot, which is 0 in a freshly made
            // info.
            loop.mode = out.loops[kept].mode;
            break;
        }
        if (limitLoop(loop, info.frames, inst.loops[i].end == 0))
            out.loops[kept++] = loop;
    }
    // Only refused loops are subtracted from the reported count: three reported with one refused
    // gives a loopCount of 2.
    const int dropped = reported - kept;
    out.loopCount = static_cast<std::uint8_t>(std::max(0, int(out.loopCount) - dropped));
    // Slots past the last kept loop may still hold loops from an earlier use of the same info.
    for (int i = kept; i < reported; ++i)
        out.loops[i] = AudioFileLoop{};
}

// Tries the readers in turn, and the first that accepts the file fills info. On failure the result
// is null, but info may already have been partly written, so its contents count only with a handle
// in hand.
AudioFileHandle* Factory::open(const char* pathText, AudioFileInfo& info, std::uint32_t mode)
{
    const vktstring path(pathText ? pathText : "");
    // The flag makes a missing file a logged failure of its own before the path is examined any
    // further.
    if ((mode & OPEN_CHECK_EXISTS) && !fileExists(path)) {
        logError("QUDA::Factory::open() file not found:", path);
        return nullptr;
    }
    // libsndfile and the readers open the path themselves: a FIFO or a device is
    // refused here before any of them could block on it.
    const int checked = openRegularFile(path, "sample file");
    if (checked < 0)
        return nullptr;
    ::close(checked);
    const vktstring extension = getFileExtension(path);
    auto* handle = new (std::nothrow) AudioFileHandle;
    if (!handle)
        return nullptr;
    handle->path = path;

    if (extension == "audio") {
        std::int64_t bytesPerFrame = 0;
        // The name is the only description a raw file has. The parsed values are needed even when
        // a reader follows, because libsndfile cannot open headerless data unless format, rate and
        // channels are set beforehand.
        if (!parseRawFormatCode(path.c_str(), info, bytesPerFrame)) {
            logError("QUDA::Factory::open() ", path, " refused: a raw file's name ends in its format code");
            delete handle;
            return nullptr;
        }
        copyName(info.formatName, "RAW");
        copyName(info.subtypeName, "PCM");
        if (mode & OPEN_RAW_NO_READER) {
            // Also guards the division that yields the frame count.
            if (bytesPerFrame <= 0) {
                logError("QUDA::Factory::open() raw file without a sample width or channels:", path);
                delete handle;
                return nullptr;
            }
            handle->kind = KIND_RAW;
            // Gives native a non-null value as in every other open handle. Frame reads on this
            // kind return 0, so the caller has to read the file's bytes itself.
            handle->native = &g_rawPlaceholder;
            // A trailing part of a frame is dropped: 1,002 bytes at 4 bytes a frame give 250
            // frames.
            info.frames = static_cast<std::int64_t>(getFileSize(path) / static_cast<std::uint64_t>(bytesPerFrame));
            if (info.channels > kMaxAudioFileChannels) {
                logError("QUDA::Factory::open() more than 16 channels in:", path);
                delete handle;
                return nullptr;
            }
            return handle;
        }
    }

    // Collects the reasons of both readers and is logged only if neither opens the file, so a
    // refusal by libsndfile alone stays quiet when the internal reader succeeds.
    std::string failure;
    Sndfile* sf = Sndfile::instance();
    // Mapped opens and the extensions wav, kwav and vktdat go straight to the internal reader.
    if (m_sndfileAttached && !(mode & OPEN_MAPPED) && extension != "wav" && extension != "kwav" &&
        extension != "vktdat") {
        SNDFILE* file = sf->sf_open(path.c_str(), SFM_READ, reinterpret_cast<SF_INFO*>(&info));
        if (file) {
            handle->kind = KIND_SNDFILE;
            handle->native = file;
            // Masking the lowest bit catches float (6) and double (7) in one test. All other
            // codings are set to arrive as floats between -1 and 1.
            if ((info.format & 0xFFFE) != 6)
                sf->sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
            // Must precede the instrument and everything else sized from the length, as it may
            // lower info.frames.
            if (boundSndfileFrames(path, info, m_internalAvailable)) {
                copySndfileInstrument(file, info);
            } else {
                sf->sf_close(file);
                // The handle has to look unopened again; otherwise the internal reader would not
                // be tried and native would point at a closed file.
                handle->kind = 0;
                handle->native = nullptr;
                failure = "QUDA::Factory::open() " + path + " refused: its claimed length is not there\n";
            }
        } else {
            char text[1024] = {};
            // No handle came out of the failed open, so the error and the log are asked for with a
            // null one, which libsndfile answers for the most recent open.
            sf->sf_error_str(nullptr, text, sizeof text);
            failure = "::OpenHeader() QUDA::Factory::instance().open_read *" + path +
                      "* failed with sndfileerror : (" + text + ")\n";
            // The zeroed buffer and the size reduced by one keep the log NUL-terminated.
            char log[1024] = {};
            if (sf->sf_command(nullptr, SFC_GET_LOG_INFO, log, sizeof log - 1) != 0)
                failure += "trying to extract some juice out of it from parsing log:\n" + std::string(log) + "\n" +
                           std::string(79, '-') + "\n";
        }
    }

    if (!handle->native && m_internalAvailable) {
        RefusalNote refusal;
        Private* record = g_entries.open(path.c_str(), &info, mode);
        if (record) {
            handle->kind = KIND_INTERNAL;
            handle->native = record;
            g_entries.formatNames(record, info.formatName, info.subtypeName);
            g_entries.instrumentData(record, info.instrument);
            std::uint32_t count = 0;
            const AudioFileMarker* markers = g_entries.markers(record, count);
            // Markers are appended, so an info used for an earlier open keeps that file's markers
            // in front of these.
            if (markers)
                info.markers.insert(info.markers.end(), markers, markers + count);
            failure.clear();
        } else {
            char text[128];
            std::snprintf(text, sizeof text, "QUDA does not support this file in mode:0x%X", mode);
            const char* cause = refusal.text();
            failure += text + (": " + path) + " (" + (*cause ? cause : "not a file it reads") + ")\n";
        }
    }

    if (!handle->native) {
        logError(failure);
        delete handle;
        return nullptr;
    }
    // Any reader gives the length its header claims (an Ogg's last granule, say);
    // nothing may be sized from a claim no file of this size can hold.
    if (info.frames < 0 || static_cast<std::uint64_t>(info.frames) / kMostFramesPerByte > getFileSize(path)) {
        // The claim is divided instead of the file size multiplied, so nothing can overflow. A
        // file of 100 bytes may claim up to 827,391 frames; 827,392 / 8192 is 101 and is refused.
        logError("QUDA::Factory::open() ", path, " refused: it claims ", info.frames, " frames, more than ",
                 getFileSize(path), " bytes can hold");
        // Deleting the handle does not end its reader, so the reader is released first here and in
        // the channel check below.
        releaseByKind(handle);
        delete handle;
        return nullptr;
    }
    // Planes and loading hold at most 16 channels.
    if (info.channels > kMaxAudioFileChannels) {
        logError("QUDA::Factory::open() more than 16 channels (", info.channels, ") in:", path);
        releaseByKind(handle);
        delete handle;
        return nullptr;
    }
    return handle;
}

// Gives up the file but keeps the handle and its planes. With native cleared, later frame reads
// return 0; the handle itself must still be ended through close.
bool Factory::releaseReader(AudioFileHandle* h)
{
    if (!h || (h->kind != KIND_SNDFILE && h->kind != KIND_INTERNAL && h->kind != KIND_RAW))
        return false;
    releaseByKind(h);
    h->native = nullptr;
    return true;
}

// The handle is gone after this call whatever it returns; false for a non-null handle only says
// that its kind was unknown.
bool Factory::close(AudioFileHandle* h)
{
    if (!h)
        return false;
    const bool known = h->kind == KIND_SNDFILE || h->kind == KIND_INTERNAL || h->kind == KIND_RAW;
    if (known)
        releaseByKind(h);
    freePlanes(h);
    delete h;
    return known;
}

// Any size other than 2 is read as float, so sampleBytes must have been checked as 2 or 4
// beforehand.
std::int64_t Factory::readChunk(AudioFileHandle* h, void* buffer, std::int64_t frames, int sampleBytes)
{
    return sampleBytes == 2 ? h->readShortFrames(static_cast<std::int16_t*>(buffer), frames)
                            : h->readFloatFrames(static_cast<float*>(buffer), frames);
}

// Returns the bytes held, or 0 on failure. The reader is released once its samples are in planes,
// and also on failure, except that a wrong sampleBytes returns with it still open. Where the
// planes point into the reader's memory it stays open until close.
std::uint64_t Factory::internalize(AudioFileHandle* h, AudioFileInfo& info, int sampleBytes, bool reverse)
{
    if (!h)
        return 0;
    const int coding = info.format & FORMAT_SUBTYPE_MASK;
    if (!info.data) {
        if (sampleBytes != 2 && sampleBytes != 4) {
            logError("internalize wrong internal size case1");
            return 0;
        }
        // Float files read as 16-bit need scaling: without it, samples between -1 and 1 would
        // round to -1, 0 or 1.
        if (sampleBytes == 2 && (info.format & 0xFFFE) == 6 && h->kind == KIND_SNDFILE)
            Sndfile::instance()->sf_command(sndfileOf(h), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    } else {
        if (sampleBytes != 2 && sampleBytes != 4) {
            logError("internalize wrong internal size case2");
            return 0;
        }
        // True when the stored samples already have exactly the requested form and need no
        // conversion.
        const bool wanted = (sampleBytes == 2 && coding == CODING_16) || (sampleBytes == 4 && coding == CODING_FLOAT);
        if (!reverse && !info.interleaved && wanted) {
            if (sampleBytes == 4 && !plausibleFloatPlanes(h, &info.data, 1, info.frames)) {
                releaseReader(h);
                return 0;
            }
            // No copy is made: the plane is the reader's memory, so releasing the reader now would
            // leave it dangling. The second entry repeats the first, so that mono data can be read
            // as two channels. Reversal is excluded above because it would rewrite the reader's
            // data.
            h->planes[0] = info.data;
            h->planes[1] = info.data;
            return info.memorySize;
        }
    }

    const int channels = info.channels;
    const std::int64_t frames = info.frames;
    // The handle has room for 16 plane pointers. Zero frames are allowed and give planes of
    // padding only.
    if (channels <= 0 || channels > kMaxAudioFileChannels || frames < 0) {
        logError("internalize: no planes for ", channels, " channels");
        releaseReader(h);
        return 0;
    }
    // Opened lengths are held to the file; the sums are checked all the same.
    std::uint64_t perPlane = 0, bytes = 0;
    // Each plane takes its frames, the remainder of dividing them by four, and the padding: 10
    // frames need 10 + 2 + kPlanePadding samples. Both steps are checked, since a wrapped sum
    // would allocate too little.
    if (__builtin_add_overflow(static_cast<std::uint64_t>(frames), static_cast<std::uint64_t>(frames % 4 + kPlanePadding),
                               &perPlane) ||
        __builtin_mul_overflow(perPlane, static_cast<std::uint64_t>(channels) * sampleBytes, &bytes)) {
        logError("internalize: no planes for ", frames, " frames");
        releaseReader(h);
        return 0;
    }
    // Zeroed memory makes the lead-in, the padding and any frames the reader fails to deliver play
    // as silence.
    void* block = std::calloc(1, bytes);
    void** storage = block ? new (std::nothrow) void*[channels] : nullptr;
    if (!storage) {
        logError("QUDA::Factory::internalize() no memory for ", bytes, " bytes of ", h->path);
        std::free(block);
        releaseReader(h);
        return 0;
    }
    // Planes from an earlier call are dropped only now, when the new memory is certain.
    freePlanes(h);
    h->planeStorage = storage;
    for (int c = 0; c < channels; ++c) {
        // The planes follow one another in the block: with perPlane 1000 and 16-bit samples,
        // channel 1 starts at byte 2000. Only storage[0] may be freed.
        storage[c] = static_cast<char*>(block) + perPlane * c * sampleBytes;
        // The first sample sits kPlaneLeadIn samples into its plane, which leaves silent samples
        // readable in front of it.
        h->planes[c] = static_cast<char*>(storage[c]) + kPlaneLeadIn * sampleBytes;
    }

    std::int64_t loaded = 0;
    if (info.data) {
        // Interleaved stored samples, converted a chunk at a time into scratch and
        // split into the planes; mono converts straight into its plane.
        const int width = sampleCodingWidth(coding);
        const auto* source = static_cast<const std::uint8_t*>(info.data);
        alignas(8) float scratch[8192];
        // Whole frames only: 4,096 for stereo, 2,730 for three channels, 512 for sixteen.
        const std::int64_t perChunk = static_cast<std::int64_t>(std::size(scratch)) / channels;
        // A coding of unknown width skips the loop and leaves loaded at 0, which is reported as a
        // failure further down.
        for (std::int64_t at = 0; width > 0 && at < frames; at += perChunk) {
            const std::int64_t n = std::min(perChunk, frames - at);
            const std::size_t samples = static_cast<std::size_t>(n * channels);
            // Byte offset of the chunk: frame 4,096 of 24-bit stereo lies at 4096 * 2 * 3 =
            // 24,576.
            const std::uint8_t* from = source + static_cast<std::size_t>(at * channels * width);
            if (sampleBytes == 2) {
                auto* out = channels == 1 ? static_cast<std::int16_t*>(h->planes[0]) + at
                                          : reinterpret_cast<std::int16_t*>(scratch);
                convertSamplesToShort(from, coding, false, out, samples);
                for (int c = 0; channels > 1 && c < channels; ++c) {
                    auto* plane = static_cast<std::int16_t*>(h->planes[c]) + at;
                    for (std::int64_t i = 0; i < n; ++i)
                        plane[i] = out[i * channels + c];
                }
            } else {
                float* out = channels == 1 ? static_cast<float*>(h->planes[0]) + at : scratch;
                convertSamplesToFloat(from, coding, false, out, samples);
                for (int c = 0; channels > 1 && c < channels; ++c) {
                    float* plane = static_cast<float*>(h->planes[c]) + at;
                    for (std::int64_t i = 0; i < n; ++i)
                        plane[i] = out[i * channels + c];
                }
            }
        }
        loaded = width > 0 ? frames : 0;
    } else if (channels == 1) {
        while (loaded < frames) {
            const std::int64_t want = std::min(kLoadChunkFrames, frames - loaded);
            const std::int64_t got =
                readChunk(h, static_cast<char*>(h->planes[0]) + loaded * sampleBytes, want, sampleBytes);
            // The end of the data and a read error look alike here; what has arrived so far is
            // kept.
            if (got <= 0)
                break;
            loaded += got;
        }
    } else {
        // If this allocation fails the loop does not run, and the unchanged loaded count of 0 ends
        // in the failure below.
        void* scratch = std::malloc(static_cast<std::size_t>(kLoadChunkFrames) * channels * sampleBytes);
        while (scratch && loaded < frames) {
            const std::int64_t want = std::min(kLoadChunkFrames, frames - loaded);
            const std::int64_t got = readChunk(h, scratch, want, sampleBytes);
            if (got <= 0)
                break;
            // A short read does not end the loop; the next read that delivers nothing does.
            if (got < want)
                logInfo("less samples than expected?!?");
            for (int c = 0; c < channels; ++c) {
                if (sampleBytes == 2) {
                    auto* in = static_cast<const std::int16_t*>(scratch) + c;
                    auto* out = static_cast<std::int16_t*>(h->planes[c]) + loaded;
                    // The input pointer starts at the channel's own first sample and steps over
                    // whole frames: channel 1 of stereo takes samples 1, 3, 5 and so on.
                    for (std::int64_t i = 0; i < got; ++i)
                        out[i] = in[i * channels];
                } else {
                    auto* in = static_cast<const float*>(scratch) + c;
                    auto* out = static_cast<float*>(h->planes[c]) + loaded;
                    for (std::int64_t i = 0; i < got; ++i)
                        out[i] = in[i * channels];
                }
            }
            loaded += got;
        }
        std::free(scratch);
    }

    // Everything needed is in the planes by now. The reader owned info.data, so that pointer must
    // not be used from here on.
    releaseReader(h);
    // A file that really has no frames is not a failure and passes on.
    if (loaded == 0 && frames > 0) {
        // A caller must not take silence for a loaded file.
        logError("QUDA::Factory::internalize() read nothing from ", h->path, " (", frames,
                 " frames claimed; its data cannot be read)");
        freePlanes(h);
        return 0;
    }
    // A partly loaded file is accepted, with silence for the missing frames.
    if (loaded < frames)
        logWarning("QUDA read zero? ", loaded, " of ", frames, " frames loaded from ", h->path);
    // Only stored floats can hold such values; integer codings and decoders are
    // bounded by what they store, and are not scanned.
    const bool storedFloats = coding == CODING_FLOAT || coding == CODING_DOUBLE;
    if (sampleBytes == 4 && storedFloats && !plausibleFloatPlanes(h, h->planes, channels, frames)) {
        // The reader is already released, so only the planes remain to be freed; the handle stays
        // with the caller, marked implausible.
        freePlanes(h);
        return 0;
    }

    // Reverses the claimed length, not the loaded one: with 80 of 100 frames loaded, the reversed
    // plane starts with 20 silent frames. Lead-in and padding stay where they are.
    if (reverse) {
        for (int c = 0; c < channels; ++c) {
            if (sampleBytes == 2) {
                auto* p = static_cast<std::int16_t*>(h->planes[c]);
                std::reverse(p, p + frames);
            } else {
                auto* p = static_cast<float*>(h->planes[c]);
                std::reverse(p, p + frames);
            }
        }
    }
    // The size of the whole block, lead-in and padding of every channel included, rather than the
    // size of the audio.
    return bytes;
}

} // namespace tessiv::QUDA

// ---- frame operations, dispatched by kind ----------------------------------------

using tessiv::Sndfile;
using tessiv::QUDA::Private;

namespace {
// Fetches the table from its source, so the frame operations do not depend on the copy that init
// makes.
const tessiv::QUDA::InternalReaderEntries& entries() { return tessiv::QUDA::internalReaderEntries(); }
// Dereferenced without a test: it is used only for handles of the libsndfile kind, which exist
// only while the binding does.
Sndfile& sf() { return *Sndfile::instance(); }
} // namespace

std::int64_t AudioFileHandle::seek(std::int64_t frame, int whence)
{
    if (kind == KIND_SNDFILE && native)
        return sf().sf_seek(static_cast<SNDFILE*>(native), frame, whence);
    // The internal reader takes the frame as an absolute position and never sees whence, so
    // callers that serve both kinds must seek from the start.
    if (kind == KIND_INTERNAL && native)
        return entries().seek(static_cast<Private*>(native), frame) ? frame : -1;
    return -1;
}

std::int64_t AudioFileHandle::readShortFrames(std::int16_t* buffer, std::int64_t frames)
{
    if (kind == KIND_SNDFILE && native)
        return sf().sf_readf_short(static_cast<SNDFILE*>(native), buffer, frames);
    if (kind == KIND_INTERNAL && native)
        return entries().read16(static_cast<Private*>(native), buffer, frames);
    // Raw handles and handles whose reader was released end up here, and the caller sees the end
    // of the data.
    return 0;
}

std::int64_t AudioFileHandle::readIntFrames(std::int32_t* buffer, std::int64_t frames)
{
    if (kind == KIND_SNDFILE && native)
        return sf().sf_readf_int(static_cast<SNDFILE*>(native), buffer, frames);
    // Integer and double frames come from libsndfile alone; an internal handle yields 0, so its
    // callers have to read shorts or floats.
    return 0;
}

std::int64_t AudioFileHandle::readFloatFrames(float* buffer, std::int64_t frames)
{
    if (kind == KIND_SNDFILE && native)
        return sf().sf_readf_float(static_cast<SNDFILE*>(native), buffer, frames);
    if (kind == KIND_INTERNAL && native)
        return entries().readFloat(static_cast<Private*>(native), buffer, frames);
    return 0;
}

std::int64_t AudioFileHandle::readDoubleFrames(double* buffer, std::int64_t frames)
{
    if (kind == KIND_SNDFILE && native)
        return sf().sf_readf_double(static_cast<SNDFILE*>(native), buffer, frames);
    return 0;
}

std::int64_t AudioFileHandle::writeShortFrames(const std::int16_t* buffer, std::int64_t frames)
{
    // Writing exists for libsndfile handles only; for every other kind 0 frames are reported as
    // written.
    return kind == KIND_SNDFILE && native ? sf().sf_writef_short(static_cast<SNDFILE*>(native), buffer, frames) : 0;
}

std::int64_t AudioFileHandle::writeIntFrames(const std::int32_t* buffer, std::int64_t frames)
{
    return kind == KIND_SNDFILE && native ? sf().sf_writef_int(static_cast<SNDFILE*>(native), buffer, frames) : 0;
}

std::int64_t AudioFileHandle::writeFloatFrames(const float* buffer, std::int64_t frames)
{
    return kind == KIND_SNDFILE && native ? sf().sf_writef_float(static_cast<SNDFILE*>(native), buffer, frames) : 0;
}

std::int64_t AudioFileHandle::writeDoubleFrames(const double* buffer, std::int64_t frames)
{
    return kind == KIND_SNDFILE && native ? sf().sf_writef_double(static_cast<SNDFILE*>(native), buffer, frames) : 0;
}

// Affects later float reads of a libsndfile handle; the other kinds ignore it without a report.
void AudioFileHandle::setFloatNormalisation(bool on)
{
    if (kind == KIND_SNDFILE && native)
        sf().sf_command(static_cast<SNDFILE*>(native), SFC_SET_NORM_FLOAT, nullptr, on ? SF_TRUE : SF_FALSE);
}
