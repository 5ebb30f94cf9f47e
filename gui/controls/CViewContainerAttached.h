// A container that belongs to a view instead of a container: its creator sets the
// parent view, draws it and passes it the mouse events.
#pragma once

#include "CViewContainer.h"

class CViewContainerAttached : public CViewContainer {
public:
    CViewContainerAttached(const CRect& size, CFrame* frame) : CViewContainer(size, frame, nullptr) {}
    ~CViewContainerAttached() override = default;
};
