// The engine's block buffers: work buffers the slots render into, host-facing float
// inputs and outputs and the double-precision mix busses. Every group is one zeroed
// allocation with a table of channel pointers into it; a group that cannot be
// allocated is absent (empty table). Each is sized by the block the host announced,
// since every instance of a project holds its own set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessiv::Vexa {

class BufferHolder {
public:
    static constexpr size_t kWorkBuffers = 32;

    BufferHolder() = default;
    virtual ~BufferHolder();
    BufferHolder(const BufferHolder&) = delete;
    BufferHolder& operator=(const BufferHolder&) = delete;

    // Frees everything, then allocates for a padded block of frames (a multiple of
    // 16), inputs, outputs and aux pairs. False when any group is absent.
    bool allocate(size_t frames, size_t inputs, size_t outputs, size_t auxPairs);
    void release();

    template <typename T>
    struct Group {
        void* block = nullptr;
        std::vector<T*> channels;
        T* operator[](size_t i) const { return channels[i]; }
        size_t size() const { return channels.size(); }
        bool present() const { return block != nullptr; }
    };

    Group<float> workBuffers;   // max(B, 16) floats each
    Group<float> inputBuffers;  // I of B floats
    Group<double> auxBusses;    // 2A of B doubles
    Group<double> mainBusses;   // max(O, 2) of B doubles
    Group<float> outputBuffers; // O of B floats
    size_t bufferFrames = 0;

private:
    template <typename T>
    static bool allocateGroup(Group<T>& group, size_t count, size_t bytesEach);
    template <typename T>
    static void releaseGroup(Group<T>& group);
};

} // namespace tessiv::Vexa
