// STAND-IN until E1: the two operations of an editor view that the slots push their
// data through. The engine's full view interface (state, custom data, messages)
// comes with the engine.
//
// A data id is a 64-bit word: category in bits 48-63, slot in 32-47, index in 16-31,
// sub-index in 0-15.
#pragma once

#include <cstdint>

namespace tessiv::Vexa {

constexpr uint64_t makeDataId(uint16_t category, uint16_t slot, uint16_t index, uint16_t subIndex = 0)
{
    return (uint64_t(category) << 48) | (uint64_t(slot) << 32) | (uint64_t(index) << 16) | subIndex;
}

class View {
public:
    virtual ~View() = default;
    // Values of indices 0..count-1 of the data id's category and slot; the array is
    // only valid during the call.
    virtual void setParameters(uint64_t dataId, const float* values, int32_t count) = 0;
    // One item of engine data: a text, or a block whose layout the data id names;
    // extra is a second text or a pointer to the item's count. Valid during the call.
    virtual void onEngineData(uint64_t dataId, const void* data, const void* extra) = 0;
};

} // namespace tessiv::Vexa
