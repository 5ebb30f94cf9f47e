// Chunk tree reader. One recursive walk covers every kind: the kinds table in
// parse sets the widths, byte order and padding, and readChunks walks one level,
// recursing into container chunks.
//
// Sizes in outside files are hostile input. They are clamped to what is left of
// the parent and of the data before any arithmetic, so offsets cannot wrap and a
// truncated file still yields the chunks it holds; after each chunk the walk moves
// to that chunk's computed end, so a container whose children do not fill it
// exactly cannot shift its siblings.
#include <TVK/IFFTree.h>

#include <TVK/Config.h>
#include <TVK/Files.h>
#include <TVK/MappedFile.h>
#include <TVK/TimeUtil.h>
#include <TVK/VirtualFile.h>

#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace tessiv {

namespace {

void printLine(const char* text) { std::printf("%s\n", text); }

std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }
std::uint64_t swap64(std::uint64_t v) { return __builtin_bswap64(v); }

// Compares the first four bytes and case matters: the lowercase entries serve the 16-byte Wave64
// ids, whose remaining 12 bytes are not looked at. The bytes need no terminator, since memcmp
// reads exactly four.
bool isContainerId(const std::uint8_t* id)
{
    static const char* const kContainers[] = {"RIFF", "RIFX", "LIST", "FORM", "CAT ",
                                              "PROP", "IF64", "riff", "list", "if64"};
    for (const char* c : kContainers)
        if (std::memcmp(id, c, 4) == 0)
            return true;
    return false;
}

// The first four bytes as zero-terminated text.
vktstring fourBytesText(const std::uint8_t* bytes)
{
    std::size_t n = 0;
    while (n < 4 && bytes[n] != 0)
        ++n;
    return vktstring(reinterpret_cast<const char*>(bytes), n);
}

} // namespace

// A node owns its children, so deleting the root frees the whole tree. The deletion recurses once
// per nesting level, which the depth limit in readChunks keeps bounded.
IFFTreeNode::~IFFTreeNode()
{
    for (IFFTreeNode* child : children)
        delete child;
}

// Looks at direct children and returns the first match, so later duplicates have to be found by
// walking children. A container's id includes its form type: search for "LIST(INFO)", not "LIST".
IFFTreeNode* IFFTreeNode::findChild(const vktstring& text) const
{
    for (IFFTreeNode* child : children)
        if (child->id == text)
            return child;
    return nullptr;
}

// The new node belongs to this one and must not be deleted by the caller. For a chunk that was
// read, chunkOffset is where its header starts, while chunkSize counts the bytes after the header.
IFFTreeNode* IFFTreeNode::addChild(const char* name, std::uint64_t chunkOffset, std::uint64_t chunkSize)
{
    auto* node = new IFFTreeNode;
    node->id = name ? name : "";
    node->offset = chunkOffset;
    node->size = chunkSize;
    node->parent = this;
    children.push_back(node);
    return node;
}

// A stream passed in stays the caller's: ownsSource is false for it, and m_callerStream remembers
// it so that open can still tell it from a stream opened here.
IFFTree::IFFTree(const vktstring& filePath, std::FILE* stream)
    : file(stream), ownsSource(stream == nullptr), path(filePath), m_callerStream(stream)
{
}

IFFTree::IFFTree(const void* data, std::uint64_t size)
    : mode(SourceCallerMemory), memory(static_cast<const std::uint8_t*>(data)), dataSize(size),
      path("ram not owner")
{
}

IFFTree::IFFTree(VirtualFile* source, bool owns)
    : mode(SourceVirtualFile), virtualFile(source), ownsSource(owns)
{
    if (source) {
        const std::int64_t size = source->getSize();
        // A negative size from the source becomes 0 instead of wrapping to a huge unsigned value.
        dataSize = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        path = source->getName();
    }
}

