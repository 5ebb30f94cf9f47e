#include "BufferHolder.h"

#include <TVK/Config.h>

#include <algorithm>

namespace tessiv::Vexa {

BufferHolder::~BufferHolder() { release(); }

template <typename T>
bool BufferHolder::allocateGroup(Group<T>& group, size_t count, size_t bytesEach)
{
    releaseGroup(group);
    if (count == 0 || bytesEach == 0)
        return true; // absent by design
    // Channels start 64-byte aligned so vector kernels may use aligned loads.
    const size_t stride = (bytesEach + 63) & ~size_t(63);
    group.block = memAllocZeroed(stride * count + 64);
    if (!group.block)
        return false;
    auto base = (reinterpret_cast<uintptr_t>(group.block) + 63) & ~uintptr_t(63);
    group.channels.resize(count);
    for (size_t i = 0; i < count; ++i)
        group.channels[i] = reinterpret_cast<T*>(base + i * stride);
    return true;
}

template <typename T>
void BufferHolder::releaseGroup(Group<T>& group)
{
    if (group.block)
        memFree(group.block);
    group.block = nullptr;
    group.channels.clear();
}

bool BufferHolder::allocate(size_t frames, size_t inputs, size_t outputs, size_t auxPairs)
{
    release();
    bufferFrames = frames;
    // A slot renders frames floats into a work buffer and nothing reads further; the
    // group stays present for a block of 0, as the priming pointers need it.
    bool ok = allocateGroup(workBuffers, kWorkBuffers, std::max<size_t>(frames, 16) * sizeof(float));
    ok &= allocateGroup(inputBuffers, inputs, frames * sizeof(float));
    ok &= allocateGroup(auxBusses, 2 * auxPairs, frames * sizeof(double));
    ok &= allocateGroup(mainBusses, std::max<size_t>(outputs, 2), frames * sizeof(double));
    ok &= allocateGroup(outputBuffers, outputs, frames * sizeof(float));
    return ok;
}

void BufferHolder::release()
{
    releaseGroup(workBuffers);
    releaseGroup(inputBuffers);
    releaseGroup(auxBusses);
    releaseGroup(mainBusses);
    releaseGroup(outputBuffers);
    bufferFrames = 0;
}

} // namespace tessiv::Vexa
