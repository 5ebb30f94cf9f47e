/*
 * Writes containers with writeContainer, reads them back through readContainer (from a path) and
 * unpackContainer (from memory), and checks both header and data. Most cases start at pack(),
 * which leaves packed.vkt in the test folder and returns its bytes, so a test can reopen the file
 * or alter the copy. The bytes are a 32-byte header followed by a compressed payload, stored
 * either plain or scrambled. Input that is not a container passes through unchanged, while damaged
 * containers give null and one error line per call. Buffers allocated by the readers go back
 * through releaseContainerData.
 */
#include <TVK/Container.h>
#include <TVK/MappedFile.h>

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using tessiv::test::readWholeFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

using namespace std::string_literals;

// The standard fixes mt19937's sequence for a given seed, so a failure repeats with the same
// bytes. Random data hardly compresses, which keeps payloads long.
std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

// The limit of 16 keeps the read inside kindText even if its terminator is missing.
std::string kind(const VKTContainerHeader& h) { return std::string(h.kindText, strnlen(h.kindText, 16)); }

std::string pack(const std::string& data, bool plain, const char* kindText = "bin")
{
    const std::string path = testDir() + "/packed.vkt";
    VKTContainerHeader header;
    header.payloadPlain = plain ? 1 : 0;
    // For a text of 15 characters or more strncpy adds no terminator, so the last byte of kindText
    // keeps the value the header was created with.
    std::strncpy(header.kindText, kindText, 15);
    EXPECT_TRUE(writeContainer(path, data.data(), static_cast<std::uint32_t>(data.size()), header));
    EXPECT_EQ(header.version, 1000u);
    EXPECT_EQ(header.magic, kVKTContainerMagic);
    EXPECT_EQ(header.uncompressedSize, data.size());
    return readWholeFile(path);
}

// Overwrites four bytes in host byte order; the string must already hold at least at + 4 bytes.
void putU32(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

TEST(Container, FileLayout)
{
    const std::string data(5000, 'q');
    const std::string file = pack(data, true, "sfz");
    ASSERT_GT(file.size(), 32u);
    EXPECT_EQ(file.substr(0, 4), "FKVT");
    std::uint32_t words[4];
    // Copying into an array avoids reading the character buffer through a misaligned or wrongly
    // typed pointer.
    std::memcpy(words, file.data(), 16);
    EXPECT_EQ(words[1], 1000u);
    EXPECT_EQ(words[2], 1u);
    EXPECT_EQ(words[3], 5000u);
    EXPECT_EQ(file.substr(16, 16), std::string("sfz") + std::string(13, '\0'));

    // A 20-character kind keeps 15 and byte 31 stays zero.
    const std::string longKind = pack(data, true, "abcdefghijklmnopqrst");
    EXPECT_EQ(longKind.substr(16, 16), std::string("abcdefghijklmno") + '\0');
}

TEST(Container, RoundTripsFromFileAndBlock)
{
    const std::size_t sizes[] = {0, 1, 3, 4, 5, 33, 4096, 100003};
    for (bool plain : {true, false}) {
        for (std::size_t n : sizes) {
            SCOPED_TRACE(std::to_string(n) + (plain ? " plain" : " scrambled"));
            // Odd sizes get random bytes and even ones a single repeated letter, so both poor and
            // strong compression are covered. Size 0 gives an empty string.
            const std::string data = n % 2 ? randomBytes(n, 1) : std::string(n, 'z');
            const std::string file = pack(data, plain);

            VKTContainerHeader header;
            std::uint8_t* out = readContainer(testDir() + "/packed.vkt", header);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(header.version, 1000u);
            EXPECT_EQ(header.payloadPlain, plain ? 1u : 0u);
            EXPECT_EQ(header.uncompressedSize, n);
            EXPECT_EQ(kind(header), "bin");
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), data);
            // The buffer holds one zero byte past the data, which is why even n = 0 must yield a
            // real pointer.
            EXPECT_EQ(out[n], 0);
            releaseContainerData(out);

            VKTContainerHeader blockHeader;
            // The kind "other" must lose to the one stored in the container: the comparison below
            // expects the same header as the file read, with "bin".
            out = unpackContainer(file.data(), static_cast<std::uint32_t>(file.size()), blockHeader, "other");
            ASSERT_NE(out, nullptr);
            EXPECT_NE(static_cast<const void*>(out), file.data());
            EXPECT_EQ(std::memcmp(&blockHeader, &header, sizeof(header)), 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), data);
            releaseContainerData(out);
        }
    }
}

TEST(Container, ScrambledPayloadIsNotTheZlibStream)
{
    const std::string data = std::string(3000, 'a') + randomBytes(3000, 2);
    const std::string plain = pack(data, true);
    const std::string scrambled = pack(data, false);
    ASSERT_EQ(plain.size(), scrambled.size());
    // The range starts at byte 12 because the word at 8 holds the plain flag and differs between
    // the two files. Size and kind, bytes 12 to 31, must match.
    EXPECT_EQ(plain.substr(12, 20), scrambled.substr(12, 20));
    EXPECT_NE(plain.substr(32), scrambled.substr(32));
}

TEST(Container, UnpacksAReadOnlyMappingWithoutChangingIt)
{
    const std::string data = randomBytes(20000, 3) + std::string(20000, 'r');
    const std::string file = pack(data, false);
    std::uint64_t size = 0;
    const void* mapping = mapFile(testDir() + "/packed.vkt", size);
    ASSERT_NE(mapping, nullptr);
    VKTContainerHeader header;
    std::uint8_t* out = unpackContainer(mapping, static_cast<std::uint32_t>(size), header, "");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), data.size()), data);
    // Compared after unpacking, so unscrambling done in place would show up here.
    EXPECT_EQ(std::string(static_cast<const char*>(mapping), size), file);
    releaseContainerData(out);
    unmapFile(mapping);
}

