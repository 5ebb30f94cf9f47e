/*
 * Builds small chunk files byte by byte and checks how IFFTree parses them, hands out their bytes
 * and moves through them. TreeSource keeps one byte string both in memory and on disk, so the same
 * content can be opened in each source mode and compared with the same expected nodes. flatten()
 * turns a parsed tree into text lines for that comparison. The later tests cover range checks, the
 * cache of copies, ownership of streams and seeking. A tree must go before its TreeSource, since
 * two of the modes are built on the source's own buffer.
 */
#include <TVK/IFFTree.h>
#include <TVK/VirtualFile.h>

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using tessiv::IFFTree;
using tessiv::IFFTreeNode;

namespace {

// Least significant byte first, whatever the byte order of the machine: 36 becomes the bytes 24 00
// 00 00 in hex.
std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// Most significant byte first, for the MIDI sizes: i = 0 shifts by 24, i = 3 by 0, so 6 becomes 00
// 00 00 06.
std::string be32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * (3 - i)));
    return s;
}

// The low half comes first; the narrowing cast drops the upper 32 bits, which the second call then
// supplies.
std::string le64(std::uint64_t v) { return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32)); }

// A RIFF chunk with its pad byte.
std::string chunk(const std::string& id, const std::string& payload)
{
    // The size field holds the unpadded length. A payload of 3 bytes is written with size 3 and
    // followed by one zero byte, so the next chunk starts at an even distance.
    return id + le32(static_cast<std::uint32_t>(payload.size())) + payload + std::string(payload.size() % 2, '\0');
}

// The size counts the four bytes of the form type and the body, but not the 8-byte header. For the
// minimal wav the body is 24 + 8 = 32 bytes, so the field says 36 and the file has 44 bytes.
std::string riff(const std::string& form, const std::string& body)
{
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + body.size())) + form + body;
}

