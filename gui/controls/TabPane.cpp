/*
 * Sets up a container view that remembers its frame and also answers to its base's type names.
 */
#include "TabPane.h"

#include <cstring>

TabPane::TabPane(const CRect& size, CFrame* frame, CBitmap* background)
    : CViewContainer(size, frame, background), paneFrame(frame)
{
    setBackground(background);
}

bool TabPane::isTypeOf(const char* className) const
{
    return std::strcmp(className, "TabPane") == 0 || CViewContainer::isTypeOf(className);
}
