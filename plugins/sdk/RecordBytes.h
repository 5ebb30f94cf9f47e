// Fields of records the engine passes as raw bytes: packed, so read and written
// through memcpy at their byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessiv::Vexa {

template <typename T>
T readAt(const void* base, std::size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

template <typename T>
void writeAt(void* base, std::size_t offset, T v)
{
    std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}

} // namespace tessiv::Vexa
