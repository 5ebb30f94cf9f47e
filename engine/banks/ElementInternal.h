// One element of a program graph: a sample-instrument file, a built-in unit
// ("*Input", "*Output", ...) or an engine plug-in ("*" + identifier). Its id is
// not a member: it is the key under which its program keeps it.
#pragma once

#include "BankBase.h"

#include <array>
#include <cstdint>

namespace tessiv::Vexa {

class ElementInternal : public BankBase {
public:
    // Reads the element's "Define" and "Property" children.
    bool scanChildren(const TiXmlNode* node) override;

    vktstring path;
    vktstring vendorSpecific; // "vendor_specific" with the program's defines replaced
    double pan = 0.0;
    double volume = 0.0; // dB
    int32_t transpose = 0;
    double tune = 0.0;
    // Inputs ("ain"), outputs ("aout"), then two bytes that stay 1. Counts keep
    // their low 8 bits here; the graph refuses counts it cannot build.
    std::array<uint8_t, 4> ioConfig{2, 2, 1, 1};
    uint16_t paramOffset = 0; // first parameter number in the slot
    bool paramGate = false;
};

} // namespace tessiv::Vexa
