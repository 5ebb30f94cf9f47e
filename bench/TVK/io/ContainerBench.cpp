// Container throughput in MB/s of unpacked data: packing to a file (compress,
// scramble, write) and unpacking from a file or from a block in memory, plain and
// scrambled. The data is 16 MiB of 16-bit sample-like words, which compress about as
// well as real recordings.
#include <TVK/Container.h>
#include <TVK/Paths.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exactly 16,777,216 bytes: an even number, so the 16-bit fill below leaves no odd byte over, and
// small enough for the 32-bit sizes the container calls take.
constexpr std::size_t kDataBytes = 16u << 20;

// Built on the first call and then shared by reference, so every benchmark packs the same bytes.
const std::vector<std::uint8_t>& sampleData()
{
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> bytes(kDataBytes);
        std::uint32_t noise = 12345;
        // The i + 1 bound keeps the two-byte copy inside the vector even if the size were odd.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same noise in
            // every run.
            noise = noise * 1664525u + 1013904223u;
            const double tone = 12000.0 * std::sin(static_cast<double>(i) * 0.0031);
            // The top noise byte is 0 to 255, so less 128 it adds -128 to 127. With a tone of at
            // most 12,000 either way, the sum stays within 12,128 and fits an int16_t.
            const auto sample = static_cast<std::int16_t>(tone + static_cast<double>(noise >> 24) - 128.0);
            std::memcpy(&bytes[i], &sample, 2);
        }
        return bytes;
    }();
    return data;
}

// The process id keeps parallel runs apart, and the suffix keeps the plain and scrambled files
// apart.
std::string benchPath(bool plain)
{
    return getTempFolder() + "/tvk-containerbench-" + std::to_string(getpid()) + (plain ? "-p" : "-s") + ".vkt";
}

bool packTo(const std::string& path, bool plain)
{
    const auto& data = sampleData();
    VKTContainerHeader header;
    header.payloadPlain = plain ? 1 : 0;
    std::strcpy(header.kindText, "raw");
    return writeContainer(path, data.data(), static_cast<std::uint32_t>(data.size()), header);
}

void BM_ContainerPack(benchmark::State& state)
{
    const bool plain = state.range(0) != 0;
    const std::string path = benchPath(plain);
    for (auto _ : state)
        if (!packTo(path, plain))
            state.SkipWithError("writeContainer failed");
    // Counts unpacked bytes whatever the file's size, so plain and scrambled rates compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
    std::remove(path.c_str());
}

void BM_ContainerReadFile(benchmark::State& state)
{
    const bool plain = state.range(0) != 0;
    const std::string path = benchPath(plain);
    // Packing happens once before the loop, so only reading is timed.
    if (!packTo(path, plain)) {
        state.SkipWithError("writeContainer failed");
        return;
    }
    for (auto _ : state) {
        VKTContainerHeader header;
        std::uint8_t* out = readContainer(path, header);
        if (!out)
            state.SkipWithError("readContainer failed");
        benchmark::DoNotOptimize(out);
        // Each read hands back a new block that has to be released here, or 16 MiB would pile up
        // per iteration.
        releaseContainerData(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
    std::remove(path.c_str());
}

void BM_ContainerUnpackBlock(benchmark::State& state)
{
    const bool plain = state.range(0) != 0;
    const std::string path = benchPath(plain);
    if (!packTo(path, plain)) {
        state.SkipWithError("writeContainer failed");
        return;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Room for data that grows when packed: 16 MiB plus an eighth plus 1 KiB is 18,875,392 bytes.
    // The whole file has to fit, because fread stops at the buffer's end.
    std::vector<std::uint8_t> file(kDataBytes + kDataBytes / 8 + 1024);
    const std::size_t size = f ? std::fread(file.data(), 1, file.size(), f) : 0;
    if (f)
        std::fclose(f);
    // The file is already in memory, so the timed loop does no disk access.
    std::remove(path.c_str());
    for (auto _ : state) {
        VKTContainerHeader header;
        std::uint8_t* out = unpackContainer(file.data(), static_cast<std::uint32_t>(size), header, "");
        if (!out)
            state.SkipWithError("unpackContainer failed");
        benchmark::DoNotOptimize(out);
        releaseContainerData(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

} // namespace

// Argument: 1 = plain payload, 0 = scrambled.
BENCHMARK(BM_ContainerPack)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerReadFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerUnpackBlock)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
