// Chunk trees of tagged, length-prefixed files: RIFF/RIFX, Wave64, RF64/IF64, IFF
// (FORM, LIST, CAT), Core Audio, NSFE and standard MIDI files.
//
// The tree only reads. Parse once, look chunks up by their four-character names
// under the root's first child, fetch their bytes, give back every fetched buffer
// with releaseChunkData, then destroy the tree.
//
// Files from outside are not trusted: every chunk's size is limited to what is
// left of its parent and of the data, so a truncated file parses as far as it goes
// and no fetch reads or allocates beyond the data. Nesting deeper than
// IFFTree::kMaxDepth fails the parse. Diagnostics go to standard output.
//
// One thread uses a tree at a time.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace tessiv {

class VirtualFile;

// Where a tree's bytes come from. 1, 2 and 4 are the memory modes: chunk data is
// handed out as pointers into one buffer. 3 and 5 copy each fetched range.
enum IFFSourceMode : std::int32_t {
    SourceNone = 0,
    SourceFileInMemory = 1, // the file read whole, zero padded
    SourceMappedFile = 2,   // the file mapped read-only
    SourceStdioFile = 3,    // a stdio stream on the file
    SourceCallerMemory = 4, // a block the caller owns and keeps alive
    SourceVirtualFile = 5,  // a VirtualFile
};

class IFFTreeNode {
public:
    IFFTreeNode() = default;
    virtual ~IFFTreeNode();
    IFFTreeNode(const IFFTreeNode&) = delete;
    IFFTreeNode& operator=(const IFFTreeNode&) = delete;

    // First child whose id equals the text exactly; null when none.
    IFFTreeNode* findChild(const vktstring& id) const;
    // Appends a new child and returns it.
    IFFTreeNode* addChild(const char* name, std::uint64_t offset, std::uint64_t size);

    std::uint64_t offset = 0; // position of the chunk's header in the data
    std::uint64_t size = 0;   // data size after padding; Wave64 header excluded
    vktstring id;             // "fmt ", "LIST(adtl)", "RIFF(WAVE)", ...
    IFFTreeNode* parent = nullptr;
    std::vector<IFFTreeNode*> children; // owned, in file order
};

class IFFTree {
public:
    // Containers deeper than this fail the parse, so hostile files cannot exhaust
    // the stack; real files nest two or three levels.
    static constexpr int kMaxDepth = 64;

    // A file; parse chooses mode 1, 2 or 3. A given stream is used by mode 3 and
    // stays the caller's.
    explicit IFFTree(const vktstring& path, std::FILE* stream = nullptr);
    // A memory block the caller keeps alive until the tree is gone (mode 4).
    IFFTree(const void* data, std::uint64_t size);
    // A VirtualFile (mode 5), deleted with the tree when `owns`.
    IFFTree(VirtualFile* file, bool owns);
    // Closes the source and deletes the nodes. Buffers handed out in modes 3 and 5
    // must have been given back first: they are not freed here.
    virtual ~IFFTree();
    IFFTree(const IFFTree&) = delete;
    IFFTree& operator=(const IFFTree&) = delete;

    // Attaches the source and builds the tree. False leaves no root and a closed
    // source.
    bool parse(IFFSourceMode sourceMode);
    // Modes 1 to 3 attach the file at `path`; other values succeed doing nothing.
    bool open(IFFSourceMode sourceMode);
    // fread-like; in the memory modes the count is in bytes.
    std::uint64_t read(void* destination, std::uint64_t itemSize, std::uint64_t count);
    // whence: 0 start, 1 current, 2 end (position = dataSize - offset).
    bool seek(std::int64_t offset, int whence);
    std::int64_t tell();
    void closeSource();

    // The chunk's bytes, from its data (or with the header), or null when the
    // range is not wholly inside the data. Memory modes point into the source;
    // modes 3 and 5 return a copy that is reused for the same range until given
    // back.
    const std::uint8_t* getChunkData(const IFFTreeNode* node, bool withHeader);
    const std::uint8_t* getDataAt(std::uint64_t offset, std::uint64_t length);
    // Gives back a copy from the two calls above; false in the memory modes and
    // for pointers the tree did not hand out.
    bool releaseChunkData(const std::uint8_t* buffer);

    IFFTreeNode* root = nullptr;
    std::uint64_t idWidth = 4;
    std::uint64_t sizeWidth = 4;
    std::uint64_t formTypeWidth = 4;
    std::uint32_t kind = 0; // the data's first four bytes, as stored
    bool bigEndian = true;
    bool swapBytes = false;
    bool padToEven = true;
    bool sizeBeforeId = false;
    IFFSourceMode mode = SourceNone;
    const std::uint8_t* memory = nullptr;
    std::uint64_t memoryPos = 0;
    std::uint64_t memoryFootprint = 0; // bytes this tree holds in memory (modes 1, 2)
    VirtualFile* virtualFile = nullptr;
    std::FILE* file = nullptr;
    std::uint64_t runningOffset = 0;
    std::uint64_t dataSize = 0;
    bool ownsSource = false;
    // Copies handed out in modes 3 and 5, keyed by (offset, length) so that a
    // longer request at the same offset never gets a shorter copy.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint8_t*> cacheByOffset;
    std::map<const std::uint8_t*, std::pair<std::uint64_t, std::uint64_t>> cacheByBuffer;
    vktstring path;

private:
    bool isMemoryMode() const;
    bool readChunks(IFFTreeNode* parent, std::int64_t remaining, int depth);
    bool readSize(std::uint64_t& size);
    bool moveTo(std::uint64_t position);
    bool isKind(const char* fourBytes) const;

    // The byte buffer of mode 1; `memory` points at it.
    std::uint8_t* m_fileBuffer = nullptr;
    // A stream handed to the constructor; never closed by the tree.
    std::FILE* m_callerStream = nullptr;
};

} // namespace tessiv
