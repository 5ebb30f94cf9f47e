// A host stream for the state tests: it takes or gives at most `step` bytes per
// call and can fail at an offset or never run dry.
#pragma once

#include <clap/stream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace clapharness {

// Takes or gives at most `step` bytes per call; `failAt` makes the
// call that would pass that offset answer -1; `endless` reads never run dry.
struct Stream {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    size_t step = 0;
    size_t failAt = SIZE_MAX;
    bool endless = false;
    int calls = 0;

    clap_ostream_t out{this, write};
    clap_istream_t in{this, read};

    static int64_t CLAP_ABI write(const clap_ostream_t* s, const void* buffer, uint64_t size)
    {
        auto* self = static_cast<Stream*>(s->ctx);
        ++self->calls;
        const size_t n = std::min<size_t>(size, self->step);
        if (self->bytes.size() + n > self->failAt)
            return -1;
        if (n == 0)
            return 0;
        const auto* b = static_cast<const uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), b, b + n);
        return static_cast<int64_t>(n);
    }
    static int64_t CLAP_ABI read(const clap_istream_t* s, void* buffer, uint64_t size)
    {
        auto* self = static_cast<Stream*>(s->ctx);
        ++self->calls;
        if (self->endless) {
            std::memset(buffer, 0x5A, size);
            return static_cast<int64_t>(size);
        }
        if (self->position >= self->failAt)
            return -1;
        const size_t n = std::min<size_t>({size, self->step, self->bytes.size() - self->position});
        if (n > 0)
            std::memcpy(buffer, self->bytes.data() + self->position, n);
        self->position += n;
        return static_cast<int64_t>(n);
    }
};

} // namespace clapharness