IFFTree::~IFFTree()
{
    closeSource();
    cacheByOffset.clear();
    cacheByBuffer.clear();
    delete root;
}

bool IFFTree::isMemoryMode() const
{
    return mode == SourceFileInMemory || mode == SourceMappedFile || mode == SourceCallerMemory;
}

// kind holds the file's first four bytes in file order, so this comparison does not depend on the
// host's byte order.
bool IFFTree::isKind(const char* fourBytes) const { return std::memcmp(&kind, fourBytes, 4) == 0; }

bool IFFTree::open(IFFSourceMode sourceMode)
{
    // Caller memory and virtual files were attached by their constructors, so there is nothing to
    // open for them.
    if (sourceMode != SourceFileInMemory && sourceMode != SourceMappedFile && sourceMode != SourceStdioFile)
        return true;
    // A second parse releases what the first one attached, unless it reuses the stream.
    if (mode == SourceFileInMemory || mode == SourceMappedFile ||
        (mode == SourceStdioFile && sourceMode != SourceStdioFile) || mode == SourceVirtualFile)
        closeSource();

    switch (sourceMode) {
    case SourceMappedFile: {
        std::uint64_t size = 0;
        const void* address = mapFile(path, size);
        if (!address)
            return false;
        // mode changes after the mapping has succeeded, because closeSource picks what to release
        // by mode.
        mode = SourceMappedFile;
        memory = static_cast<const std::uint8_t*>(address);
        memoryPos = 0;
        ownsSource = true;
        dataSize = size;
        memoryFootprint = size;
        return true;
    }
    case SourceStdioFile: {
        if (!file) {
            file = openRegularStream(path, "file");
            if (!file) {
                printLine("Error opening file");
                return false;
            }
            ownsSource = true;
        } else if (file == m_callerStream) {
            // The mapped and in-memory cases set ownsSource to true, so it is reset here;
            // otherwise closeSource could fclose a stream that belongs to the caller.
            ownsSource = false;
        }
        // The size is found by seeking to the end and back, so a stream that cannot seek, such as
        // a pipe, is refused.
        if (::fseeko(file, 0, SEEK_END) != 0)
            return false;
        const off_t end = ::ftello(file);
        // Keeping the size below 2^63 lets offsets be cast to signed values, and lets readChunks
        // add a header to an offset without wrapping.
        if (end < 0 || end >= static_cast<off_t>(LLONG_MAX) || ::fseeko(file, 0, SEEK_SET) != 0)
            return false;
        dataSize = static_cast<std::uint64_t>(end);
        runningOffset = 0;
        mode = SourceStdioFile;
        return true;
    }
    default: { // SourceFileInMemory
        std::size_t size = 0;
        std::size_t padding = 32;
        std::uint8_t* buffer = binFileInternalize(path, size, padding);
        if (!buffer)
            return false;
        m_fileBuffer = buffer;
        mode = SourceFileInMemory;
        memory = buffer;
        memoryPos = 0;
        ownsSource = true;
        // dataSize leaves out the padding, so no chunk or read extends into it; memoryFootprint is
        // what counts it.
        dataSize = size;
        memoryFootprint = size + padding;
        return true;
    }
    }
}

// With itemSize 1, as the parser uses, the result is a byte count in each mode. For larger items
// the memory modes still return bytes, while the stdio and virtual modes return whole items. A
// product that overflows reads nothing.
std::uint64_t IFFTree::read(void* destination, std::uint64_t itemSize, std::uint64_t count)
{
    std::uint64_t n = 0;
    if (itemSize == 0 || count == 0 || __builtin_mul_overflow(itemSize, count, &n))
        return 0;
    if (isMemoryMode()) {
        // seek may leave memoryPos past the end. Without this test the subtraction below would
        // wrap and the copy would run beyond the data.
        if (!memory || memoryPos >= dataSize)
            return 0;
        // A request past the end is cut short: with 10 bytes left, asking for 16 copies and
        // returns 10. Callers compare the result with what they asked for to notice truncation.
        const std::uint64_t copied = std::min(n, dataSize - memoryPos);
        std::memcpy(destination, memory + memoryPos, copied);
        memoryPos += copied;
        return copied;
    }
    if (mode == SourceStdioFile)
        return file ? std::fread(destination, itemSize, count, file) : 0;
    if (mode == SourceVirtualFile)
        return virtualFile ? virtualFile->read(destination, n) / itemSize : 0;
    return 0;
}

