// STAND-IN until B3: the plain record the graph reads.
//
// One target of a preset or of a slot's session element: parameter values and
// custom-data blocks for an element ("Root", an element name or a custom-data key).
// Plain record; reading and writing its XML form joins it here.
#pragma once

#include "ControllerValueMap.h"
#include "CustomData.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tessiv::Vexa {

class SerialTarget {
public:
    std::string name;
    std::string type;
    uint32_t paramBehaviour = 0; // 0: laid over the unit's current values; 1: all values
    ControllerValueMap values;
    // Whole blocks (header included), 32 KB or 512 KB each.
    std::vector<std::vector<uint8_t>> customData;

    // The block at index with its address decoded from the target's name (the
    // block's own type unless the name carries one); false when there is none.
    bool getCustomData(size_t index, const CustomData*& block, CustomDataKey& address) const
    {
        if (index >= customData.size() || customData[index].size() < kCustomDataHeaderSize)
            return false;
        block = reinterpret_cast<const CustomData*>(customData[index].data());
        address = CustomDataKey();
        address.type = block->type;
        address.parse(name);
        return true;
    }
    // Appends a copy of a block.
    void addCustomData(const CustomData* block)
    {
        const size_t bytes = CustomData::allocationSize(block->type);
        const auto* raw = reinterpret_cast<const uint8_t*>(block);
        customData.emplace_back(raw, raw + bytes);
    }
};

} // namespace tessiv::Vexa
