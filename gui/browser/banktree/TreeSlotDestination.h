// Where a view showing the bank tree puts a chosen program: the editor answers which
// slots are free and loads a tree item into a slot. Kind 1 is the instrument slots,
// kind 2 the effect slots; any other kind does nothing.
#pragma once

#include <cstdint>
#include <vector>

class TreeSlotDestination {
public:
    virtual ~TreeSlotDestination() = default;
    // Bit 0 the instrument slots, bit 1 the effect slots.
    virtual uint32_t getSlotCount(uint32_t flags) const = 0;
    // Appends the numbers of the slots of that kind that hold no program, ascending.
    virtual void getEmptySlots(int32_t kind, std::vector<uint16_t>& slots) const = 0;
    // The first free slot of the kind, else the active one.
    virtual void loadIntoEmptySlot(int32_t kind, uint64_t item) = 0;
    // That slot when it exists, else the active one.
    virtual void loadIntoSlot(int32_t kind, uint16_t slot, uint64_t item) = 0;
};