bool IFFTree::seek(std::int64_t offset, int whence)
{
    if (isMemoryMode()) {
        if (!memory)
            return false;
        // Positions below the start are refused, as fseeko does.
        std::int64_t target = 0;
        switch (whence) {
        case 0:
            target = offset;
            break;
        case 1:
            // The position is capped before the cast so that it cannot turn negative, and the
            // checked addition refuses a sum that does not fit.
            if (__builtin_add_overflow(static_cast<std::int64_t>(std::min<std::uint64_t>(memoryPos, INT64_MAX)),
                                       offset, &target))
                return false;
            break;
        case 2:
            if (__builtin_sub_overflow(static_cast<std::int64_t>(std::min<std::uint64_t>(dataSize, INT64_MAX)),
                                       offset, &target))
                return false;
            break;
        default:
            return false;
        }
        if (target < 0)
            return false;
        // A target beyond the end is accepted; the next read then returns 0.
        memoryPos = static_cast<std::uint64_t>(target);
        return true;
    }
    if (mode == SourceStdioFile)
        return file && ::fseeko(file, offset, whence) == 0;
    if (mode == SourceVirtualFile) {
        if (!virtualFile)
            return false;
        switch (whence) {
        case 0:
            return virtualFile->seek(offset);
        case 1:
            return virtualFile->seek(virtualFile->tell() + offset);
        case 2:
            return virtualFile->seek(static_cast<std::int64_t>(dataSize) - offset);
        default:
            return false;
        }
    }
    return true;
}

std::int64_t IFFTree::tell()
{
    if (isMemoryMode())
        return static_cast<std::int64_t>(memoryPos);
    if (mode == SourceStdioFile)
        return file ? static_cast<std::int64_t>(::ftello(file)) : -1;
    if (mode == SourceVirtualFile)
        return virtualFile ? virtualFile->tell() : -1;
    return -1;
}

// Pointers are nulled but mode and dataSize stay, so later reads fail on the null pointer instead
// of touching released data. Pointers that getDataAt handed out in a memory mode point into the
// source and die with it.
void IFFTree::closeSource()
{
    switch (mode) {
    case SourceFileInMemory:
        freeFileBuffer(m_fileBuffer);
        m_fileBuffer = nullptr;
        memory = nullptr;
        break;
    case SourceMappedFile:
        unmapFile(memory);
        memory = nullptr;
        break;
    case SourceStdioFile:
        if (file && ownsSource)
            std::fclose(file);
        // The stream is forgotten even when it is the caller's and stays open, so a later stdio
        // open goes through path.
        file = nullptr;
        break;
    // Caller memory is dropped, not freed. No case in open attaches it again, so a further parse
    // of it fails at the first read.
    case SourceCallerMemory:
        memory = nullptr;
        break;
    case SourceVirtualFile:
        if (ownsSource)
            delete virtualFile;
        virtualFile = nullptr;
        break;
    default:
        break;
    }
}

// runningOffset mirrors the source position, and readChunks takes chunk offsets from it instead of
// calling tell, so the two have to move together.
bool IFFTree::moveTo(std::uint64_t position)
{
    runningOffset = position;
    return seek(static_cast<std::int64_t>(std::min<std::uint64_t>(position, INT64_MAX)), 0);
}

