/*
 * Picks a master class by response length and wraps the result in plain functions that accept a
 * null handle. createConvolver is the entry that reports failure as a status: it runs
 * chooseConvolverMaster inside buildConvolver. The caller owns the master it receives and ends it
 * with destroyConvolver.
 */
#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "convolution/LongMasters.h"
#include "convolution/MasterCommon.h"
#include "convolution/ShortMasters.h"
#include "convolution/VeryShortMasters.h"
#include "fourier/FourierTransform.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <new>
#include <typeinfo>

namespace kestrovan::convolution {

ConvolverMaster* chooseConvolverMaster(const float* left, const float* right, std::size_t length,
                                       std::size_t maxBlock)
{
    // Lengths 13 to 16 fail this test and fall to the next class, as do 21 to 80; a length of 15
    // therefore builds a ConvolverMasterVeryShort2.
    if (length <= 12 || (length >= 17 && length <= 20))
        return new ConvolverMasterVeryShort(left, right, length, maxBlock);
    if (length <= 80)
        return new ConvolverMasterVeryShort2(left, right, length, maxBlock);
    if (length <= 2112)
        return new ConvolverMasterShort(left, right, length, maxBlock);
    if (length <= 4736)
        return new ConvolverMasterMidShort(left, right, length, maxBlock);
    // Takes everything from 4737 up; the last argument turns true from 16001.
    return new ConvolverMasterLong(left, right, length, maxBlock, length > 16000);
}

int createConvolver(const float* left, const float* right, std::size_t length,
                    std::size_t maxBlock, ConvolverMaster** master)
{
    // Cleared before the build, so a failed one leaves the caller null and not an old pointer.
    if (master)
        *master = nullptr;
    // The lambda dereferences master, which is why buildConvolver is told whether it is null.
    return buildConvolver(left, right, length, maxBlock, master != nullptr,
                          [&] { *master = chooseConvolverMaster(left, right, length, maxBlock); });
}

std::string convolverClassName(const ConvolverMaster& master)
{
    int status = 0;
    char* full = abi::__cxa_demangle(typeid(master).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && full ? full : typeid(master).name();
    // The demangled text comes from malloc and is the caller's to free; it is null on failure,
    // which free accepts.
    std::free(full);
    const std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void destroyConvolver(ConvolverMaster* master) { delete master; }

void resetConvolver(ConvolverMaster* master)
{
    if (master)
        master->reset();
}

void processConvolver(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                      std::size_t frames, ConvolverMaster* master)
{
    if (master) {
        master->process(outLeft, outRight, inLeft, inRight, frames);
        return;
    }
    // Without a master the outputs become silence, so the caller never reads stale samples; a null
    // output is skipped.
    if (outLeft)
        std::memset(outLeft, 0, frames * sizeof(float));
    if (outRight)
        std::memset(outRight, 0, frames * sizeof(float));
}

} // namespace kestrovan::convolution
