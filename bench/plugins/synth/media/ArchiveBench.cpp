// Extraction from a solid 7z and a zip, 100 members of 64 KiB each, from file and from
// memory: the last member alone, and every member in order (one decode pass for the
// 7z when the reader streams forward).
#include "MetaContainer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kMembers = 100;
constexpr size_t kMemberSize = 64 * 1024;

// Writes the members, packs them with the command-line tools 7z and zip, then loads both archives,
// so the file and memory cases read the same bytes. The folder goes when the object is destroyed.
struct Fixture {
    fs::path dir;
    std::string sevenZip, zip;
    std::vector<uint8_t> sevenZipBytes, zipBytes;

    Fixture()
    {
        dir = fs::temp_directory_path() / "archive-bench";
        // Clears what an aborted run left behind, since std::abort skips the destructor.
        fs::remove_all(dir);
        fs::create_directories(dir / "in");
        // The fixed seed gives the same members on every run. Twelve different characters keep
        // them compressible without being trivial.
        std::mt19937 rng(7);
        for (int i = 0; i < kMembers; ++i) {
            std::string body(kMemberSize, ' ');
            for (auto& c : body)
                c = "abcdefghij \n"[rng() % 12];
            char name[16];
            std::snprintf(name, sizeof name, "m%03d.vgm", i);
            std::ofstream(dir / "in" / name, std::ios::binary) << body;
        }
        sevenZip = (dir / "t.7z").string();
        zip = (dir / "t.zip").string();
        const std::string in = (dir / "in").string();
        // The archives are written next to "in", not inside it, so neither packs itself or the
        // other. The switch -ms=on makes the 7z solid, and zip runs only if 7z succeeded.
        if (std::system(("cd '" + in + "' && 7z a -bd -y -ms=on '" + sevenZip + "' . >/dev/null && zip -q -r '" + zip +
                         "' .")
                            .c_str()) != 0)
            std::abort();
        sevenZipBytes = read(sevenZip);
        zipBytes = read(zip);
    }
    ~Fixture() { fs::remove_all(dir); }

    static std::vector<uint8_t> read(const std::string& p)
    {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

// Built on the first call and shared by all benchmarks until the program exits.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Returns an opened container or aborts. The memory form gets a pointer into the fixture's
// vectors, which outlive every container made here. Callers run this inside their timed loop, so
// opening is part of each figure.
std::unique_ptr<tessiv::MetaContainer> make(bool sevenZip, bool memory)
{
    auto& f = fixture();
    const auto& bytes = sevenZip ? f.sevenZipBytes : f.zipBytes;
    auto c = memory ? std::make_unique<tessiv::MetaContainer>(bytes.data(), bytes.size())
                    : std::make_unique<tessiv::MetaContainer>(sevenZip ? f.sevenZip : f.zip);
    if (!c->open())
        std::abort();
    return c;
}

// In the solid 7z the last member sits behind the other 99, yet the rate counts only its own 64
// KiB. The 7z figure is therefore low by design, and comparable with the zip's.
void extractLast(benchmark::State& state)
{
    const bool sevenZip = state.range(0), memory = state.range(1);
    fixture(); // archives are built outside the timing
    std::vector<uint8_t> out;
    for (auto _ : state) {
        auto c = make(sevenZip, memory);
        if (!c->extractToVector(c->entries.back(), out))
            state.SkipWithError("extract failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMemberSize);
}

void extractAll(benchmark::State& state)
{
    const bool sevenZip = state.range(0), memory = state.range(1);
    fixture(); // archives are built outside the timing
    std::vector<uint8_t> out;
    for (auto _ : state) {
        auto c = make(sevenZip, memory);
        for (const auto& e : c->entries)
            if (!c->extractToVector(e, out))
                state.SkipWithError("extract failed");
    }
    // One iteration counts 100 x 65,536 = 6,553,600 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kMembers * kMemberSize);
}

} // namespace

// Arguments: {7z?, memory?}
BENCHMARK(extractLast)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"7z", "memory"})->Unit(benchmark::kMillisecond);
BENCHMARK(extractAll)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"7z", "memory"})->Unit(benchmark::kMillisecond);
