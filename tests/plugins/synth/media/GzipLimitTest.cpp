#include "MetaContainer.h"
#include "SongModel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> gzipOf(const std::vector<uint8_t>& plain)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, plain.size()) + 64);
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = uInt(plain.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void setStatedSize(std::vector<uint8_t>& gz, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        gz[gz.size() - 4 + i] = uint8_t(size >> (8 * i));
}

// A gzip stream of `size` zero bytes, deflated a chunk at a time so that the plain
// bytes are never held whole.
std::vector<uint8_t> gzipOfZeros(uint64_t size)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::vector<uint8_t> zeros(1u << 20, 0);
    std::vector<uint8_t> out;
    std::vector<uint8_t> chunk(1u << 16);
    auto pump = [&](int flush) {
        int rc;
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            rc = deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
        return rc;
    };
    for (uint64_t left = size; left > 0;) {
        const uInt n = uInt(std::min<uint64_t>(left, zeros.size()));
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = n;
        left -= n;
        pump(Z_NO_FLUSH);
    }
    while (pump(Z_FINISH) != Z_STREAM_END) {
    }
    deflateEnd(&z);
    return out;
}

} // namespace

// Members of the cap and one byte less are extracted; one byte more is refused
// before a buffer is made.
TEST(gzipLimit, TheCapIsExactAtItsEdges)
{
    constexpr uint64_t cap = tessiv::MetaContainer::kMaxEntrySize;
    for (const uint64_t size : {cap - 1, cap, cap + 1}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> gz = gzipOfZeros(size);
        tessiv::MetaContainer container(gz.data(), gz.size());
        ASSERT_TRUE(container.open());
        ASSERT_EQ(container.entries.front().size, size);
        std::vector<uint8_t> out;
        std::string reason;
        const bool taken = VGM::extractMember(container, container.entries.front(), out, &reason);
        EXPECT_EQ(taken, size <= cap) << reason;
        EXPECT_EQ(out.size(), taken ? size : 0u);
        if (!taken) {
            EXPECT_NE(reason.find("states " + std::to_string(size) + " bytes, over the 64 MiB cap"), std::string::npos)
                << reason;
        }
    }
}

// What a gzip member may cost is its stated size, never more than the cap: a stream that
// inflates further stops there, and every refusal says why.
TEST(gzipLimit, InflatingStopsAtTheStatedSizeAndRefusalsSayWhy)
{
    const std::vector<uint8_t> zeros(4u << 20, 0);
    std::vector<uint8_t> noise(64u << 10);
    uint32_t state = 1;
    for (uint8_t& b : noise)
        b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    struct Case {
        const char* name;
        uint32_t stated;
        size_t keep; // bytes of the stream kept before the trailer; 0: all
        const char* reason;
    } cases[] = {{"bomb", 1u << 20, 0, "inflates past its stated 1048576 bytes"},
                 {"over the cap", uint32_t(tessiv::MetaContainer::kMaxEntrySize + 1), 0,
                  "it is cut short or damaged (its end states 67108865 bytes"},
                 // What a 259 kB bomb claims: more than any real song inflates to; from
                 // a few kilobytes no stream inflates to it, so the file is damaged.
                 {"255 MiB", uint32_t(255u << 20), 0,
                  "it is cut short or damaged (its end states 267386880 bytes, more than its data can hold)"},
                 {"cut", 64u << 10, 1000, "ends early"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> gz = gzipOf(c.keep ? noise : zeros);
        if (c.keep) {
            std::vector<uint8_t> trailer(gz.end() - 8, gz.end());
            gz.resize(c.keep);
            gz.insert(gz.end(), trailer.begin(), trailer.end());
        }
        setStatedSize(gz, c.stated);
        tessiv::MetaContainer container(gz.data(), gz.size());
        ASSERT_TRUE(container.open()) << c.name;
        ASSERT_EQ(container.entries.size(), 1u);
        std::vector<uint8_t> out;
        std::string reason;
        EXPECT_FALSE(VGM::extractMember(container, container.entries.front(), out, &reason)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }

    std::vector<uint8_t> gz = gzipOf(zeros);
    tessiv::MetaContainer container(gz.data(), gz.size());
    ASSERT_TRUE(container.open());
    std::vector<uint8_t> out;
    std::string reason;
    EXPECT_TRUE(VGM::extractMember(container, container.entries.front(), out, &reason));
    EXPECT_EQ(out.size(), zeros.size());
    EXPECT_TRUE(reason.empty()) << reason;
}
