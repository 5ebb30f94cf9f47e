#pragma once
// Aligned heap blocks and the platform answers every builder of the library asks for.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrovan::convolution {

// alignment 0 means 16; the result is offset bytes past an aligned address. Null when the
// heap is exhausted or when the request cannot be represented.
void* alignedAlloc(std::size_t bytes, std::size_t alignment, std::size_t offset);
void alignedFree(void* pointer);
void* alignedAllocDefault(std::size_t bytes);

// Throws std::bad_alloc in place of returning null.
float* alignedFloats(std::size_t count, std::size_t alignment);

struct AlignedDeleter {
    void operator()(void* p) const { alignedFree(p); }
};
// An owned aligned float block, released with its owner.
using AlignedFloatsPtr = std::unique_ptr<float[], AlignedDeleter>;
inline AlignedFloatsPtr makeAlignedFloats(std::size_t count, std::size_t alignment)
{
    return AlignedFloatsPtr(alignedFloats(count, alignment));
}

int getProcessorFeatures(std::uint32_t* features);
int getTransformPreferences(std::uint64_t* alignment, std::uint32_t* features, std::uint64_t* third);
int isVectorSupportAvailable();
int vectorRegisterBytes();
void beforeGenericConvolverBuild();
void afterGenericConvolverBuild();

double dbToPowerRatio(double db);
double powerRatioToDb(double ratio);
double dbToAmplitude(double db);
double amplitudeToDb(double amplitude);

// Failure injection for tests of the builders: the k-th allocation from now on (1-based)
// returns null, and/or every new block is filled with NaN so that code reading memory it
// never wrote shows up in its output.
namespace testhooks {
void failNthAllocation(long n);
void fillNewBlocksWithNaN(bool on);
void clearAllocationHooks();
} // namespace testhooks

} // namespace kestrovan::convolution
