// Cost of the master convolvers as a plain program, for side-by-side comparison with other
// convolution engines on the same files. Builds one master per response (build_ms), feeds
// stereo noise (|x| <= 0.5) in calls of each block size with flush-to-zero and
// denormals-are-zero on, and prints the kernels' vector path and one key=value line per size:
//   class taps block rtf (thread CPU seconds per second of audio) x_realtime (1/rtf)
//   call_ns_median call_ns_p999 call_ns_max
//
//   conv_bench (--ir FILE.wav | --taps N[,N...]) [--rate 48000] [--blocks 1,32,64,256,1024]
//              [--seconds 30] [--cpu N]
//   conv_bench            the headline: make_ir.py's 3 s stereo responses at 48 kHz (144000
//                         taps) and 96 kHz (288000 taps) at every block size, then the build
//                         time and resident size of a 3 s and a 10 s response at 48 kHz.
// Pin with taskset -c N (or --cpu N) for one-core figures; the engine runs no threads.

#include "AudioFileFactory.h"

#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "convolution/Kernels.h"

#include <malloc.h>
#include <pmmintrin.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kestrovan;

namespace {

// Splits a comma-separated list into counts. An empty item reads as 0 and throws, so "64,,256" and
// a trailing comma are refused, and a returned list has at least one entry, which run depends on.
std::vector<std::size_t> sizeList(const std::string& s)
{
    std::vector<std::size_t> v;
    for (std::size_t start = 0;;) {
        const std::size_t comma = s.find(',', start);
        const std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const long long n = std::atoll(item.c_str());
        if (n <= 0)
            throw std::runtime_error("not a positive count: " + item);
        v.push_back(static_cast<std::size_t>(n));
        // Tested only after the item is stored, so the last one, which has no comma behind it, is
        // kept.
        if (comma == std::string::npos)
            return v;
        start = comma + 1;
    }
}

// The caller picks the clock: CLOCK_MONOTONIC for build and call times, CLOCK_THREAD_CPUTIME_ID
// for the CPU load behind rtf. Only differences between two readings of the same clock mean
// anything.
double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Noise decaying by 60 dB over a second, unit energy, like the test responses' tails.
std::vector<float> noiseResponse(std::size_t taps, std::size_t rate, unsigned seed)
{
    // The seed fixes the noise, so runs can be compared. The --taps path passes 1 for the left
    // channel and 2 for the right, which makes the channels differ.
    std::mt19937 rng(seed);
    std::normal_distribution<double> g;
    std::vector<double> h(taps);
    double energy = 0.0;
    for (std::size_t i = 0; i < taps; ++i) {
        // At i = rate the factor is 10^-3, which is -60 dB in amplitude.
        h[i] = g(rng) * std::pow(10.0, -3.0 * static_cast<double>(i) / static_cast<double>(rate));
        energy += h[i] * h[i];
    }
    std::vector<float> out(taps);
    // The fallback to 1 avoids dividing by zero when the response has no energy.
    for (std::size_t i = 0; i < taps; ++i)
        out[i] = static_cast<float>(h[i] / std::sqrt(energy > 0.0 ? energy : 1.0));
    return out;
}

// Both channels must have the same length, since run and buildOnly pass only left.size() to
// createConvolver.
struct Response {
    std::vector<float> left;
    std::vector<float> right;
};

// Reads a whole file into two channels and throws if it cannot. A mono file fills both sides, and
// channels past the second are dropped.
Response readResponse(const std::string& path)
{
    auto* factory = tessiv::QUDA::Factory::instance();
    factory->init("libsndfile.so.1");
    AudioFileInfo info;
    AudioFileHandle* handle = factory->open(path.c_str(), info, OPEN_STREAM | OPEN_CHECK_EXISTS);
    if (!handle)
        throw std::runtime_error("cannot open " + path);
    std::vector<float> data(static_cast<std::size_t>(info.frames * info.channels));
    // A file with no frames skips the read and passes the check below with 0 equal to 0.
    const std::int64_t got = info.frames ? handle->readFloatFrames(data.data(), info.frames) : 0;
    // The handle and the factory are released before the result is checked, so the throw below
    // leaves neither behind.
    factory->close(handle);
    tessiv::QUDA::Factory::destroy();
    if (got != info.frames || info.channels < 1)
        throw std::runtime_error("cannot read " + path);
    Response r;
    const std::size_t ch = static_cast<std::size_t>(info.channels);
    for (std::size_t i = 0; i < static_cast<std::size_t>(info.frames); ++i) {
        r.left.push_back(data[i * ch]);
        // Data is interleaved: with two channels, frame 3 has its left sample at index 6 and its
        // right at 7.
        r.right.push_back(data[i * ch + (ch > 1 ? 1 : 0)]);
    }
    return r;
}

// Builds one master for the largest block and uses it for every size in the list. A failed build
// prints its code and returns without throwing, so the caller goes on to its next response.
void run(const Response& ir, std::size_t rate, const std::vector<std::size_t>& blocks, double audioSeconds)
{
    // The iterator is dereferenced without a check, so blocks must not be empty.
    const std::size_t maxBlock = *std::max_element(blocks.begin(), blocks.end());
    convolution::ConvolverMaster* master = nullptr;
    const double t0 = seconds(CLOCK_MONOTONIC);
    const int code = convolution::createConvolver(ir.left.data(), ir.right.data(), ir.left.size(), maxBlock, &master);
    const double buildMs = 1e3 * (seconds(CLOCK_MONOTONIC) - t0);
    if (code != convolution::kConvolverOk) {
        std::printf("taps=%zu code=%d\n", ir.left.size(), code);
        return;
    }
    // Frees the master on every way out from here on; the raw pointer stays in use for the calls
    // below.
    std::unique_ptr<convolution::ConvolverMaster, void (*)(convolution::ConvolverMaster*)> owner(
        master, convolution::destroyConvolver);
    const std::string name = convolution::convolverClassName(*master);
    const convolution::VectorPath path = convolution::vectorPath();
    std::printf("class=%s taps=%zu build_ms=%.3f vector_path=%s\n", name.c_str(), ir.left.size(), buildMs,
                path == convolution::VectorPath::avx512 ? "avx512"
                : path == convolution::VectorPath::avx  ? "avx"
                                                        : "sse");

    // One second of noise, fed round and round.
    const std::size_t loop = std::max(rate, maxBlock) / maxBlock * maxBlock + maxBlock;
    // A read starts below loop and spans at most maxBlock frames, so the extra maxBlock covers the
    // last one. At 48000 Hz with blocks up to 1024, loop is 46 x 1024 + 1024 = 48128 and each
    // buffer holds 49152 floats.
    convolution::AlignedFloatsPtr in[2] = {convolution::makeAlignedFloats(loop + maxBlock, 64),
                                           convolution::makeAlignedFloats(loop + maxBlock, 64)};
    convolution::AlignedFloatsPtr out[2] = {convolution::makeAlignedFloats(maxBlock, 64),
                                            convolution::makeAlignedFloats(maxBlock, 64)};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (auto& c : in)
        for (std::size_t i = 0; i < loop + maxBlock; ++i)
            c[i] = u(rng);

    const std::size_t total = static_cast<std::size_t>(audioSeconds * static_cast<double>(rate));
    for (std::size_t block : blocks) {
        // The master is shared between sizes, so it is reset before each one.
        convolution::resetConvolver(master);
        // At least one call runs even when the audio is shorter than a block, which keeps ns from
        // being empty. A partial last block is dropped: 30 s at 48000 Hz in blocks of 1024 gives
        // 1406 calls.
        const std::size_t calls = std::max<std::size_t>(1, total / block);
        std::vector<double> ns(calls);
        std::size_t pos = 0;
        // This clock brackets the whole loop, so rtf includes the per-call clock reads, which
        // weigh most at very small blocks.
        const double cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        for (std::size_t i = 0; i < calls; ++i) {
            const double a = seconds(CLOCK_MONOTONIC);
            convolution::processConvolver(out[0].get(), out[1].get(), in[0].get() + pos, in[1].get() + pos, block,
                                          master);
            ns[i] = 1e9 * (seconds(CLOCK_MONOTONIC) - a);
            // Taking loop off, rather than going back to 0, keeps the overshoot when the block
            // size does not divide loop.
            pos += block;
            if (pos >= loop)
                pos -= loop;
        }
        const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        // Counts the audio really processed: 1406 calls of 1024 frames are 29.995 s, not 30.
        const double audio = static_cast<double>(calls * block) / static_cast<double>(rate);
        // Once sorted, a percentile is just an index: with 1406 calls the median is entry 703 and
        // p999 entry 1404. With a single call all the figures are the same.
        std::sort(ns.begin(), ns.end());
        const double rtf = cpu / audio;
        std::printf("class=%s taps=%zu block=%zu rtf=%.6f x_realtime=%.1f call_ns_median=%.0f call_ns_p99=%.0f "
                    "call_ns_p999=%.0f call_ns_max=%.0f\n",
                    name.c_str(), ir.left.size(), block, rtf, rtf > 0.0 ? 1.0 / rtf : 0.0, ns[calls / 2],
                    ns[std::min(calls - 1, calls * 99 / 100)], ns[std::min(calls - 1, calls * 999 / 1000)],
                    ns.back());
        // Shows each line as its size finishes, even when the output goes to a pipe.
        std::fflush(stdout);
    }
}

// A make_ir.py response (the test suite's generator), written to a temporary WAV file.
Response makeIr(std::size_t taps, std::size_t rate)
{
    const char* tmp = std::getenv("TMPDIR");
    // The process id and tap count keep benches running at the same time from sharing a file.
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/conv_bench_ir_" +
                             std::to_string(getpid()) + "_" + std::to_string(taps) + ".wav";
    // KESTROVAN_MAKE_IR is a string literal macro, joined to its neighbours at compile time.
    const std::string command = "/usr/bin/python3 '" KESTROVAN_MAKE_IR "' --length " + std::to_string(taps) +
                                " --rate " + std::to_string(rate) + " --seed 1 --delay 7 --wav '" + path + "'";
    // Nonzero covers both a script that fails and a shell that cannot start.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("make_ir.py failed: " + command);
    Response r = readResponse(path);
    std::remove(path.c_str());
    return r;
}

// The process's resident size now, from /proc/self/statm.
long residentKb()
{
    // The first two fields of statm are total and resident size in pages; the first is read only
    // to reach the second. If the file cannot be read the result is 0.
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // With 4096-byte pages, 1000 resident pages give 4000 KB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Build time and what the built master adds to the resident size, for one response.
void buildOnly(const Response& ir, std::size_t rate)
{
    malloc_trim(0); // freed masters' pages would hide the new one's
    const long before = residentKb();
    convolution::ConvolverMaster* master = nullptr;
    const double t0 = seconds(CLOCK_MONOTONIC);
    // The largest block is fixed at 1024 here, whatever --blocks says.
    const int code = convolution::createConvolver(ir.left.data(), ir.right.data(), ir.left.size(), 1024, &master);
    const double buildMs = 1e3 * (seconds(CLOCK_MONOTONIC) - t0);
    // Read while the master is still alive, so the difference from before shows what it holds.
    const long after = residentKb();
    rusage u{};
    // max_rss_kb is the peak of the whole process and includes earlier runs, unlike
    // master_resident_kb.
    getrusage(RUSAGE_SELF, &u);
    // What a second of stereo response costs once built, the figure that bounds long responses.
    const double responseSeconds = static_cast<double>(ir.left.size()) / static_cast<double>(rate);
    // For example, growth of 30720 KB for a 3 s response is 30 MB, printed as 10.00 per second.
    std::printf("taps=%zu code=%d build_ms=%.3f master_resident_kb=%ld max_rss_kb=%ld mb_per_response_second=%.2f\n",
                ir.left.size(), code, buildMs, after - before, u.ru_maxrss,
                static_cast<double>(after - before) / 1024.0 / responseSeconds);
    convolution::destroyConvolver(master);
}

// Rates and lengths are fixed here, so --rate has no effect on this path. The last response is
// 480000 / 48000 = 10 s long.
void headline(const std::vector<std::size_t>& blocks, double audioSeconds)
{
    run(makeIr(144000, 48000), 48000, blocks, audioSeconds);
    run(makeIr(288000, 96000), 96000, blocks, audioSeconds);
    buildOnly(makeIr(144000, 48000), 48000);
    buildOnly(makeIr(480000, 48000), 48000);
}

// Returns the exit code 2 so that main can return the call directly; failures while running exit
// with 1.
int usage()
{
    std::fprintf(stderr, "usage: conv_bench [--ir FILE.wav | --taps N[,N...]] [--rate 48000] "
                         "[--blocks 1,32,64,256,1024] [--seconds 30] [--cpu N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string irPath, taps, blocks = "1,32,64,256,1024";
    std::size_t rate = 48000;
    double audioSeconds = 30.0;
    int cpu = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so an option standing last with nothing after it is refused.
        if (i + 1 >= argc)
            return usage();
        const std::string v = argv[++i];
        if (a == "--ir")
            irPath = v;
        else if (a == "--taps")
            taps = v;
        else if (a == "--rate")
            rate = static_cast<std::size_t>(std::atoll(v.c_str()));
        else if (a == "--blocks")
            blocks = v;
        else if (a == "--seconds")
            audioSeconds = std::atof(v.c_str());
        else if (a == "--cpu")
            cpu = std::atoi(v.c_str());
        else
            return usage();
    }
    const bool headlineRun = irPath.empty() && taps.empty();
    if (!irPath.empty() && !taps.empty())
        return usage();
    // Text that atof or atoll cannot read becomes 0 and is refused here. The negated comparison
    // also catches NaN.
    if (rate == 0 || !(audioSeconds > 0.0))
        return usage();
    // The default of -1 leaves the affinity alone. A failed pin only warns, and the bench runs on
    // unpinned.
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            std::fprintf(stderr, "cannot pin to cpu %d\n", cpu);
    }
    // These modes belong to the calling thread, the one that makes all the process calls, so
    // setting them once here is enough.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    try {
        // Parsed inside the try, so a bad list ends with its message and exit code 1.
        const std::vector<std::size_t> sizes = sizeList(blocks);
        if (headlineRun) {
            headline(sizes, audioSeconds);
        } else if (!irPath.empty()) {
            run(readResponse(irPath), rate, sizes, audioSeconds);
        } else {
            // Each tap count gets its own response and master, and is run at all the block sizes.
            for (std::size_t n : sizeList(taps))
                run(Response{noiseResponse(n, rate, 1), noiseResponse(n, rate, 2)}, rate, sizes, audioSeconds);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