// Wave64: 16-byte identifiers whose first four bytes name the chunk, sizes that
// count the 24-byte header, chunks aligned to 8 bytes.
std::string guid(const std::string& four) { return four + std::string("\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 12); }

std::string w64Chunk(const std::string& id, const std::string& payload)
{
    // The size is taken before the padding. An 18-byte payload gives 24 + 18 = 42 in the field,
    // while the resize below rounds the chunk up to 48 bytes.
    std::string c = guid(id) + le64(24 + payload.size()) + payload;
    c.resize((c.size() + 7) / 8 * 8, '\0');
    return c;
}

std::string w64(const std::string& body)
{
    // The added 16 is the form identifier, which follows the 24-byte header, so the first inner
    // chunk starts at offset 40.
    return guid("riff") + le64(24 + 16 + body.size()) + guid("wave") + body;
}

// The explicit length is needed because the literal contains zero bytes, at which a plain string
// constructor would stop.
const std::string kFmt("\x01\x00\x01\x00\x80\xBB\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00", 16);

std::string minimalWav() { return riff("WAVE", chunk("fmt ", kFmt) + chunk("data", "")); }

// `count` containers inside each other: a RIFF holding count - 1 nested LISTs.
std::string nestedLists(std::size_t count)
{
    // Built in one pass rather than by wrapping strings, which would copy the whole content again
    // at each of 100000 levels.
    std::string bytes;
    bytes.reserve(12 * count);
    for (std::size_t level = 0; level < count; ++level) {
        bytes += level == 0 ? "RIFF" : "LIST";
        // Each level adds 12 bytes: identifier, size and form type. A container covers everything
        // from its own start to the end, less its 8-byte header. With count = 64 the outermost
        // says 12 * 64 - 8 = 760 and the innermost 4, just its form type.
        bytes += le32(static_cast<std::uint32_t>(12 * (count - level) - 8));
        bytes += level == 0 ? "WAVE" : "adtl";
    }
    return bytes;
}

// One line per node below the root: depth, name, offset, size.
void flatten(const IFFTreeNode* node, int depth, std::vector<std::string>& out)
{
    // A parent's line comes before those of its children, so the expected lists are in file order
    // with the depth in front.
    for (const IFFTreeNode* child : node->children) {
        out.push_back(std::to_string(depth) + " " + child->id + " " + std::to_string(child->offset) + " " +
                      std::to_string(child->size));
        flatten(child, depth + 1, out);
    }
}

// The root is left out because its id differs between source modes. Its children get depth 1, and
// a tree without a root gives an empty list.
std::vector<std::string> flatten(const IFFTree& tree)
{
    std::vector<std::string> out;
    if (tree.root)
        flatten(tree.root, 1, out);
    return out;
}

// Keeps the bytes, their file and the stream objects alive for one tree.
class TreeSource {
public:
    // The path is the same for every instance within one test directory, so a new TreeSource
    // overwrites the file of an earlier one. EXPECT is used because a fatal ASSERT cannot stand in
    // a constructor.
    explicit TreeSource(std::string bytes) : m_bytes(std::move(bytes))
    {
        m_path = tessiv::test::testDir() + "/chunks/file.bin";
        EXPECT_TRUE(tessiv::test::writeWholeFile(m_path, m_bytes));
    }

    // The memory and virtual file modes need their own constructors. The other three start from
    // the same path, and the mode later given to parse() tells them apart, so callers must pass
    // the same mode to both.
    std::unique_ptr<IFFTree> make(tessiv::IFFSourceMode mode)
    {
        switch (mode) {
        case tessiv::SourceCallerMemory:
            return std::make_unique<IFFTree>(m_bytes.data(), m_bytes.size());
        case tessiv::SourceVirtualFile:
            return std::make_unique<IFFTree>(new tessiv::VirtualRAMFile(m_bytes.data(), m_bytes.size()), true);
        default:
            return std::make_unique<IFFTree>(m_path);
        }
    }

    const std::string& bytes() const { return m_bytes; }
    const std::string& path() const { return m_path; }

private:
    std::string m_bytes;
    std::string m_path;
};

const tessiv::IFFSourceMode kModes[] = {tessiv::SourceFileInMemory, tessiv::SourceMappedFile,
                                         tessiv::SourceStdioFile, tessiv::SourceCallerMemory,
                                         tessiv::SourceVirtualFile};
// The modes in which getChunkData() hands out a copy that releaseChunkData() takes back with true.
// The `copies` flag in HandsOutChunkBytesInEverySourceMode names the same two and has to agree
// with this list.
const tessiv::IFFSourceMode kCopyModes[] = {tessiv::SourceStdioFile, tessiv::SourceVirtualFile};

// The bytes are a std::string and not a C string because nearly all cases contain zero bytes. For
// a case that parses, `nodes` must match the output of flatten() exactly, spaces in identifiers
// included.
struct ParseCase {
    const char* name;
    std::string bytes;
    bool parses;
    std::vector<std::string> nodes; // below the root, when it parses
    std::string printed;            // what parse writes to standard output
};

std::vector<ParseCase> parseCases()
{
    // Both sizes claim 1000 bytes in a file of 54. The expected sizes are what is really there: 54
    // - 8 = 46 for the RIFF and 54 - 44 = 10 for the data.
    const std::string leafPastEnd = "RIFF" + le32(1000) + "WAVE" + chunk("fmt ", kFmt) + "data" + le32(1000) + "0123456789";
    // Here the size comes before the identifier and there is no padding: INFO starts at 4, DATA at
    // 4 + 8 + 4 = 16. The chunk after NEND must not show up among the nodes.
    const std::string nsfe = "NSFE" + le32(4) + "INFO" + "abcd" + le32(2) + "DATA" + "xy" + le32(0) + "NEND" +
                             le32(3) + "auth" + "abc";
    // Sizes are big-endian and nothing is padded. The tracks start at 8 + 6 = 14 and 14 + 8 + 4 =
    // 26, and the last one ends at the odd length 37.
    const std::string midi = "MThd" + be32(6) + std::string("\0\1\0\2\0\x60", 6) + "MTrk" + be32(4) + "abcd" +
                             "MTrk" + be32(3) + "xyz";
    // Node sizes include the padding but not the header. The 42 bytes of fmt are aligned to 48,
    // giving 24, and the data chunk follows at 40 + 48 = 88 with 28 aligned to 32, giving 8.
    const std::string wave64 = w64(w64Chunk("fmt ", kFmt + std::string(2, '\0')) + w64Chunk("data", "abcd"));
    // Rounding 2^64-1 up to a multiple of 8 would wrap to 0, so the size has to be limited to the
    // remaining 8 bytes before or without that step.
    const std::string wave64Huge = w64(guid("data") + le64(~0ull) + "12345678");
    // The expected node has 20 bytes out of 32, so the header is taken as 12: the identifier and
    // an 8-byte size.
    const std::string rf64 = "RF64" + le64(~0ull) + std::string(20, 'x');

    // The position of the entries matters: the loop after the list fills the nodes of cases[9],
    // the 64-deep file. An entry added or removed before it needs that index changed. The 64 and
    // 65 deep files mark both sides of the nesting limit.
    std::vector<ParseCase> cases = {
        {"minimal wav", minimalWav(), true, {"1 RIFF(WAVE) 0 36", "2 fmt  12 16", "2 data 36 0"}, ""},
        {"odd size is padded", riff("WAVE", chunk("abcd", "xyz") + chunk("efgh", "12")), true,
         {"1 RIFF(WAVE) 0 26", "2 abcd 12 4", "2 efgh 24 2"}, ""},
        {"zero form type", riff("WAVE", "LIST" + le32(14) + std::string(4, '\0') + chunk("abcd", "xy")), true,
         {"1 RIFF(WAVE) 0 26", "2 LIST(NULL) 12 14", "3 abcd 24 2"}, ""},
        {"leaf past the end", leafPastEnd, true, {"1 RIFF(WAVE) 0 46", "2 fmt  12 16", "2 data 36 10"}, ""},
        {"nsfe stops at NEND", nsfe, true,
         {"1 EFSN 0 " + std::to_string(nsfe.size()), "2 INFO 4 4", "2 DATA 16 2"}, ""},
        {"midi", midi, true, {"1 MIDI 0 37", "2 MThd 0 6", "2 MTrk 14 4", "2 MTrk 26 3"}, ""},
        {"wave64 aligned to 8", wave64, true, {"1 riff(wave) 0 96", "2 fmt  40 24", "2 data 88 8"}, ""},
        {"wave64 size 2^64-1 is limited to the data", wave64Huge, true,
         {"1 riff(wave) 0 48", "2 data 40 8"}, ""},
        {"rf64 is one leaf limited to the data", rf64, true, {"1 RF64 0 20"}, ""},
        {"64 containers deep", nestedLists(64), true, {}, ""},
        {"three bytes", "RIF", false, {}, ""},
        {"unknown kind", "JUNK" + le32(4) + "abcd", false, {}, "Not an IFF-like file\n"},
        {"truncated size", "RIFF\x10", false, {}, "Tree Error2\n"},
        {"truncated header", "RIFF" + le32(100) + "WAVE" + chunk("fmt ", kFmt) + "da", false, {},
         "Not enough space in real file for new chunks!!\n"},
        {"truncated form type", "RIFF" + le32(100) + "WA", false, {}, "Tree Error4\n"},
        {"wave64 size below its header", guid("riff") + le64(10) + guid("wave"), false, {},
         "Chunk size smaller than its header\n"},
        {"65 containers deep", nestedLists(65), false, {}, "Chunks nested too deeply\n"},
        {"100000 containers deep", nestedLists(100000), false, {}, "Chunks nested too deeply\n"},
    };
    // The nodes of the deep but valid file: one container per level.
    for (int level = 0; level < 64; ++level)
        cases[9].nodes.push_back(std::to_string(level + 1) + (level == 0 ? " RIFF(WAVE) " : " LIST(adtl) ") +
                                 std::to_string(12 * level) + " " + std::to_string(12 * (64 - level) - 8));
    return cases;
}

TEST(IFFTree, ParsesCraftedFilesAlikeInEverySourceMode)
{
    for (const ParseCase& c : parseCases()) {
        TreeSource source(c.bytes);
        for (tessiv::IFFSourceMode mode : kModes) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            auto tree = source.make(mode);
            testing::internal::CaptureStdout();
            const bool parsed = tree->parse(mode);
            // The parser's text may still sit in the C library's buffer; without the flush it
            // could miss the capture and turn up in a later one.
            std::fflush(stdout);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
            ASSERT_EQ(parsed, c.parses);
            if (!parsed) {
                // A failed parse leaves no partial tree behind, even where some chunks were read
                // before the error.
                EXPECT_EQ(tree->root, nullptr);
                continue;
            }
            EXPECT_EQ(flatten(*tree), c.nodes);
            // The root spans the whole file, header included: 44 for the minimal wav, where its
            // RIFF child says 36.
            EXPECT_EQ(tree->root->size, c.bytes.size());
            EXPECT_EQ(tree->root->id, mode == tessiv::SourceCallerMemory ? "ram not owner"
                                      : mode == tessiv::SourceVirtualFile ? ""
                                                                          : source.path());
        }
    }
}

TEST(IFFTree, HandsOutChunkBytesInEverySourceMode)
{
    // The file has 56 bytes: fmt at 12, odd at 36 with its payload and pad byte in 44 to 47, and
    // data at 48. The payload of the empty data chunk therefore starts at 56, exactly the end of
    // the file, which is the edge a range check must still accept.
    TreeSource source(riff("WAVE", chunk("fmt ", kFmt) + chunk("odd ", "abc") + chunk("data", "")));
    for (tessiv::IFFSourceMode mode : kModes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        auto tree = source.make(mode);
        ASSERT_TRUE(tree->parse(mode));
        const IFFTreeNode* wave = tree->root->findChild("RIFF(WAVE)");
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(tree->root->findChild("RIFF"), nullptr) << "names match exactly";
        const IFFTreeNode* fmt = wave->findChild("fmt ");
        const IFFTreeNode* odd = wave->findChild("odd ");
        const IFFTreeNode* data = wave->findChild("data");
        ASSERT_TRUE(fmt && odd && data);

        const std::uint8_t* bytes = tree->getChunkData(fmt, false);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 16), kFmt);
        // The header puts 8 bytes in front of the same payload, so the request runs from 12 for 24
        // bytes instead of from 20 for 16.
        const std::uint8_t* withHeader = tree->getChunkData(fmt, true);
        ASSERT_NE(withHeader, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(withHeader), 24), "fmt " + le32(16) + kFmt);
        // The padded size takes the pad byte along; an empty chunk at the very end
        // still gives a pointer.
        const std::uint8_t* oddBytes = tree->getChunkData(odd, false);
        ASSERT_NE(oddBytes, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(oddBytes), 4), std::string("abc\0", 4));
        const std::uint8_t* empty = tree->getChunkData(data, false);
        EXPECT_NE(empty, nullptr);
        // A container's bytes start at its form type.
        const std::uint8_t* form = tree->getChunkData(wave, false);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(std::memcmp(form, "WAVE", 4), 0);

        // In the other three modes there is nothing to give back, and releaseChunkData() answers
        // false. The five pointers come from five different ranges, so in the copying modes each
        // is a copy of its own and each release succeeds.
        const bool copies = mode == tessiv::SourceStdioFile || mode == tessiv::SourceVirtualFile;
        for (const std::uint8_t* b : {bytes, withHeader, oddBytes, empty, form})
            EXPECT_EQ(tree->releaseChunkData(b), copies);
        // Loading into memory takes at least 32 bytes more than the file, in a multiple of 16: for
        // these 56 bytes at least 88, so 96 or more. A mapping counts the file size alone.
        if (mode == tessiv::SourceFileInMemory) {
            EXPECT_GE(tree->memoryFootprint, source.bytes().size() + 32);
            EXPECT_EQ(tree->memoryFootprint % 16, 0u);
        } else if (mode == tessiv::SourceMappedFile) {
            EXPECT_EQ(tree->memoryFootprint, source.bytes().size());
        }
    }
}