// Detects the kind from the first four bytes, loads its layout into the members and walks the
// chunks from the top. On success the source stays attached, because getChunkData reads from it
// later.
bool IFFTree::parse(IFFSourceMode sourceMode)
{
    // Node pointers kept from an earlier parse become invalid here, even if this parse then fails.
    delete root;
    root = nullptr;
    if (!open(sourceMode))
        return false;
    std::uint8_t first[4] = {};
    if (read(first, 1, 4) != 4) {
        closeSource();
        return false;
    }
    std::memcpy(&kind, first, 4);
    // The four bytes are read again as part of the first chunk, so a RIFF header goes through
    // readChunks like any other chunk.
    seek(0, 0);
    root = new IFFTreeNode;
    root->id = path;
    root->size = dataSize;

    // One row per family of kinds. Unused entries of kinds are null, which the lookup has to skip
    // before comparing.
    struct Layout {
        const char* kinds[4];
        std::uint64_t idWidth, sizeWidth, formTypeWidth;
        bool bigEndian, padToEven, sizeBeforeId;
    };
    static const Layout kLayouts[] = {
        {{"RIFF"}, 4, 4, 4, false, true, false},
        {{"RIFX", "FORM", "LIST", "CAT "}, 4, 4, 4, true, true, false},
        {{"riff"}, 16, 8, 16, false, true, false},
        {{"RF64", "IF64"}, 4, 8, 4, false, true, false},
        {{"caff", "CAF "}, 4, 8, 4, true, false, false},
        {{"NSFE"}, 4, 4, 4, false, false, true},
        {{"MThd"}, 4, 4, 0, true, false, false},
    };
    const Layout* layout = nullptr;
    for (const Layout& l : kLayouts)
        for (const char* k : l.kinds)
            if (k && isKind(k))
                layout = &l;
    if (!layout) {
        printLine("Not an IFF-like file");
        closeSource();
        delete root;
        root = nullptr;
        return false;
    }
    idWidth = layout->idWidth;
    sizeWidth = layout->sizeWidth;
    formTypeWidth = layout->formTypeWidth;
    bigEndian = layout->bigEndian;
    padToEven = layout->padToEven;
    sizeBeforeId = layout->sizeBeforeId;
    // True when file and host order differ. On a little-endian host RIFF gives false != false, no
    // swap, and RIFX gives true != false, swap.
    swapBytes = bigEndian != !isLittleEndian();

    // Only the count walked shrinks for the leading headers; dataSize stays the
    // real size so that the last chunk can still be fetched.
    IFFTreeNode* parent = root;
    std::uint64_t start = 0;
    // These kinds have no outer container chunk, so a made-up node covering the whole data takes
    // that place and the chunks hang below it. start skips the leading file header, 8 bytes for
    // CAF and 4 for NSFE.
    if (isKind("caff") || isKind("CAF ")) {
        parent = root->addChild("caff", 0, dataSize);
        start = 8;
    } else if (isKind("NSFE")) {
        parent = root->addChild("EFSN", 0, dataSize);
        start = 4;
    } else if (isKind("MThd")) {
        // start stays 0 because MThd is itself the first chunk and gets a node of its own.
        parent = root->addChild("MIDI", 0, dataSize);
    }
    moveTo(start);
    // Data shorter than the leading header gives 0 instead of wrapping; the walk then adds nothing
    // and parse still succeeds.
    const std::uint64_t count = dataSize > start ? dataSize - start : 0;
    // A failure at any depth comes back to this point and discards the whole tree, so root is null
    // whenever parse returns false.
    if (!readChunks(parent, static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT64_MAX)), 0)) {
        delete root;
        root = nullptr;
        closeSource();
        return false;
    }
    return true;
}

