// What a container's GUI element says about dragging its items out and taking drops
// in; the builders fill it, the containers read it.
#pragma once

#include "CGeometry.h"

#include <string>
#include <vector>

class CFontDesc;

// Absent attributes keep the values a container starts from.
struct DragDropSettings {
    bool dragEnabled = false;
    bool dropEnabled = false;
    bool multipleDrag = false;
    std::string dragType;
    std::vector<std::string> dropTypes;
    CFontDesc* dragFont = nullptr;
    CColor dragFontColor{0, 0, 0, 255};
    int itemsLimit = 0;
    int operations = 0;
};
