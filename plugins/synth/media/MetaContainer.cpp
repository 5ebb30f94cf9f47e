/*
 * Lists and extracts the members of a zip, gzip or 7z archive held in a file (source 2) or in a
 * caller's memory block (source 3). open() picks the format from the first bytes, and the matching
 * opener builds a format-specific state behind handle and fills entries. extract() later casts
 * handle back according to kind, so the two must agree from open() until closeReader(). An entry's
 * index is its place in the archive's own order, which zip and 7z extraction use to find the
 * member again. Sizes in entries are what the archive states, and extraction holds the data to
 * them.
 */
#include "MetaContainer.h"

#include <TVK/Files.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>
#include <TVK/TextEncoding.h>

#include <archive.h>
#include <archive_entry.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tessiv {

namespace {

// Little-endian whatever the host: the bytes 50 4B 03 04 give 0x04034B50, the form in which open()
// compares signatures.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// ---- zip over a memory block, read in place through minizip's I/O table ----

struct MemoryStream {
    const uint8_t* data;
    uint64_t size;
    // Never exceeds size: memSeek refuses to go past the end and memRead advances only by what it
    // copied.
    uint64_t pos;
};

struct MemorySource {
    const uint8_t* data;
    uint64_t size;
};

// File name and mode are ignored; the opaque pointer alone says what to read. Failed allocation
// yields null, which minizip takes as a failed open.
voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int)
{
    auto* src = static_cast<MemorySource*>(opaque);
    return new (std::nothrow) MemoryStream{src->data, src->size, 0};
}

uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong n)
{
    auto* s = static_cast<MemoryStream*>(stream);
    // The subtraction cannot wrap because pos stays within size. At the end the count is 0, and a
    // short count is how minizip learns of it.
    const uint64_t count = std::min<uint64_t>(n, s->size - s->pos);
    if (count)
        std::memcpy(buf, s->data + s->pos, count);
    s->pos += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->pos; }

// Returns 0 on success and -1 on refusal, in which case the position is unchanged.
long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<MemoryStream*>(stream);
    uint64_t next;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: next = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: next = s->pos + offset; break;
    // The offset is unsigned, so a step backwards arrives as a huge number and the sum wraps to
    // the right place: size 100 with an offset of -22 gives 78.
    case ZLIB_FILEFUNC_SEEK_END: next = s->size + offset; break;
    default: return -1;
    }
    if (next > s->size)
        return -1;
    s->pos = next;
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf stream)
{
    delete static_cast<MemoryStream*>(stream);
    return 0;
}

// Reports no stream error; a failed read shows only as a short count.
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

// minizip accepts an end record whose last bytes are cut off; a cut archive must not list.
bool hasCompleteEndRecord(const uint8_t* tail, uint64_t length)
{
    // Walks back from the last place where a 22-byte record fits. With a length of 30 the first p
    // tried is 8; below 22 bytes the loop does not run.
    for (uint64_t p = length >= 22 ? length - 22 + 1 : 0; p-- > 0;) {
        if (le32(tail + p) == 0x06054B50)
            return p + 22 + (tail[p + 20] | tail[p + 21] << 8) <= length;
    }
    return false;
}

// minizip keeps a pointer to memory, so this struct must stay at its address until file is closed.
struct ZipState {
    unzFile file = nullptr;
    MemorySource memory{};
    // Where each listed member's directory record is, by listing position: a member is
    // found again at once, where a search by name walks the whole directory.
    std::vector<unz64_file_pos> positions;
};

// ---- gzip ----

struct GzipState {
    // Null when the archive is a memory block; extraction then reads the block directly.
    FILE* file = nullptr;
    uint64_t dataOffset = 0;
    // Excludes both the header and the 8-byte trailer.
    uint64_t compressedLength = 0;
};

// Longest header read from a file; a name or extra field beyond it is refused.
constexpr uint64_t kGzipHeaderWindow = 1u << 20;