// Reads the size field at the current position in the layout's width, 4 or 8 bytes. With swapping
// on a little-endian host, the bytes 00 00 00 10 load as 0x10000000 and become 16.
bool IFFTree::readSize(std::uint64_t& size)
{
    if (sizeWidth == 4) {
        std::uint32_t v = 0;
        if (read(&v, 1, 4) != 4) {
            printLine("Tree Error2");
            return false;
        }
        size = swapBytes ? swap32(v) : v;
        return true;
    }
    std::uint64_t v = 0;
    if (read(&v, 1, 8) != 8) {
        printLine("Tree Error3");
        return false;
    }
    size = swapBytes ? swap64(v) : v;
    return true;
}

// Expects the source and runningOffset to stand at the first chunk of this level, with remaining
// as the bytes its parent has left. Returning false aborts the whole parse, not just this level.
bool IFFTree::readChunks(IFFTreeNode* parent, std::int64_t remaining, int depth)
{
    const bool wave64 = isKind("riff");
    const bool nsfe = isKind("NSFE");
    const std::uint64_t header = idWidth + sizeWidth;
    // Wave64 chunks are aligned to 8 bytes, the others to 2 where padding applies.
    const std::uint64_t alignment = wave64 ? 8 : 2;

    // remaining can start negative: a container of size 2 with a 4-byte form type passes -2 down
    // and gets no children.
    while (remaining > 0) {
        const std::uint64_t chunkOffset = runningOffset;
        std::uint8_t id[16] = {};
        if (!sizeBeforeId && read(id, 1, idWidth) != idWidth) {
            printLine("Not enough space in real file for new chunks!!");
            return false;
        }
        std::uint64_t size = 0;
        if (!readSize(size))
            return false;
        if (wave64) {
            // Wave64 sizes count their own header.
            if (size < header) {
                printLine("Chunk size smaller than its header");
                return false;
            }
            // From here size means payload in each kind. A Wave64 size of 45 loses its 24-byte
            // header and becomes 21, which the padding below rounds up to 24.
            size -= header;
        }
        // The node keeps the rounded size, so an odd chunk of 5 bytes is recorded as 6, pad byte
        // included. A size too close to the 64-bit limit is left unrounded and is cut by the clamp
        // below.
        if (padToEven && size % alignment != 0 && size <= UINT64_MAX - alignment)
            size += alignment - size % alignment;

        const std::uint64_t roomInParent =
            static_cast<std::uint64_t>(remaining) > header ? static_cast<std::uint64_t>(remaining) - header : 0;
        const std::uint64_t dataStart = chunkOffset + header; // chunkOffset <= dataSize < 2^63
        const std::uint64_t roomInData = dataSize > dataStart ? dataSize - dataStart : 0;
        // With 20 bytes remaining and an 8-byte header, a claimed size of 4000 becomes 12, or less
        // if the data ends sooner.
        size = std::min({size, roomInParent, roomInData});
        // Each turn takes off at least the header, so the loop ends even when every size is zero.
        remaining -= static_cast<std::int64_t>(header + size);

        if (sizeBeforeId && read(id, 1, idWidth) != idWidth) {
            printLine("Not enough space in real file for new chunks!!");
            return false;
        }
        const std::uint64_t chunkEnd = dataStart + size;

        if (isContainerId(id)) {
            // Checked before recursing, since nesting depth is set by the file and each level uses
            // stack.
            if (depth >= kMaxDepth) {
                printLine("Chunks nested too deeply");
                return false;
            }
            std::uint8_t form[16] = {};
            if (formTypeWidth != 0 && read(form, 1, formTypeWidth) != formTypeWidth) {
                printLine("Tree Error4");
                return false;
            }
            // Also true when the layout has no form type, as form then keeps its zeros. The result
            // is a name such as "LIST(NULL)" next to "LIST(INFO)".
            const bool formIsZero = form[0] == 0 && form[1] == 0 && form[2] == 0 && form[3] == 0;
            const vktstring name =
                fourBytesText(id) + "(" + (formIsZero ? vktstring("NULL") : fourBytesText(form)) + ")";
            IFFTreeNode* node = parent->addChild(name.c_str(), chunkOffset, size);
            // Reading the form type already moved the source here, so the offset is updated
            // without a seek.
            runningOffset = dataStart + formTypeWidth;
            // The form type is part of the container's size.
            const std::int64_t inner = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(formTypeWidth);
            if (!readChunks(node, inner, depth + 1))
                return false;
            moveTo(chunkEnd);
        } else {
            // NEND closes the list: it gets no node, and whatever follows it at this level is
            // ignored.
            if (nsfe && std::memcmp(id, "NEND", 4) == 0)
                return true;
            parent->addChild(fourBytesText(id).c_str(), chunkOffset, size);
            // The payload is skipped, not read; getChunkData fetches it on demand.
            moveTo(chunkEnd);
        }
    }
    return true;
}

