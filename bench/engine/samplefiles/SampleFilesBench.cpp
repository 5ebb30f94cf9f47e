// Whole-file loading speed: a 60 s, 24-bit stereo, 48 kHz WAV internalized to float
// planes by the internal reader in each tree mode, its FLAC decoded, and the same
// WAV through libsndfile as the reference. Reports MB/s of file data and the time per
// frame (ns). The files are made once in TMPDIR (or /tmp); FLAC needs the flac program.
#include "AudioFileFactory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kFrames = 60 * 48000;
constexpr int kChannels = 2;
constexpr std::int64_t kDataBytes = kFrames * kChannels * 3;

struct Files {
    std::string wav;   // internal reader
    std::string upper; // same bytes, upper-case extension: libsndfile
    std::string flac;
    bool flacOk = false;
};

void put32(std::FILE* f, std::uint32_t v) { std::fwrite(&v, 4, 1, f); }
void put16(std::FILE* f, std::uint16_t v) { std::fwrite(&v, 2, 1, f); }

bool writeWav(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite("RIFF", 1, 4, f);
    put32(f, static_cast<std::uint32_t>(36 + kDataBytes));
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, kChannels);
    put32(f, 48000);
    put32(f, 48000 * kChannels * 3);
    put16(f, kChannels * 3);
    put16(f, 24);
    std::fwrite("data", 1, 4, f);
    put32(f, static_cast<std::uint32_t>(kDataBytes));
    std::vector<std::uint8_t> block(48000 * kChannels * 3);
    std::uint32_t x = 12345;
    for (int second = 0; second < 60; ++second) {
        for (std::size_t i = 0; i < block.size(); i += 3) {
            x = x * 1664525u + 1013904223u;
            // Quiet noise on a slow wave: realistic enough for FLAC's predictor.
            const std::int32_t v = static_cast<std::int32_t>((i / 3) % 480) * 8000 + static_cast<std::int32_t>(x >> 22);
            block[i] = static_cast<std::uint8_t>(v);
            block[i + 1] = static_cast<std::uint8_t>(v >> 8);
            block[i + 2] = static_cast<std::uint8_t>(v >> 16);
        }
        std::fwrite(block.data(), 1, block.size(), f);
    }
    return std::fclose(f) == 0;
}

const Files& files()
{
    static const Files made = [] {
        Files f;
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/samplefiles-bench";
        std::system(("mkdir -p '" + dir + "'").c_str());
        f.wav = dir + "/long24.wav";
        f.upper = dir + "/long24.WAV";
        f.flac = dir + "/long24.flac";
        if (writeWav(f.wav)) {
            std::system(("cp '" + f.wav + "' '" + f.upper + "'").c_str());
            f.flacOk = std::system(("flac -s -f -o '" + f.flac + "' '" + f.wav + "' >/dev/null 2>&1").c_str()) == 0;
        }
        tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
        return f;
    }();
    return made;
}

void internalize(benchmark::State& state, const std::string& path, std::uint32_t mode, int expectedKind)
{
    auto* factory = tessiv::QUDA::Factory::instance();
    for (auto _ : state) {
        AudioFileInfo info;
        AudioFileHandle* h = factory->open(path.c_str(), info, mode);
        if (!h || h->kind != expectedKind) {
            state.SkipWithError("cannot open the file with the expected reader");
            factory->close(h);
            return;
        }
        const std::uint64_t bytes = factory->internalize(h, info, 4, false);
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(h->planes[1]);
        factory->close(h);
    }
    state.SetBytesProcessed(state.iterations() * kDataBytes);
    // Seconds per frame, printed with an SI prefix (for example "7.4n" = 7.4 ns).
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_InternalizeWav(benchmark::State& state)
{
    internalize(state, files().wav, static_cast<std::uint32_t>(state.range(0)), KIND_INTERNAL);
}
BENCHMARK(BM_InternalizeWav)->Arg(0x10001)->Arg(0x40001)->Arg(0x80001)->Unit(benchmark::kMillisecond);

void BM_DecodeFlac(benchmark::State& state)
{
    if (!files().flacOk) {
        state.SkipWithError("no flac program to make the file");
        return;
    }
    internalize(state, files().flac, 0x80001, KIND_INTERNAL);
}
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond);

void BM_LibsndfileReference(benchmark::State& state)
{
    internalize(state, files().upper, 0x40001, KIND_SNDFILE);
}
BENCHMARK(BM_LibsndfileReference)->Unit(benchmark::kMillisecond);

} // namespace