TEST(IFFTree, RefusesRangesOutsideTheDataBeforeAllocating)
{
    // Under AddressSanitizer an attempt to allocate 2^41 bytes aborts the test, so
    // passing here also shows that the range was checked first.
    const std::string bytes = "RIFF" + le32(1000) + "WAVE" + "data" + le32(0x7FFFFFFE) + "abcd";
    TreeSource source(bytes);
    for (tessiv::IFFSourceMode mode : kModes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        auto tree = source.make(mode);
        ASSERT_TRUE(tree->parse(mode));
        const IFFTreeNode* data = tree->root->children.at(0)->findChild("data");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->size, 4u) << "a claimed size is limited to the data";

        // A node made by hand carries ranges that parse() would never produce, so getChunkData()
        // has to check the node itself rather than rely on the parser's limits.
        IFFTreeNode forged;
        forged.offset = 12;
        forged.size = 1ull << 41;
        EXPECT_EQ(tree->getChunkData(&forged, false), nullptr);
        // The offset is 2^64 - 5. With the header the length is 24, and the sum wraps to 19, which
        // lies inside the 24 bytes of data. A check that only compares offset + length with the
        // size would let it through.
        forged.offset = ~0ull - 4;
        forged.size = 16;
        EXPECT_EQ(tree->getChunkData(&forged, true), nullptr) << "offset + length wraps";
        EXPECT_EQ(tree->getChunkData(tree->root, false), nullptr) << "the root is no chunk";
        EXPECT_EQ(tree->getChunkData(nullptr, false), nullptr);
        EXPECT_EQ(tree->getDataAt(0, 1ull << 41), nullptr);
        // One byte too many: offset 21 plus 4 is 25, and the data has 24 bytes. The next call
        // wraps instead, as 2^64 - 1 plus 2 gives 1.
        EXPECT_EQ(tree->getDataAt(bytes.size() - 3, 4), nullptr);
        EXPECT_EQ(tree->getDataAt(~0ull, 2), nullptr);
    }
}

