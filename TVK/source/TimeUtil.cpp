#include <TVK/TimeUtil.h>

#include <TVK/Log.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Thrown once by the engine, read by every random call from any thread.
std::atomic<bool> g_randomnessDisabled{false};

constexpr double kRandMax = 2147483647.0;
static_assert(RAND_MAX == 2147483647, "the random scaling assumes a 31-bit rand");

// 32-bit signed form of a limit, as the progress lines show it (unlimited is -1).
int asPrinted(rlim_t value) { return static_cast<int>(static_cast<std::uint32_t>(value)); }

} // namespace

double getTimeMilliseconds()
{
    timeval tv;
    ::gettimeofday(&tv, nullptr);
    return (static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6) * 1000.0;
}

[[gnu::hot]] double getTimeSeconds(double& out)
{
    out = getTimeMilliseconds() / 1000.0;
    return out;
}

double getWallClockSeconds()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e9;
}

double getSteadyClockSeconds()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e9;
}

int sleepMilliseconds(int milliseconds)
{
    // Unsigned product: wraps like the 32-bit multiply it always was, without UB.
    return ::usleep(static_cast<useconds_t>(static_cast<std::uint32_t>(milliseconds) * 1000u));
}

double randomUnit()
{
    if (g_randomnessDisabled.load(std::memory_order_relaxed))
        return 0.0;
    return std::rand() * (1.0 / kRandMax);
}

float randomUnitFloat() { return static_cast<float>(randomUnit()); }

double randomBipolar()
{
    if (g_randomnessDisabled.load(std::memory_order_relaxed))
        return 0.0;
    return std::rand() * (2.0 / kRandMax) - 1.0;
}

float randomBipolarFloat() { return static_cast<float>(randomBipolar()); }

void seedRandom(unsigned int seed) { std::srand(seed); }

void disableRandomness() { g_randomnessDisabled.store(true, std::memory_order_relaxed); }

std::uint64_t compressedSizeBound(std::uint64_t n) { return n + (n >> 12) + (n >> 14) + 11; }

bool isLittleEndian() { return true; }

void logEndianness() { logInfo(isLittleEndian() ? "System: Little Endian" : "System: Big Endian"); }

void swapBytes16(std::uint16_t* words, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        words[i] = __builtin_bswap16(words[i]);
}

void swapBytes32(std::uint32_t* words, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        words[i] = __builtin_bswap32(words[i]);
}

std::uint8_t reverseBits8(std::uint8_t byte)
{
    static const auto table = [] {
        struct Table {
            std::uint8_t v[256];
        } t{};
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= 0x80 >> b;
            t.v[i] = static_cast<std::uint8_t>(r);
        }
        return t;
    }();
    return table.v[byte];
}

bool runMathAssessment()
{
    struct Case {
        float input;
        int floor;
        int ceil;
    };
    static const Case cases[] = {
        {4.5623f, 4, 5},        {-3.14159f, -4, -3},  {-4.5623f, -5, -4}, {65536.5f, 65536, 65537},
        {-65536.5f, -65537, -65536}, {-0.4f, -1, 0}, {-0.5f, -1, 0},      {-0.6f, -1, 0},
    };
    bool ok = true;
    for (const Case& c : cases) {
        // volatile keeps the check at run time, where the processor's rounding is what counts.
        volatile float input = c.input;
        float down = static_cast<float>(static_cast<int>(std::floor(input)));
        float up = static_cast<float>(static_cast<int>(std::ceil(input)));
        if (down != static_cast<float>(c.floor) || up != static_cast<float>(c.ceil))
            ok = false;
    }
    return ok;
}

std::uint64_t getAvailableMemory() { return std::numeric_limits<std::uint64_t>::max(); }

void debugPrintf(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
}

void SetFileLimits()
{
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::perror("getrlimit()");
        std::exit(1);
    }
    std::printf("SetFileLimits before %d %d ", asPrinted(limit.rlim_cur), asPrinted(limit.rlim_max));
    if (limit.rlim_cur > 0x7FFFF) { // unlimited included
        std::printf("No need to change anything\n");
        std::fflush(stdout);
        return;
    }
    // Desktops and containers often cap the hard limit below the wish; take what is allowed.
    rlim_t wanted = 0x80000;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        wanted = limit.rlim_max;
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        // Carry on with the old limit; end the progress line so later output starts clean.
        std::printf("\n");
        std::fflush(stdout);
        std::perror("setrlimit()");
        return;
    }
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::fflush(stdout);
        std::perror("getrlimit()");
        std::exit(1);
    }
    std::printf("setMaxFileHandles after %d %d \n", asPrinted(limit.rlim_cur), asPrinted(limit.rlim_max));
    std::fflush(stdout);
}