TEST(Container, PlainDataPassesUnchanged)
{
    // The s suffix keeps the embedded zeros, giving 16 bytes; a plain C string would end after the
    // fifth.
    const std::string wav = "RIFF\x24\0\0\0WAVEfmt "s;
    // The kind comes from the file name's extension: the dot in the folder "a.b" does not count
    // for "noext", and 20 characters are cut to 15.
    const struct {
        std::string name;
        std::string kind;
    } cases[] = {
        {"/a.b/sound.wav", "wav"},
        {"/a.b/noext", ""},
        {"/x.abcdefghijklmnopqrst", "abcdefghijklmno"},
    };
    for (const auto& c : cases) {
        const std::string path = testDir() + c.name;
        ASSERT_TRUE(writeWholeFile(path, wav));
        VKTContainerHeader header;
        // A leftover value shows that the reader resets the header instead of relying on a fresh
        // one.
        header.magic = 77;
        std::uint8_t* out = readContainer(path, header);
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), wav.size()), wav);
        EXPECT_EQ(out[wav.size()], 0);
        EXPECT_EQ(header.magic, 0u);
        EXPECT_EQ(header.version, 1u);
        EXPECT_EQ(header.payloadPlain, 0u);
        EXPECT_EQ(header.uncompressedSize, wav.size());
        EXPECT_EQ(kind(header), c.kind) << c.name;
        EXPECT_EQ(header.kindText[15], 0);
        releaseContainerData(out);
    }

    VKTContainerHeader header;
    // Plain data in memory comes back as the very same pointer, with no copy made, so there is
    // nothing to release. The caller's kind is used here, cut to 15 characters.
    const std::uint8_t* same = unpackContainer(wav.data(), static_cast<std::uint32_t>(wav.size()), header,
                                               "a-kind-text-of-twenty");
    EXPECT_EQ(static_cast<const void*>(same), wav.data());
    EXPECT_EQ(header.version, 1u);
    EXPECT_EQ(header.uncompressedSize, wav.size());
    EXPECT_EQ(kind(header), "a-kind-text-of-");
}

TEST(Container, TinyAndMissingFilesGiveNull)
{
    const std::string dir = testDir();
    // Three bytes cannot even hold the four-byte magic.
    ASSERT_TRUE(writeWholeFile(dir + "/three", "abc"));
    VKTContainerHeader header;
    EXPECT_EQ(readContainer(dir + "/three", header), nullptr);
    EXPECT_EQ(readContainer(dir + "/missing", header), nullptr);
}

TEST(Container, DamagedContainersGiveNullWithTheirErrorLine)
{
    const std::string good = pack(std::string(1000, 'k') + randomBytes(1000, 4), true);
    // Replaces only the size field at byte 12. The true size is 2000, so 1999 leaves the output
    // one byte short of room, while 2001 decompresses fully but yields one byte less than claimed.
    auto withSize = [&](std::uint32_t size) {
        std::string bytes = good;
        putU32(bytes, 12, size);
        return bytes;
    };
    std::string damaged = good;
    // Starting at 40 leaves the header and the first eight payload bytes intact, so the damage is
    // met during decompression.
    for (std::size_t i = 40; i < damaged.size(); i += 7)
        damaged[i] = static_cast<char>(~damaged[i]);
    std::string scrambledDamaged = pack(std::string(1000, 'k'), false);
    // Byte 34 is the third payload byte; XOR with a nonzero value is certain to change it.
    scrambledDamaged[34] ^= 0x5A;

    // A 100-byte payload cannot hold 4,000,000,000 bytes: refused before allocating.
    std::string huge(132, '\0');
    std::memcpy(&huge[0], good.data(), 32);
    putU32(huge, 12, 4000000000u);

    // Each case pairs bytes with the start of its expected log line. zlib's uncompress reports
    // incomplete input as a data error, hence the same code for truncation as for flipped bytes.
    const struct {
        const char* what;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"header only", good.substr(0, 32), "RCF INVALID1"},
        {"flipped payload", damaged, "RCF Z_DATA_ERROR"},
        {"flipped scrambled payload", scrambledDamaged, "RCF Z_DATA_ERROR"},
        {"truncated payload", good.substr(0, good.size() - 30), "RCF Z_DATA_ERROR"},
        {"size claimed too small", withSize(1999), "RCF Z_BUF_ERROR"},
        {"size claimed too large", withSize(2001), "RCF INVALID3"},
        {"size beyond any expansion", huge, "RCF INVALID2"},
    };
    const std::string path = testDir() + "/bad.vkt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeWholeFile(path, c.bytes));
        // Created anew for each case, so it holds just the two lines from the calls below, one per
        // reader, which must be identical.
        tessiv::test::LogCapture log;
        VKTContainerHeader header;
        EXPECT_EQ(readContainer(path, header), nullptr);
        EXPECT_EQ(unpackContainer(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), header, ""),
                  nullptr);
        const auto lines = log.messages();
        ASSERT_EQ(lines.size(), 2u) << log.text();
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], lines[0]);
        EXPECT_EQ(log.text().substr(0, 2), "E:");
    }
}

TEST(Container, UnwritablePathsReportFalse)
{
    VKTContainerHeader header;
    // Missing parent folders are not created.
    EXPECT_FALSE(writeContainer(testDir() + "/no/such/folder/x.vkt", "abc", 3, header));
    // A folder in the way of the file is not replaced.
    EXPECT_FALSE(writeContainer(testDir(), "abc", 3, header));
}

} // namespace