TEST(IFFTree, CopiesAreCachedByOffsetAndLength)
{
    TreeSource source(minimalWav());
    for (tessiv::IFFSourceMode mode : kCopyModes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        auto tree = source.make(mode);
        ASSERT_TRUE(tree->parse(mode));
        const IFFTreeNode* fmt = tree->root->children.at(0)->findChild("fmt ");
        ASSERT_NE(fmt, nullptr);

        const std::uint8_t* first = tree->getChunkData(fmt, false);
        ASSERT_NE(first, nullptr);
        // Requests are not counted: two calls gave the same pointer, and the single release below
        // ends it for both. Code that shares a chunk must agree on who gives it back.
        EXPECT_EQ(tree->getChunkData(fmt, false), first) << "a second request reuses the copy";
        EXPECT_TRUE(tree->releaseChunkData(first));
        EXPECT_FALSE(tree->releaseChunkData(first)) << "given back once";
        const std::uint8_t* again = tree->getChunkData(fmt, false);
        ASSERT_NE(again, nullptr);
        // Only the content is compared, since the allocator is free to return the address that was
        // just released.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again), 16), kFmt);
        EXPECT_TRUE(tree->releaseChunkData(again));

        // A longer request at the same offset gets its own, complete copy.
        const std::uint8_t* shortCopy = tree->getDataAt(0, 8);
        // A cache looked up by offset alone would return the 8-byte copy here, and reading 44
        // bytes from it would run past its end.
        const std::uint8_t* longCopy = tree->getDataAt(0, 44);
        ASSERT_TRUE(shortCopy && longCopy);
        EXPECT_NE(shortCopy, longCopy);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(longCopy), 44), source.bytes());
        EXPECT_TRUE(tree->releaseChunkData(shortCopy));
        EXPECT_TRUE(tree->releaseChunkData(longCopy));
        // Both maps describe the same copies, so a release has to remove the entry from each of
        // them.
        EXPECT_TRUE(tree->cacheByOffset.empty());
        EXPECT_TRUE(tree->cacheByBuffer.empty());

        // A pointer the tree never handed out is refused and must not be freed; this one lies on
        // the stack.
        std::uint8_t stranger[4] = {};
        EXPECT_FALSE(tree->releaseChunkData(stranger));
    }
}

