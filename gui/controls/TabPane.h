// The page container of a tab view.
#pragma once

#include "CViewContainer.h"

class TabPane : public CViewContainer {
public:
    TabPane(const CRect& size, CFrame* frame, CBitmap* background);
    bool isTypeOf(const char* className) const override;
    CFrame* getPaneFrame() const { return paneFrame; }

private:
    CFrame* paneFrame;
};