// RFC 1952 header over [p, p + limit); every field is bounded by the block. Returns the
// offset of the compressed data, or 0 when the header does not fit.
uint64_t parseGzipHeader(const uint8_t* p, uint64_t limit, std::string& name, bool& hasName)
{
    // Offset 0 can stand for failure because the fixed part alone takes 10 bytes. The optional
    // fields must be walked in this order, extra field, name, comment, header CRC, since each
    // starts where the one before it ends. With only a name "a.vgm" present, its 5 letters and
    // zero byte move the offset from 10 to 16.
    hasName = false;
    if (limit < 10)
        return 0;
    const uint8_t flags = p[3];
    uint64_t o = 10;
    if (flags & 4) {
        if (o + 2 > limit)
            return 0;
        // The extra field begins with its own 16-bit length, not counted in that length, hence the
        // added 2.
        o += 2 + (p[o] | p[o + 1] << 8);
        if (o > limit)
            return 0;
    }
    auto zeroTerminated = [&](std::string* out) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p + o, 0, limit - o));
        // No zero byte inside the limit means the field runs past what was read, so the header is
        // refused.
        if (!end)
            return false;
        // Only the kept name is cut to 511 bytes; the offset still moves past the whole field.
        if (out)
            out->assign(reinterpret_cast<const char*>(p + o), std::min<size_t>(end - (p + o), 511));
        o = end - p + 1;
        return true;
    };
    if (flags & 8) {
        if (!zeroTerminated(&name))
            return 0;
        hasName = true;
    }
    if ((flags & 16) && !zeroTerminated(nullptr))
        return 0;
    if (flags & 2) {
        o += 2;
        if (o > limit)
            return 0;
    }
    return o;
}

// ---- 7z through libarchive: it only streams, so the reader stays open between
// extractions and moves forward; an earlier member reopens it. ----

struct SevenZipState {
    archive* reader = nullptr;
    // Counts every header, directories included, just as ArchiveEntry::index does for 7z.
    uint64_t nextIndex = 0; // position of the next header in the walk
};

// Resets the walk along with the reader, because a new reader starts again at header 0.
void freeReader(SevenZipState& s)
{
    if (s.reader)
        archive_read_free(s.reader);
    s.reader = nullptr;
    s.nextIndex = 0;
}

} // namespace

// The block is kept by pointer, not copied, so the caller must keep it alive as long as the
// container reads from it.
MetaContainer::MetaContainer(const void* block, uint64_t length)
    : source(3), data(static_cast<const uint8_t*>(block)), size(length)
{
    if (data && size >= 5)
        magic = le32(data);
}

// Touches no file yet; open() finds the size and signature.
MetaContainer::MetaContainer(const std::string& file) : source(2), path(file) {}

MetaContainer::~MetaContainer() { closeReader(); }

void MetaContainer::closeReader()
{
    if (!handle)
        return;
    // Each opener stores handle and kind before its first step that can fail, so a half-opened
    // archive is released here too. The library's own reader or stream goes first, as it may still
    // use the state being deleted.
    switch (kind) {
    case Zip: {
        auto* s = static_cast<ZipState*>(handle);
        if (s->file)
            unzClose(s->file);
        delete s;
        break;
    }
    case Gzip: {
        auto* s = static_cast<GzipState*>(handle);
        if (s->file)
            std::fclose(s->file);
        delete s;
        break;
    }
    case SevenZip: {
        auto* s = static_cast<SevenZipState*>(handle);
        freeReader(*s);
        delete s;
        break;
    }
    default: break;
    }
    handle = nullptr;
}

bool MetaContainer::open()
{
    entries.clear();
    error.clear();
    try {
        if (magic == 0 || size == 0) {
            // A memory block had its signature read in the constructor, so having none is final; a
            // path is examined now.
            if (source != 2)
                return false;
            // Four bytes tell the kind: never read the whole file, nor block on a pipe.
            uint64_t length = 0;
            const int fd = openRegularFile(path, "archive", nullptr, &length);
            if (fd < 0)
                return false;
            uint8_t head[4] = {};
            // A file of four bytes or fewer passes without a read. Its signature becomes 0 below,
            // which matches no format.
            const bool ok = length <= 4 || ::read(fd, head, 4) == 4;
            ::close(fd);
            if (!ok)
                return false;
            size = length;
            magic = size > 4 ? le32(head) : 0;
        }
        if (magic == 0x04034B50)
            return openZip();
        // A zip of no members is its end record alone.
        if (magic == 0x06054B50) {
            // Here kind is set while handle stays null, which is why extraction and closeReader()
            // test handle before looking at kind.
            kind = Zip;
            error = "it is an empty archive: it holds no song";
            return false;
        }
        if (magic == 0xAFBC7A37)
            return openSevenZip();
        // The fourth byte holds gzip's flags and varies, so it is masked off: 1F 8B 08 08 reads as
        // 0x08088B1F and leaves 0x088B1F. The third byte, 08, is the deflate method.
        if ((magic & 0xFFFFFF) == 0x088B1F)
            return openGzip();
        // An unknown signature leaves error empty and kind untouched, from which VGMX::openArchive
        // words its own message.
        return false;
    } catch (const std::bad_alloc&) {
        // State already stored in handle stays there for closeReader() to release.
        return false;
    }
}

