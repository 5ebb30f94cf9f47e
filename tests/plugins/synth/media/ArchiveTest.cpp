/*
 * Checks how MetaContainer lists and extracts archive members, and what it refuses. The zip and
 * gzip sources are built byte by byte in memory, so their headers can declare a size that the body
 * does not have. The last test needs real files and a 7z command on the path, because it is about
 * reading a solid archive out of order.
 */
#include "AllocationCounter.h"
#include "MetaContainer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using tessiv::MetaContainer;

namespace {

// Low byte first, as zip and gzip expect: 0x1234 is appended as 0x34, 0x12. Bits above 16 are
// dropped.
void put16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// One stored member whose headers declare `declared` uncompressed bytes.
std::vector<uint8_t> storedZip(const std::string& name, const std::string& body, uint32_t declared)
{
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    std::vector<uint8_t> z;
    // Writes either of the two headers a zip member needs. They share most fields, so one lambda
    // keeps name, checksum and sizes equal in both.
    auto header = [&](bool central) {
        put32(z, central ? 0x02014B50 : 0x04034B50);
        if (central)
            put16(z, 20);
        put16(z, 20);
        put16(z, 0);
        put16(z, 0);
        put32(z, 0);
        put32(z, crc);
        put32(z, body.size());
        // Only the uncompressed size comes from the caller; the compressed size above is the true
        // length of the body.
        put32(z, declared);
        put16(z, name.size());
        put16(z, 0);
        if (central) {
            put16(z, 0);
            put16(z, 0);
            put16(z, 0);
            put32(z, 0);
            put32(z, 0);
        }
        z.insert(z.end(), name.begin(), name.end());
    };
    header(false);
    z.insert(z.end(), body.begin(), body.end());
    // Taken before the second header is written, because the end record needs its offset. For
    // "a.vgm" with a 10-byte body the offset is 30 + 5 + 10 = 45 and the central size is 46 + 5 =
    // 51.
    const uint32_t central = z.size();
    header(true);
    const uint32_t centralSize = z.size() - central;
    put32(z, 0x06054B50);
    put32(z, 0);
    put16(z, 1);
    put16(z, 1);
    put32(z, centralSize);
    put32(z, central);
    put16(z, 0);
    return z;
}

std::vector<uint8_t> gzipOf(const std::string& body, uint32_t isize)
{
    std::vector<uint8_t> out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    z_stream z{};
    // Negative window bits select raw deflate without a zlib wrapper, since the gzip header and
    // trailer are written by hand.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives enough room for the single Z_FINISH call to complete; the buffer is cut
    // to the real length afterwards.
    std::vector<uint8_t> packed(deflateBound(&z, body.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = body.size();
    z.next_out = packed.data();
    z.avail_out = packed.size();
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    out.insert(out.end(), packed.begin(), packed.end());
    put32(out, crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    put32(out, isize);
    return out;
}

} // namespace

TEST(archive, DeclaredHugeMembersAreListedButNeverAllocated)
{
    const std::string body(1000, 'x');
    // 3u << 30 is 3 GiB, which still fits the 32-bit field, while the body holds only 1000 bytes.
    const std::vector<std::vector<uint8_t>> sources = {storedZip("big.vgm", body, 3u << 30),
                                                       gzipOf(body, 0xFFFFFFF0u)};
    for (const auto& bytes : sources) {
        MetaContainer c(bytes.data(), bytes.size());
        ASSERT_TRUE(c.open());
        ASSERT_EQ(c.entries.size(), 1u);
        EXPECT_GT(c.entries[0].size, MetaContainer::kMaxEntrySize);
        std::vector<uint8_t> out;
        // Created after open(), so that the extraction calls are what it measures.
        tessiv::test::AllocationCounter counter;
        EXPECT_FALSE(c.extractToVector(c.entries[0], out));
        // The refusal has to come before any write, as the buffer has no room for the declared
        // size.
        EXPECT_FALSE(c.extract(c.entries[0], out.data()));
        EXPECT_LT(counter.largestRequest(), MetaContainer::kMaxEntrySize);
    }
}

TEST(archive, ZipFromMemoryMatchesItsDeclaredSize)
{
    const std::string body = "chip music";
    auto bytes = storedZip("a.vgm", body, body.size());
    MetaContainer c(bytes.data(), bytes.size());
    ASSERT_TRUE(c.open());
    std::vector<uint8_t> out;
    ASSERT_TRUE(c.extractToVector(c.entries.at(0), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), body);
    // An entry whose size disagrees with the archive is refused.
    auto wrong = c.entries[0];
    wrong.size += 1;
    EXPECT_FALSE(c.extractToVector(wrong, out));
}

TEST(archive, ShortMemoryBlocksAndUnknownKindsAreNotOpened)
{
    // Begins like gzip but ends before the 10-byte header is complete.
    const uint8_t gz[4] = {0x1F, 0x8B, 8, 0};
    MetaContainer tiny(gz, sizeof gz);
    EXPECT_FALSE(tiny.open());
    EXPECT_EQ(tiny.magic, 0u);
    MetaContainer missing(std::string("/nonexistent/file.zip"));
    EXPECT_FALSE(missing.open());
    MetaContainer folder(std::string("/"));
    EXPECT_FALSE(folder.open());
}

// The reader streams: members read out of order reopen it and still come out right.
TEST(archive, SevenZipMembersExtractInAnyOrder)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "media-7z-order";
    // Clears what a run that stopped at a failed assertion left behind, since the removal at the
    // end is then skipped.
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    std::vector<std::string> bodies;
    // The fixed seed gives the same member bytes in each run.
    std::mt19937 noise(3);
    for (int i = 0; i < 3; ++i) {
        // Incompressible members: libarchive's skip over them is what used to fail.
        std::string body(65536, '\0');
        for (auto& c : body)
            c = char(noise());
        bodies.push_back(body);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // 7z reads it.
        std::ofstream(dir / "in" / ("m" + std::to_string(i)), std::ios::binary) << bodies.back();
    }
    const std::string archive = (dir / "t.7z").string();
    // -ms=on packs the members into one solid stream, so reaching an earlier one means starting
    // again. The cd keeps the stored names to plain m0, m1 and m2.
    const std::string cmd = "cd '" + (dir / "in").string() + "' && 7z a -bd -y -ms=on '" + archive + "' m0 m1 m2 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    MetaContainer c(archive);
    ASSERT_TRUE(c.open());
    ASSERT_EQ(c.entries.size(), 3u);
    // Covers a skip forward, a step back, two reads in sequence and a repeat of the same member.
    for (int i : {2, 0, 1, 2, 2}) {
        const auto& e = c.entries[i];
        std::vector<uint8_t> out;
        ASSERT_TRUE(c.extractToVector(e, out)) << e.name;
        // The body is chosen by the digit in the entry's name, so the test does not depend on the
        // order in which 7z stored the members.
        EXPECT_EQ(std::string(out.begin(), out.end()), bodies[e.name[1] - '0']) << e.name;
    }
    fs::remove_all(dir);
}
