// Per-product settings: the configuration domain a product's preferences live in,
// and the import request a product describes for files dropped on a slot.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>

namespace tessiv::Vexa {

class Setup;

// STAND-IN until E1: the engine core's record of a file import into an instrument
// slot.
struct ImportRequest {
    ImportRequest() = default;
    ImportRequest(const vktstring& file, const vktstring& target, const vktstring& tab)
        : path(file), targetType(target), targetName(tab)
    {
    }
    vktstring path;
    vktstring targetType;
    vktstring targetName;
    uint16_t paramLo = 0;
    uint16_t paramHi = 65535;
    int32_t behaviour = 0;
};

// "<vendor>/<product>", the maker's full company name shortened to "Tessiv".
vktstring productConfigDomain(const vktstring& vendor, const vktstring& product);

// Extra text of the editor's version-check line; always empty.
vktstring getVersionCheckExtraText(const Setup& setup);

} // namespace tessiv::Vexa