TEST(IFFTree, LeavesACallersStreamOpenAndReparsesWithoutLeaks)
{
    TreeSource source(minimalWav());
    std::FILE* stream = std::fopen(source.path().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    {
        // The inner block destroys the tree before the stream is used again, so the fseek below
        // shows that neither parse() nor the destructor closed it.
        IFFTree tree(source.path(), stream);
        ASSERT_TRUE(tree.parse(tessiv::SourceStdioFile));
        ASSERT_TRUE(tree.parse(tessiv::SourceStdioFile)) << "a second parse reuses the stream";
        EXPECT_EQ(flatten(tree).size(), 3u);
    }
    EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0) << "the caller's stream is still open";
    EXPECT_EQ(std::fclose(stream), 0);

    // Switching source kinds releases the earlier source (LeakSanitizer checks).
    IFFTree tree(source.path());
    // The list returns to the first mode, so each kind of source is also left again for another
    // one.
    ASSERT_TRUE(tree.parse(tessiv::SourceFileInMemory));
    ASSERT_TRUE(tree.parse(tessiv::SourceMappedFile));
    ASSERT_TRUE(tree.parse(tessiv::SourceStdioFile));
    ASSERT_TRUE(tree.parse(tessiv::SourceFileInMemory));
    EXPECT_EQ(flatten(tree).size(), 3u);

    // Only the stdio mode has its message checked. The two calls after the capture are tested for
    // their result alone.
    IFFTree missing(source.path() + ".missing");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(missing.parse(tessiv::SourceStdioFile));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening file\n");
    EXPECT_FALSE(missing.parse(tessiv::SourceFileInMemory));
    EXPECT_FALSE(missing.parse(tessiv::SourceMappedFile));
}