bool MetaContainer::openZip()
{
    auto* s = new ZipState;
    handle = s;
    kind = Zip;
    // The end record sits in the last 64 KiB + 22 bytes.
    const uint64_t tailLength = std::min<uint64_t>(size, 65535 + 22);
    static const char* const kNoEndRecord = "zip: its end record is missing or cut short";
    if (source == 3) {
        // size is at least 5 here, since a smaller source has no signature, and tailLength is
        // never above size, so the pointer stays inside the block.
        if (!hasCompleteEndRecord(data + size - tailLength, tailLength)) {
            error = kNoEndRecord;
            return false;
        }
    } else {
        std::vector<uint8_t> tail(tailLength);
        FILE* f = openRegularStream(path, "archive");
        const bool read = f && std::fseek(f, -static_cast<long>(tailLength), SEEK_END) == 0 &&
                          std::fread(tail.data(), 1, tailLength, f) == tailLength;
        if (f)
            std::fclose(f);
        if (!read) {
            error = "zip: its end cannot be read";
            return false;
        }
        if (!hasCompleteEndRecord(tail.data(), tailLength)) {
            error = kNoEndRecord;
            return false;
        }
    }
    if (source == 3) {
        s->memory = {data, size};
        // The table's order is fixed by minizip. It may sit on the stack because minizip copies
        // it, but the MemorySource it points to must last, so that lives in ZipState.
        zlib_filefunc64_def io{memOpen, memRead, memWrite, memTell, memSeek, memClose, memError, &s->memory};
        s->file = unzOpen2_64("", &io);
    } else {
        s->file = unzOpen64(path.c_str());
    }
    if (!s->file) {
        error = "zip: its central directory cannot be read (it lies about its place or size)";
        return false;
    }
    unz_global_info64 global{};
    const uint64_t count = unzGetGlobalInfo64(s->file, &global) == UNZ_OK ? global.number_entry : 0;
    // The count is only the archive's claim, so the advance reservation is capped at 65536; a
    // directory that really holds more still grows the vectors.
    entries.reserve(std::min<uint64_t>(count, 65536));
    s->positions.reserve(std::min<uint64_t>(count, 65536));
    int rc = unzGoToFirstFile(s->file);
    for (uint64_t i = 0; i < count && rc == UNZ_OK; ++i) {
        unz_file_info64 info{};
        // One byte more than minizip is told of, and zero-filled, so a name of 255 bytes or more
        // still ends in a zero.
        char name[256] = {};
        char comment[256] = {};
        unz64_file_pos position{};
        if (unzGetCurrentFileInfo64(s->file, &info, name, 255, nullptr, 0, comment, 255) != UNZ_OK ||
            unzGetFilePos64(s->file, &position) != UNZ_OK)
            break;
        // Pushed in step with entries, so that entry.index also indexes positions.
        s->positions.push_back(position);
        ArchiveEntry e;
        // size_filename is the full length, which can exceed what was copied. The raw bytes are
        // kept apart from the converted name because extractZip compares and searches with them.
        e.storedName.assign(name, std::min<uLong>(info.size_filename, 255));
        // Bit 11 of the flags marks the name as UTF-8; without it the name is taken as OEM text.
        e.encoding = (info.flag & 0x800) ? UE_UTF8 : UE_OEM;
        e.name = VKTSConv(e.storedName, static_cast<TextEncoding>(e.encoding));
        e.size = info.uncompressed_size;
        e.index = i;
        entries.push_back(std::move(e));
        rc = unzGoToNextFile(s->file);
    }
    // A partial listing counts as failure: if the end record counts 12 members and reading stops
    // after 7, the error names both numbers.
    if (entries.size() != count) {
        error = "zip: its central directory holds " + std::to_string(entries.size()) + " readable members of the " +
                std::to_string(count) + " its end record counts";
        return false;
    }
    return true;
}

