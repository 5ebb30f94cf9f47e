// Playback cost of the media player: a generated 10 s VGM with YM2612 PCM writes at
// 44,100 a second and 16 sample streams at 44,100 Hz.
//
// 1. VGM::Reader on a bare QuantumManager at the media chip's 894,886.25 frames/s
//    with a callback that does nothing: timer events per second of work and the
//    real-time factor (song seconds per second of work).
// 2. The same file through Daskell_ctrl on real chips (renderChips in 512-frame
//    quanta): the real-time factor.
//
// Run: media_stream_bench [seconds] (figures from a build without sanitizers).
#include "Daskell_ctrl.h"
#include "Reader.h"
#include "socket/DaskellEmu.h"

#include <TVK/Files.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kChipRate = 894886.25;
constexpr int kStreams = 16;
constexpr uint32_t kSamples = 44100;

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}

void add32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> makeSong(int seconds)
{
    constexpr size_t kHeader = 0x100;
    std::vector<uint8_t> v(kHeader, 0);
    v[0] = 'V', v[1] = 'g', v[2] = 'm', v[3] = ' ';
    put32(v, 0x08, 0x171);
    put32(v, 0x2C, 7670453);
    put32(v, 0x34, kHeader - 0x34);
    // One second of 8-bit PCM as data block 0.
    v.insert(v.end(), {0x67, 0x66, 0x00});
    add32(v, kSamples);
    for (uint32_t i = 0; i < kSamples; ++i)
        v.push_back(uint8_t(128 + 100 * ((i / 50) % 2)));
    for (int s = 0; s < kStreams; ++s) {
        v.insert(v.end(), {0x90, uint8_t(s), 0x02, 0x00, 0x2A});
        v.insert(v.end(), {0x91, uint8_t(s), 0x00, 0x01, 0x00});
        v.insert(v.end(), {0x92, uint8_t(s)});
        add32(v, 44100);
    }
    for (int second = 0; second < seconds; ++second) {
        // Every stream starts the block again each second.
        for (int s = 0; s < kStreams; ++s)
            v.insert(v.end(), {0x95, uint8_t(s), 0x00, 0x00, 0x00});
        v.insert(v.end(), {0xE0, 0, 0, 0, 0});
        for (uint32_t i = 0; i < kSamples; ++i)
            v.push_back(0x81); // YM2612 DAC byte from the block, then one sample
    }
    v.push_back(0x66);
    put32(v, 0x04, uint32_t(v.size() - 4));
    put32(v, 0x18, uint32_t(seconds) * kSamples);
    return v;
}

class Quiet final : public MediaCallback {
public:
    void onWrite(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { ++writes; }
    void onDACSample(uint32_t, uint32_t, int32_t, int32_t) override { ++samples; }
    uint64_t writes = 0, samples = 0;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void onBareManager(const std::string& path, int seconds)
{
    Quiet quiet;
    tessiv::QuantumManager manager;
    manager.setTimeScale(kChipRate);
    VGM::Reader reader(&quiet, nullptr);
    if (!reader.open(path) || !reader.selectSong(0)) {
        std::printf("bare: the song does not open\n");
        return;
    }
    reader.play();
    reader.resume(manager);
    const uint64_t frames = uint64_t(seconds * kChipRate);
    uint64_t events = 0;
    const auto start = std::chrono::steady_clock::now();
    while (manager.now() < frames)
        events += manager.advance(frames - manager.now()) == 0;
    const double took = since(start);
    reader.pause(manager);
    std::printf("bare manager: %llu timer events, %.3g events/s, %llu writes, %llu samples, real-time x%.1f\n",
                (unsigned long long)events, events / took, (unsigned long long)quiet.writes,
                (unsigned long long)quiet.samples, seconds / took);
}

void throughController(const std::string& path, int seconds)
{
    constexpr uint64_t kQuantum = 512;
    std::array<std::unique_ptr<Daskell_emu>, 4> chips;
    std::vector<ChipEmu*> list;
    for (auto& c : chips) {
        c = std::make_unique<Daskell_emu>();
        c->initialize(16384, nullptr, 2123);
        list.push_back(c.get());
    }
    const ChipInfo* info = chips[0]->getInfo();
    const uint64_t clockIndex = uint64_t(info->defaultClockIndex);
    const double clock = info->clocks[clockIndex];
    const double rate = clock / double(info->clockDivider);
    for (auto& c : chips)
        c->selectClock(clockIndex, 48000);
    Daskell_ctrl ctrl(&list, nullptr);
    ctrl.initialise("", 2123);
    ctrl.setRates(clockIndex, rate, clock);
    if (!ctrl.openMedia(0, path)) {
        std::printf("controller: the song does not open\n");
        return;
    }
    ctrl.setControl(2, 1.0);
    std::array<std::vector<int32_t>, 4> buffers;
    for (auto& b : buffers)
        b.assign(kQuantum, 0);
    const uint64_t frames = uint64_t(seconds * rate);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t done = 0; done < frames; done += kQuantum) {
        std::array<int32_t*, 4> ptrs{};
        for (size_t c = 0; c < 4; ++c)
            ptrs[c] = buffers[c].data();
        ctrl.renderChips(ptrs.data(), 4, int64_t(kQuantum));
    }
    std::printf("controller with real chips: real-time x%.1f\n", seconds / since(start));
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::vector<uint8_t> song = makeSong(seconds);
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/media_stream_bench.vgm";
    if (!writeFile(path, song.data(), song.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    onBareManager(path, seconds);
    throughController(path, seconds);
    std::remove(path.c_str());
    return 0;
}
