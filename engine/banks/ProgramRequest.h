// How a program is asked for, and the self-contained copy that answers it.
#pragma once

#include "ProgramInternal.h"

#include <TVK/Strings.h>

#include <cstdint>

namespace tessiv::Vexa {

struct ProgramRequest {
    // With bankId -1: a file path, "*" + plug-in identifier + "|" + file, or the
    // reverb plug-in's identifier that older sessions name.
    vktstring name;
    int32_t bankId = -1;
    int32_t version = 0; // compared as unsigned; the highest when absent
};

// A resolved program. It owns copies only, so it stays valid when the catalogue
// replaces or destroys the bank it came from.
struct ProgramWrapper {
    vktstring name;
    int32_t bankId = -1; // -1 for a program made from a file
    int32_t version = 0; // 0 for a program made from a file
    ProgramInternal program;
    bool cc7Support = false;
    bool cc10Support = false;

    bool isEmpty() const { return program.elements.empty(); }
    // One element whose path ends in ".sfz", any case.
    bool isSingleSFZ() const;
};

} // namespace tessiv::Vexa
