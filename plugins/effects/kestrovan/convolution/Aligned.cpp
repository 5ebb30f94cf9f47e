/*
 * Hands out aligned heap blocks, answers the builders' questions about the platform and converts
 * decibels. alignedAlloc keeps the address malloc returned in the eight bytes before the block,
 * and alignedFree reads it back from there, so the two belong together. The other allocators go
 * through alignedAlloc, which also makes them subject to the test hooks. Those hooks are
 * process-wide atomics, so they affect allocations on every thread.
 */
#include "convolution/Aligned.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace kestrovan::convolution {

namespace {
std::atomic<long> g_failCountdown{0};
std::atomic<bool> g_fillNaN{false};

// Counts an armed countdown down by one per call and reports failure on the step from 1 to 0.
// Armed with 3, two calls pass, the third fails and later ones pass again. A failed exchange
// reloads left, so threads racing here each take a different step.
bool injectedFailure()
{
    long left = g_failCountdown.load(std::memory_order_relaxed);
    while (left > 0) {
        if (g_failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 1;
    }
    return false;
}
} // namespace

namespace testhooks {
// Zero or a negative number disarms the countdown.
void failNthAllocation(long n) { g_failCountdown.store(n > 0 ? n : 0); }
void fillNewBlocksWithNaN(bool on) { g_fillNaN.store(on); }
void clearAllocationHooks()
{
    g_failCountdown.store(0);
    g_fillNaN.store(false);
}
} // namespace testhooks

void* alignedAlloc(std::size_t bytes, std::size_t alignment, std::size_t offset)
{
    if (alignment == 0)
        alignment = 16;
    // The raw request adds room for the alignment and the stored start; a sum that wraps
    // would hand back a block far smaller than asked for.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // The first test keeps the subtraction in the second from wrapping.
    if (bytes > kMax - 8 || alignment > kMax - 8 - bytes)
        return nullptr;
    if (injectedFailure())
        return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(bytes + alignment + 8));
    if (!raw)
        return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    // Leaves room for the stored address before aligning. With start 0x1010 and alignment 64, p
    // goes from 0x1018 to 0x1040, and the address is kept at 0x1038.
    std::uintptr_t p = start + 8;
    const std::uintptr_t rem = p % alignment;
    if (rem)
        p += alignment - rem;
    p += offset;
    // The offset may push p beyond the spare room. Going back one alignment keeps the same
    // remainder: in the example, offset 32 gives 0x1060, which becomes 0x1020.
    if (p >= start + 8 + alignment)
        p -= alignment;
    void* result = reinterpret_cast<void*>(p);
    // Copied bytewise because an offset can leave this spot unaligned for a pointer.
    std::memcpy(reinterpret_cast<unsigned char*>(p) - 8, &raw, sizeof raw);
    if (g_fillNaN.load(std::memory_order_relaxed)) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        auto* f = static_cast<float*>(result);
        for (std::size_t i = 0; i < bytes / sizeof(float); ++i)
            f[i] = nan;
    }
    return result;
}

void alignedFree(void* pointer)
{
    if (!pointer)
        return;
    // Works only for pointers from alignedAlloc; any other has no stored address in front of it.
    void* raw;
    std::memcpy(&raw, static_cast<unsigned char*>(pointer) - 8, sizeof raw);
    std::free(raw);
}

void* alignedAllocDefault(std::size_t bytes)
{
    std::uint64_t alignment = 16;
    getTransformPreferences(&alignment, nullptr, nullptr);
    return alignedAlloc(bytes, alignment, 0);
}

float* alignedFloats(std::size_t count, std::size_t alignment)
{
    // Checked before multiplying, as a wrapped product would ask for a much smaller block.
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    void* p = alignedAlloc(count * sizeof(float), alignment, 0);
    if (!p)
        throw std::bad_alloc();
    return static_cast<float*>(p);
}

int getProcessorFeatures(std::uint32_t* features)
{
    if (features)
        *features = 6;
    return 0;
}

int getTransformPreferences(std::uint64_t* alignment, std::uint32_t* features, std::uint64_t* third)
{
    if (alignment)
        *alignment = 64;
    if (features)
        *features = 6;
    if (third)
        *third = 128;
    return 0;
}

int isVectorSupportAvailable() { return 1; }
int vectorRegisterBytes() { return 32; }
void beforeGenericConvolverBuild() {}
void afterGenericConvolverBuild() {}

constexpr double kLn10 = 2.302585092994046;

double dbToPowerRatio(double db) { return std::exp(db / 10.0 * kLn10); }
// A ratio of 0 gives minus infinity and a negative one NaN.
double powerRatioToDb(double ratio) { return 10.0 * std::log(ratio) / kLn10; }
// The base is the amplitude ratio of 1 dB, so 20 dB gives about 10, whereas dbToPowerRatio reaches
// 10 at 10 dB.
double dbToAmplitude(double db) { return std::pow(1.1220184543019633, db); }
double amplitudeToDb(double amplitude) { return 20.0 * std::log(amplitude) / kLn10; }

} // namespace kestrovan::convolution
