// The items of a drag inside one frame, read in order with first/next.
#pragma once

#include "CBaseObject.h"

#include <cstdint>

class CDragContainer : public CBaseObject {
public:
    // Item types.
    static constexpr std::int32_t kFile = 0;
    static constexpr std::int32_t kText = 1;
    static constexpr std::int32_t kUnicodeText = 2;
    static constexpr std::int32_t kUnknown = -1;
    static constexpr std::int32_t kError = -2;

    // The bytes stay owned by the container; null when there is no such item.
    virtual void* first(std::int32_t& size, std::int32_t& type) = 0;
    virtual void* next(std::int32_t& size, std::int32_t& type) = 0;
    // kError when index >= count.
    virtual std::int32_t getType(std::int32_t index) const = 0;
    virtual std::int32_t getCount() const = 0;
    // 0 or 1 copy, 2 move.
    virtual std::int32_t getDropMode() const { return 0; }
    // A view under the pointer may change the operation while the drag runs (the
    // assignment map sets 0 for a drag it refuses); containers that cannot ignore it.
    virtual void setDropMode(std::int32_t) {}
};