bool MetaContainer::openGzip()
{
    auto* s = new GzipState;
    handle = s;
    kind = Gzip;
    std::string storedName;
    bool hasName = false;
    uint8_t trailer[8];
    uint64_t offset;
    if (source == 3) {
        offset = parseGzipHeader(data, size, storedName, hasName);
        // The parsed offset is never above size, so the subtraction cannot wrap. At least 8 bytes
        // must remain for the trailer.
        if (offset == 0 || size - offset < 8)
            return false;
        std::memcpy(trailer, data + size - 8, 8);
    } else {
        s->file = openRegularStream(path, "archive");
        if (!s->file)
            return false;
        // The header is parsed from this window alone, while the trailer is read separately from
        // the end of the file.
        std::vector<uint8_t> head(std::min(size, kGzipHeaderWindow));
        if (std::fread(head.data(), 1, head.size(), s->file) != head.size())
            return false;
        offset = parseGzipHeader(head.data(), head.size(), storedName, hasName);
        if (offset == 0 || size - offset < 8 || std::fseek(s->file, static_cast<long>(size - 8), SEEK_SET) != 0 ||
            std::fread(trailer, 1, 8, s->file) != 8)
            return false;
    }
    s->dataOffset = offset;
    // A file of 1000 bytes whose header ends at 16 leaves 1000 - 16 - 8 = 976 compressed bytes.
    s->compressedLength = size - offset - 8;
    ArchiveEntry e;
    if (hasName) {
        e.name = storedName;
        e.storedName = storedName;
    } else if (source == 2) {
        e.name = removeFileExtension(path);
    } else {
        e.name = "gzextract_noname.bin";
    }
    // The trailer is a CRC followed by the uncompressed size, which gzip stores modulo 2^32.
    // extractGzip uses it as the limit of the output.
    e.size = le32(trailer + 4);
    e.encoding = UE_UTF8;
    entries.push_back(std::move(e));
    return true;
}

// The caller owns the returned reader and must free it; null means failure. Only the 7z format is
// enabled, so libarchive does not accept other archives here.
void* MetaContainer::openSevenZipReader()
{
    archive* a = archive_read_new();
    if (!a)
        return nullptr;
    archive_read_support_format_7zip(a);
    const int rc = source == 3 ? archive_read_open_memory(a, data, size)
                               : archive_read_open_filename(a, path.c_str(), 16384);
    if (rc != ARCHIVE_OK) {
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

bool MetaContainer::openSevenZip()
{
    auto* s = new SevenZipState;
    handle = s;
    kind = SevenZip;
    s->reader = static_cast<archive*>(openSevenZipReader());
    if (!s->reader)
        return false;
    archive_entry* header = nullptr;
    int rc;
    uint64_t i = 0;
    while ((rc = archive_read_next_header(s->reader, &header)) == ARCHIVE_OK) {
        // Counted before directories and nameless members are skipped, so the index matches
        // libarchive's walk rather than the place in entries: a song behind one folder header gets
        // index 1 though it is listed first.
        const uint64_t position = i++;
        if (archive_entry_filetype(header) == AE_IFDIR)
            continue;
        std::string name;
        if (const wchar_t* wide = archive_entry_pathname_w(header))
            name = VKTSConvCrudeUTF32_TO_UTF8(wide);
        else if (const char* utf8 = archive_entry_pathname_utf8(header))
            name = utf8;
        if (name.empty())
            continue;
        ArchiveEntry e;
        e.name = std::move(name);
        // A negative size would turn into a huge unsigned one, so it is raised to 0.
        e.size = static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(header), 0));
        e.index = position;
        e.encoding = UE_UTF16LE;
        entries.push_back(std::move(e));
    }
    // The listing walked to the end: the next extraction starts afresh.
    freeReader(*s);
    // Only a walk that reached the end counts; a header error part-way fails the open, as does an
    // archive with nothing but directories.
    return rc == ARCHIVE_EOF && !entries.empty();
}

