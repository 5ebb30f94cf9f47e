// onset_bench: the wave editor's onset detector on a 60 s sox-made burst train at 44.1 kHz,
// in milliseconds per second of audio, beside the wall time of aubio's onset tool on the same
// file (both best of a few runs). Needs sox and aubio-tools; run by hand.
#include "OnsetDetector.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Walks the RIFF chunks up to the sample data. Sample width and channel count are not checked: the
// bytes are taken as 16-bit mono, which is what main has sox write.
bool readWav16(const std::string& path, std::vector<int16_t>& frames, int& rate)
{
    std::ifstream f(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0)
        return false;
    // Skips the RIFF tag, the overall size and the WAVE tag, four bytes each.
    std::size_t at = 12;
    rate = 0;
    while (at + 8 <= b.size()) {
        uint32_t size;
        std::memcpy(&size, b.data() + at + 4, 4);
        if (b.compare(at, 4, "fmt ") == 0)
            std::memcpy(&rate, b.data() + at + 12, 4);
        if (b.compare(at, 4, "data") == 0) {
            // A size field larger than the rest of the file is cut to the bytes present, then
            // halved to samples.
            const std::size_t n = std::min<std::size_t>(size, b.size() - at - 8) / 2;
            frames.resize(n);
            std::memcpy(frames.data(), b.data() + at + 8, n * 2);
            // The rate is still 0 if no format chunk came before the data, and the file is then
            // refused.
            return rate > 0;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

} // namespace

int main()
{
    // A writable array, because mkdtemp puts the name it chose in place of the X characters.
    char dir[] = "/tmp/onset_bench.XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string wav = std::string(dir) + "/train60.wav";
    // One burst is 0.25 s of silence, 0.1 s of tone and 0.15 s of silence, 0.5 s in all. Repeating
    // it 119 times more gives 120 bursts, or 60 s.
    const std::string make = "sox -n -r 44100 -b 16 -c 1 '" + wav +
                             "' synth 0.1 square 220 fade 0 0.1 0.09 pad 0.25 0.15 repeat 119";
    std::vector<int16_t> frames;
    int rate = 0;
    if (std::system(make.c_str()) != 0 || !readWav16(wav, frames, rate)) {
        std::fprintf(stderr, "onset_bench: sox could not make %s\n", wav.c_str());
        return 1;
    }
    const double seconds = double(frames.size()) / rate;
    constexpr int kRuns = 3;

    double ours = 1e300;
    std::size_t found = 0;
    for (int r = 0; r < kRuns; ++r) {
        // A new list each time, so found is the count of one run and the list's growth is part of
        // the time.
        std::vector<OnsetPoint> out;
        const auto t0 = Clock::now();
        detectOnsetsInt16(frames.data(), frames.size(), out, float(rate));
        ours = std::min(ours, msSince(t0));
        found = out.size();
    }

    double aubio = 1e300;
    const std::string run = "aubioonset -i '" + wav + "' > /dev/null 2>&1";
    for (int r = 0; r < kRuns; ++r) {
        const auto t0 = Clock::now();
        if (std::system(run.c_str()) != 0) {
            // One failed run drops the earlier times too, and the negative value selects the "not
            // available" line below. A successful time includes starting the program and reading
            // the file, while the detector above gets its samples from memory.
            aubio = -1.0;
            break;
        }
        aubio = std::min(aubio, msSince(t0));
    }

    std::printf("onset_bench: %.1f s of audio at %d Hz, %zu onsets\n", seconds, rate, found);
    std::printf("detectOnsetsInt16: %.2f ms per second of audio (%.1f ms)\n", ours / seconds, ours);
    if (aubio > 0.0)
        std::printf("aubioonset wall time: %.1f ms; ratio ours / aubioonset: %.2f\n", aubio, ours / aubio);
    else
        std::printf("aubioonset: not available\n");
    // The file goes first, as rmdir removes only an empty directory.
    std::remove(wav.c_str());
    rmdir(dir);
    return 0;
}
