// CAnimKnob: a knob that draws the frame of a vertical film strip chosen by its value.
#pragma once

#include "CKnob.h"

class CAnimKnob : public CKnob, public IMultiBitmapControl {
public:
    // One image is as tall as the view.
    CAnimKnob(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background,
              const CPoint& offset = CPoint());
    CAnimKnob(const CRect& size, CControlListener* listener, std::int64_t tag, int subPixmaps, CCoord heightOfOneImage,
              CBitmap* background, const CPoint& offset = CPoint());

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void setHeightOfOneImage(const CCoord& height) override;

    int getSubPixmaps() const { return subPixmaps; }
    // The source offset the current value draws from.
    CCoord frameOffset() const;

private:
    void countFrames(CCoord height);

    int subPixmaps = 0;
};