TEST(IFFTree, SeeksLikeAStreamInTheMemoryModes)
{
    const std::string bytes = minimalWav();
    // No parse() is called: a tree over caller memory can be read and moved at once. `bytes` must
    // stay unchanged and alive as long as the tree.
    IFFTree tree(bytes.data(), bytes.size());
    char four[4];
    EXPECT_TRUE(tree.seek(8, 0));
    EXPECT_EQ(tree.read(four, 1, 4), 4u);
    EXPECT_EQ(std::string(four, 4), "WAVE");
    EXPECT_TRUE(tree.seek(-4, 1));
    EXPECT_EQ(tree.tell(), 8);
    // From the end, the offset counts backwards: 4 gives 44 - 4 = 40, whereas fseek would need -4
    // for the same place.
    EXPECT_TRUE(tree.seek(4, 2));
    EXPECT_EQ(tree.tell(), static_cast<std::int64_t>(bytes.size() - 4));
    // The result counts bytes, not items. 2 * 4 = 8 bytes are asked for, 4 are left, and 4 is
    // returned where fread would say 2. The limit also keeps the read within the 4-byte buffer.
    EXPECT_EQ(tree.read(four, 2, 4), 4u) << "a read stops at the end of the data";
    EXPECT_EQ(tree.read(four, 1, 4), 0u);
    EXPECT_TRUE(tree.seek(100, 0)) << "past the end is allowed";
    EXPECT_EQ(tree.read(four, 1, 4), 0u);
    EXPECT_FALSE(tree.seek(-1, 0)) << "before the start is not";
    // 7 is none of the three origins 0, 1 and 2, so it is refused even with an offset of 0.
    EXPECT_FALSE(tree.seek(0, 7));
    EXPECT_EQ(tree.read(four, 0, 4), 0u);
}

} // namespace
