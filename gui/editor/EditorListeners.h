// Views that need more from the product editor than a value register one of these
// with it, naming the container that owns them, so that everything a container made
// can be dropped at once.
#pragma once

#include <cstdint>

class CViewContainer;
struct EditorSlotState;

namespace tessiv::Vexa {

// Told when its kind of slot (instrument or effect) changes; the state is null for a
// slot beyond the editor's slots.
class SlotListener {
public:
    virtual ~SlotListener() = default;
    virtual void slotChanged(EditorSlotState* state) = 0;
};

// Fed with a slot's key-state block as the engine hands it over.
class KeysListener {
public:
    virtual ~KeysListener() = default;
    virtual void keysChanged(const void* keyState) = 0;
};

// Told the engine's number of outputs.
class OutputCountListener {
public:
    virtual ~OutputCountListener() = default;
    virtual void outputCountChanged(uint64_t count) = 0;
};

} // namespace tessiv::Vexa
