// Parsing a 512 MiB WAV and fetching its data chunk, per source kind. Each pass
// also reads one byte of every 4 KiB page of the chunk, so that a mapping pays
// for its page faults like the other kinds pay for their reads. After the first
// pass the file sits in the page cache: the figures show the tree's own costs.
#include <TVK/IFFTree.h>
#include <TVK/VirtualFile.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kChunkDataBytes = 512ull << 20;

void putLE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Made once per run and removed at exit.
struct BigWav {
    std::string path;
    BigWav()
    {
        path = (std::filesystem::temp_directory_path() / ("tvk-chunkbench-" + std::to_string(getpid()) + ".wav"))
                   .string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            path.clear();
            return;
        }
        std::uint8_t header[44] = {};
        std::memcpy(header, "RIFF", 4);
        putLE32(header + 4, static_cast<std::uint32_t>(36 + kChunkDataBytes));
        std::memcpy(header + 8, "WAVEfmt ", 8);
        putLE32(header + 16, 16);
        const std::uint8_t fmt[16] = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0};
        std::memcpy(header + 20, fmt, 16);
        std::memcpy(header + 36, "data", 4);
        putLE32(header + 40, static_cast<std::uint32_t>(kChunkDataBytes));
        bool ok = std::fwrite(header, 1, 44, f) == 44;
        std::vector<std::uint8_t> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i * 31);
        for (std::uint64_t written = 0; ok && written < kChunkDataBytes; written += block.size())
            ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
        if (std::fclose(f) != 0 || !ok) {
            std::remove(path.c_str());
            path.clear();
        }
    }
    ~BigWav()
    {
        if (!path.empty())
            std::remove(path.c_str());
    }
};

const std::string& bigWav()
{
    static BigWav wav;
    return wav.path;
}

void BM_ParseAndFetchData(benchmark::State& state)
{
    const auto mode = static_cast<tessiv::IFFSourceMode>(state.range(0));
    const std::string& path = bigWav();
    if (path.empty()) {
        state.SkipWithError("could not write the 512 MiB WAV into the temporary folder");
        return;
    }
    std::uint64_t sum = 0;
    for (auto _ : state) {
        std::unique_ptr<tessiv::IFFTree> owner(mode == tessiv::SourceVirtualFile
                                                   ? new tessiv::IFFTree(new tessiv::VKTFile(path), true)
                                                   : new tessiv::IFFTree(path));
        tessiv::IFFTree& tree = *owner;
        if (!tree.parse(mode)) {
            state.SkipWithError("parse failed");
            return;
        }
        const tessiv::IFFTreeNode* data = tree.root->children.at(0)->findChild("data");
        const std::uint8_t* bytes = data ? tree.getChunkData(data, false) : nullptr;
        if (!bytes) {
            state.SkipWithError("no data chunk");
            return;
        }
        for (std::uint64_t i = 0; i < data->size; i += 4096)
            sum += bytes[i];
        tree.releaseChunkData(bytes);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kChunkDataBytes + 44)));
}

} // namespace

BENCHMARK(BM_ParseAndFetchData)
    ->ArgName("mode")
    ->Arg(tessiv::SourceFileInMemory)
    ->Arg(tessiv::SourceMappedFile)
    ->Arg(tessiv::SourceStdioFile)
    ->Arg(tessiv::SourceVirtualFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
