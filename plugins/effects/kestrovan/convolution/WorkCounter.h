#pragma once
// Work counter of the long masters, compiled in only with -DKESTROVAN_COUNT_WORK=ON: block
// products of the head, RealOdd32 transforms, way steps and stage slices of the tail, per
// channel. The masters set the channel before each chain runs; tools read and clear the
// figures between calls. Single-threaded use only (the counting build is a measuring tool).

#include <cstdint>

namespace kestrovan::convolution::work {

struct Counts {
    std::uint64_t products = 0;
    std::uint64_t transforms = 0;
    std::uint64_t waySteps = 0;
    std::uint64_t forwardSlices = 0;
    std::uint64_t inverseSlices = 0;
};

#ifdef KESTROVAN_COUNT_WORK
constexpr bool kCounting = true;
extern Counts g_counts[2];
extern int g_channel;
extern bool g_headProducts; // products count only inside the head step
inline void setChannel(int c) { g_channel = c; }
inline Counts& counts() { return g_counts[g_channel]; }
#else
constexpr bool kCounting = false;
inline void setChannel(int) {}
#endif

} // namespace kestrovan::convolution::work

#ifdef KESTROVAN_COUNT_WORK
#define KESTROVAN_COUNT(field, n) (::kestrovan::convolution::work::counts().field += (n))
#define KESTROVAN_COUNT_PRODUCTS(n)                                                               \
    (::kestrovan::convolution::work::g_headProducts ? KESTROVAN_COUNT(products, n) : 0)
#else
#define KESTROVAN_COUNT(field, n) ((void)0)
#define KESTROVAN_COUNT_PRODUCTS(n) ((void)0)
#endif
