// What views that build or drop controls after the GUI was built ask of the editor:
// containers loaded from their own GUI files, and the modulator panels.
#pragma once

#include <cstdint>

class CViewContainer;

class GUIControlsMap {
public:
    virtual ~GUIControlsMap() = default;
    // Drops every registration the container owns (slot, keys and output-count
    // listeners, custom-data clients, control bindings); those of containers inside it
    // are filed under them.
    virtual void unregisterContainer(CViewContainer* container) = 0;
    // Registers the container's controls, their index raised by offset (modulo 65536).
    virtual void registerControlsWithOffset(CViewContainer* container, uint32_t offset) = 0;
};