// With the header the range starts at the node's offset and grows; without it the start moves past
// the header. For a RIFF chunk at 12 of size 16 that is 24 bytes from 12, or 16 bytes from 20.
const std::uint8_t* IFFTree::getChunkData(const IFFTreeNode* node, bool withHeader)
{
    if (!node)
        return nullptr;
    std::uint64_t offset = node->offset;
    std::uint64_t length = node->size;
    const std::uint64_t header = sizeWidth + idWidth;
    if (withHeader ? __builtin_add_overflow(length, header, &length) : __builtin_add_overflow(offset, header, &offset))
        return nullptr;
    return getDataAt(offset, length);
}

const std::uint8_t* IFFTree::getDataAt(std::uint64_t offset, std::uint64_t length)
{
    // The range is checked before anything is allocated: sizes come from the file.
    std::uint64_t end = 0;
    if (__builtin_add_overflow(offset, length, &end) || end > dataSize)
        return nullptr;
    // Memory modes return a pointer into the source itself, with no copy and nothing to release.
    if (isMemoryMode())
        return memory ? memory + offset : nullptr;
    if (!(mode == SourceStdioFile && file) && !(mode == SourceVirtualFile && virtualFile))
        return nullptr;

    // Length is part of the key, so the same chunk with and without its header gets separate
    // buffers. Repeating a request returns the same pointer with no count kept, so one release
    // ends it for all holders.
    const auto key = std::make_pair(offset, length);
    if (auto it = cacheByOffset.find(key); it != cacheByOffset.end())
        return it->second;

    // One byte at least, so an empty chunk still gets a distinct buffer to give back.
    auto* buffer = static_cast<std::uint8_t*>(memAllocZeroed(length ? length : 1));
    if (!buffer)
        return nullptr;
    bool ok = false;
    if (length == 0)
        ok = true; // nothing to read, even at the very end of the data
    else if (mode == SourceStdioFile)
        ok = offset <= static_cast<std::uint64_t>(INT64_MAX) &&
             ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
             std::fread(buffer, 1, length, file) == length;
    else
        ok = virtualFile->seek(static_cast<std::int64_t>(offset)) && virtualFile->read(buffer, length) == length;
    // A short read yields null, never a partly filled buffer.
    if (!ok) {
        memFree(buffer);
        return nullptr;
    }
    // The two maps mirror each other and must change together: one finds a buffer by range, the
    // other lets releaseChunkData find the range by address.
    cacheByOffset[key] = buffer;
    cacheByBuffer[buffer] = key;
    return buffer;
}

// Frees a buffer that getDataAt allocated. Pointers it does not know are left alone and reported
// as false.
bool IFFTree::releaseChunkData(const std::uint8_t* buffer)
{
    if (isMemoryMode())
        return false;
    auto it = cacheByBuffer.find(buffer);
    if (it == cacheByBuffer.end())
        return false;
    // The iterator supplies both the range and the address, so its own entry is erased last.
    cacheByOffset.erase(it->second);
    memFree(const_cast<std::uint8_t*>(it->first));
    cacheByBuffer.erase(it);
    return true;
}

} // namespace tessiv
