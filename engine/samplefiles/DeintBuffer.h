// Growable scratch for interleaved frames. The streamer keeps one for every read it
// serves; a direct read uses a temporary one that lives for that read only.
#pragma once

#include <cstdint>

namespace tessiv {

class DeintBuffer {
public:
    explicit DeintBuffer(bool logGrowth) : m_logGrowth(logGrowth) {}
    ~DeintBuffer() { release(); }
    DeintBuffer(const DeintBuffer&) = delete;
    DeintBuffer& operator=(const DeintBuffer&) = delete;

    // Room for count 4-byte elements; only grows. False (capacity 0) when the
    // allocation fails.
    bool prepare(uint64_t count);
    void release();

    void* data() const { return m_data; }
    uint64_t capacity() const { return m_capacity; }

private:
    uint32_t* m_data = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_ownerThread = 0;
    bool m_logGrowth;
};

} // namespace tessiv