// The buffer must hold entry.size bytes, and the entry should come from this container's own list,
// since its index and size steer the extraction.
bool MetaContainer::extract(const ArchiveEntry& entry, void* buffer)
{
    if (!handle || !buffer || entry.size > kMaxEntrySize)
        return false;
    try {
        switch (kind) {
        case Zip: return extractZip(entry, buffer);
        case Gzip: return extractGzip(entry, buffer);
        case SevenZip: return extractSevenZip(entry, buffer);
        default: return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// An empty member is refused here. When extraction itself fails, out keeps its full size with
// whatever was written, so its content counts only after true.
bool MetaContainer::extractToVector(const ArchiveEntry& entry, std::vector<uint8_t>& out)
{
    if (entry.size == 0 || entry.size > kMaxEntrySize || !handle)
        return false;
    try {
        out.assign(entry.size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return extract(entry, out.data());
}

bool MetaContainer::extractZip(const ArchiveEntry& entry, void* buffer)
{
    error.clear();
    auto* s = static_cast<ZipState*>(handle);
    if (!s->file)
        return false;
    // The listed member at its place when its name is still there, else the first
    // member of that name.
    unz_file_info64 info{};
    char name[256] = {};
    // The index test comes first because it guards the access to positions. Comparing the stored
    // name then confirms that the saved place leads to the entry asked for.
    const bool placed = entry.index < s->positions.size() &&
                        unzGoToFilePos64(s->file, &s->positions[entry.index]) == UNZ_OK &&
                        unzGetCurrentFileInfo64(s->file, &info, name, 255, nullptr, 0, nullptr, 0) == UNZ_OK &&
                        entry.storedName == std::string(name, std::min<uLong>(info.size_filename, 255));
    // The last argument makes the search case-sensitive.
    if (!placed && unzLocateFile(s->file, entry.storedName.c_str(), 1) != UNZ_OK)
        return false;
    // The size is read again because the search may have landed on another member of the same
    // name; the buffer was made for entry.size, so another size is refused.
    if (unzGetCurrentFileInfo64(s->file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size != entry.size)
        return false;
    if (unzOpenCurrentFile(s->file) != UNZ_OK) {
        error = "zip: the member's data is not where the directory says";
        return false;
    }
    std::memset(buffer, 0, entry.size);
    uint64_t done = 0;
    bool ok = true;
    while (done < entry.size) {
        // minizip takes an unsigned length but returns an int, so pieces are held to 1 GiB to fit
        // both.
        const unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(entry.size - done, 1u << 30));
        const int n = unzReadCurrentFile(s->file, static_cast<uint8_t*>(buffer) + done, chunk);
        // Zero is a failure too: the stream ended while stated bytes were still due.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    // The CRC is checked when the member is closed.
    const bool closed = unzCloseCurrentFile(s->file) == UNZ_OK;
    if (!ok)
        error = "zip: the member's data is damaged or ends early";
    else if (!closed)
        error = "zip: the member's data does not match its CRC";
    return closed && ok;
}

bool MetaContainer::extractGzip(const ArchiveEntry& entry, void* buffer)
{
    error.clear();
    auto* s = static_cast<GzipState*>(handle);
    z_stream z{};
    // Negative window bits select raw deflate. The gzip header was skipped by the parser and the
    // trailer left out of compressedLength, so inflate must expect neither.
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_out = static_cast<Bytef*>(buffer);
    uint64_t outLeft = entry.size;
    uint64_t inLeft = s->compressedLength;
    const uint8_t* memory = source == 3 ? data + s->dataOffset : nullptr;
    std::vector<uint8_t> chunk;
    if (!memory) {
        // Each extraction seeks back to the start of the data, so the member can be extracted
        // repeatedly.
        if (!s->file || std::fseek(s->file, static_cast<long>(s->dataOffset), SEEK_SET) != 0) {
            inflateEnd(&z);
            return false;
        }
        chunk.resize(65536);
    }
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.avail_in == 0 && inLeft > 0) {
            // zlib counts input in a 32-bit field, so a memory block is fed in pieces of at most 1
            // GiB, a file in chunks of 64 KiB.
            const uint64_t n = std::min<uint64_t>(inLeft, memory ? 1u << 30 : chunk.size());
            if (memory) {
                z.next_in = const_cast<Bytef*>(memory);
                memory += n;
            } else {
                // Leaves rc at Z_OK with input still due, which the tests below report as damaged
                // data.
                if (std::fread(chunk.data(), 1, n, s->file) != n)
                    break;
                z.next_in = chunk.data();
            }
            z.avail_in = static_cast<uInt>(n);
            inLeft -= n;
        }
        // The output is handed over in pieces for the same 32-bit reason; next_out needs no
        // change, as inflate moves it along.
        if (z.avail_out == 0 && outLeft > 0) {
            const uint64_t n = std::min<uint64_t>(outLeft, 1u << 30);
            z.avail_out = static_cast<uInt>(n);
            outLeft -= n;
        }
        // With no input or no room left, inflate cannot progress and returns Z_BUF_ERROR, which
        // ends the loop. If 100 bytes are stated and the stream holds 150, the first 100 fill the
        // buffer and the next call stops that way.
        rc = inflate(&z, Z_NO_FLUSH);
    }
    // The output buffer is the stated size: a stream that goes on past it stops here,
    // whatever it would inflate to.
    if (rc == Z_BUF_ERROR && z.avail_out == 0 && outLeft == 0)
        error = "gzip: the data inflates past its stated " + std::to_string(entry.size) + " bytes";
    else if (rc == Z_BUF_ERROR || (rc == Z_OK && inLeft == 0))
        error = "gzip: the compressed data ends early (cut file)";
    else if (rc != Z_STREAM_END)
        error = "gzip: damaged compressed data";
    inflateEnd(&z);
    // A stream that ends before the stated size also succeeds and leaves the rest of the buffer as
    // the caller supplied it.
    return rc == Z_STREAM_END;
}

bool MetaContainer::extractSevenZip(const ArchiveEntry& entry, void* buffer)
{
    auto* s = static_cast<SevenZipState*>(handle);
    if (entry.size == 0)
        return false;
    // The walk cannot go back. After member 4 nextIndex is 5, so asking for 2, or for 4 again,
    // starts a new reader and decodes everything before it. Extracting in listing order needs a
    // single pass.
    if (s->reader && entry.index < s->nextIndex)
        freeReader(*s);
    if (!s->reader) {
        s->reader = static_cast<archive*>(openSevenZipReader());
        if (!s->reader)
            return false;
    }
    archive_entry* header = nullptr;
    // nextIndex is never above entry.index here, so the loop runs at least once and header is set
    // before its size is read.
    while (s->nextIndex <= entry.index) {
        if (archive_read_next_header(s->reader, &header) != ARCHIVE_OK) {
            // A reader that failed is dropped, so the next extraction starts from a fresh one.
            freeReader(*s);
            return false;
        }
        // The increment happens even on the wanted member, leaving nextIndex one past it for the
        // next call.
        if (s->nextIndex++ == entry.index)
            break;
        // libarchive's own skip inside a solid block can fail on the member that follows:
        // decode the skipped member instead, which costs the same.
        uint8_t scratch[16384];
        la_ssize_t n;
        while ((n = archive_read_data(s->reader, scratch, sizeof scratch)) > 0) {
        }
        if (n < 0) {
            freeReader(*s);
            return false;
        }
    }
    // The buffer was made for the listed size, so a member that now states another is refused
    // before anything is written.
    if (archive_entry_size(header) != static_cast<la_int64_t>(entry.size))
        return false;
    uint64_t done = 0;
    while (done < entry.size) {
        // One call may return less than was asked for, so reading goes on until the stated size is
        // reached.
        const la_ssize_t n = archive_read_data(s->reader, static_cast<uint8_t*>(buffer) + done, entry.size - done);
        if (n <= 0) {
            freeReader(*s);
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    // The reader stays open behind this member, ready to move on to a later one.
    return true;
}

} // namespace tessiv
