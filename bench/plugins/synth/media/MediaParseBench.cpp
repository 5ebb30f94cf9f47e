// Parse speed and allocation volume of the song readers: an 8 MB VGM image (a 1 MB
// PCM block played through YM2612 DAC bytes) and a dump of 1M OPK2 records, both
// made in memory. Prints MB/s and bytes allocated per MB parsed.
#include "SongModel.h"

#include <TVK/VirtualFile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Sum of the sizes asked of operator new. Deletes don't lower it, so it shows volume, not peak
// use.
std::atomic<uint64_t> g_allocated{0};

// Stores x in little-endian order over four bytes that must already exist: 0x171 becomes 71 01 00
// 00.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}

std::vector<uint8_t> makeVGM()
{
    constexpr size_t kSize = 8u << 20, kBlock = 1u << 20, kHeader = 0x100;
    std::vector<uint8_t> v(kHeader, 0);
    v[0] = 'V', v[1] = 'g', v[2] = 'm', v[3] = ' ';
    put32(v, 0x08, 0x171);
    put32(v, 0x2C, 7670453);
    // VGM offsets count from their own field: 0x100 - 0x34 = 0xCC leads to the first byte after
    // the header.
    put32(v, 0x34, kHeader - 0x34);
    v.insert(v.end(), {0x67, 0x66, 0x00, 0, 0, 0, 0});
    // Fills in the four size bytes just appended as zeros.
    put32(v, v.size() - 4, kBlock);
    for (size_t i = 0; i < kBlock; ++i)
        v.push_back(uint8_t(i * 7));
    uint64_t samples = 0;
    // A pass adds at most three bytes and the end mark one more, so stopping four short keeps the
    // image under 8 MiB.
    for (size_t i = 0; v.size() + 4 < kSize; ++i) {
        if (i % 64 == 0) {
            v.insert(v.end(), {0x52, 0x28, uint8_t(i)});
        } else {
            // Commands 0x80 and 0x81 write one DAC byte and then wait zero or one sample, so the
            // sample total grows only on odd i.
            v.push_back(uint8_t(0x80 | (i & 1)));
            samples += i & 1;
        }
    }
    v.push_back(0x66);
    // The end offset and the sample total go in last, because they are known only once the stream
    // is complete.
    put32(v, 0x04, uint32_t(v.size() - 4));
    put32(v, 0x18, uint32_t(samples));
    return v;
}

// Makes 1,048,576 records of four bytes, exactly the reserved 4 MiB. Record 40 is 00 03 10 28 in
// hex.
std::vector<uint8_t> makeOPK2()
{
    std::vector<uint8_t> v;
    v.reserve(4u << 20);
    for (uint32_t i = 0; i < (1u << 20); ++i)
        v.insert(v.end(), {0x00, uint8_t(i % 37), uint8_t(0x10 + i % 8), uint8_t(i)});
    return v;
}

// Runs three rounds, each on a fresh song, and keeps the fastest time and the last round's
// allocations. Building and destroying the song stay outside both figures. A failed parse ends the
// program with status 1.
template <typename Parse>
void measure(const char* name, const std::vector<uint8_t>& image, Parse parse)
{
    double best = 1e9;
    uint64_t allocated = 0;
    for (int round = 0; round < 3; ++round) {
        VGM::VGMX song;
        const uint64_t before = g_allocated.load();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = parse(song, image);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocated = g_allocated.load() - before;
        if (!ok) {
            std::printf("%s: parse failed: %s\n", name, song.parseLog.c_str());
            std::exit(1);
        }
        best = std::min(best, seconds);
    }
    const double mb = double(image.size()) / (1 << 20);
    std::printf("%s_mb=%.1f\n%s_mb_per_s=%.1f\n%s_bytes_allocated_per_mb=%.0f\n", name, mb, name, mb / best, name,
                double(allocated) / mb);
}

} // namespace

void* operator new(std::size_t size)
{
    g_allocated += size;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main()
{
    const std::vector<uint8_t> vgm = makeVGM();
    measure("vgm", vgm, [](VGM::VGMX& song, const std::vector<uint8_t>& image) {
        tessiv::VirtualRAMFile file(image.data(), image.size());
        return VGM::parseVGMFile(song, file, true);
    });
    const std::vector<uint8_t> dump = makeOPK2();
    measure("opk2", dump, [](VGM::VGMX& song, const std::vector<uint8_t>& image) {
        return song.importOPK2DumpBuffer(image.data(), image.size());
    });
    return 0;
}
