#include "CAnimKnob.h"

#include "CBitmap.h"
#include "ControlMath.h"

#include <cmath>
#include <cstring>

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* l, std::int64_t t, CBitmap* background, const CPoint& o)
    : CKnob(size, l, t, background, nullptr, o)
{
    IMultiBitmapControl::setHeightOfOneImage(size.getHeight());
    // A view of height 0 (or less) counts one frame instead of dividing by it.
    subPixmaps = 1;
    countFrames(size.getHeight());
    inset = 0;
}

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* l, std::int64_t t, int frames, CCoord height, CBitmap* background,
                     const CPoint& o)
    : CKnob(size, l, t, background, nullptr, o), subPixmaps(frames)
{
    IMultiBitmapControl::setHeightOfOneImage(height);
    countFrames(height);
    inset = 0;
}

bool CAnimKnob::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CAnimKnob") == 0 || CKnob::isTypeOf(className);
}

void CAnimKnob::countFrames(CCoord height)
{
    if (!m_background || !(height > 0))
        return;
    subPixmaps = static_cast<int>(controls::clampToInt(m_background->getHeight() / m_background->getScale() / height, 0, 1 << 30));
}

void CAnimKnob::setHeightOfOneImage(const CCoord& height)
{
    IMultiBitmapControl::setHeightOfOneImage(height);
    countFrames(height);
}

void CAnimKnob::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    scaledHeightOfOneImage = factor * unscaledHeightOfOneImage;
}

// The start of the frame that holds the value's position on the strip; the last
// frame for the maximum, the first when the frame height is not positive.
CCoord CAnimKnob::frameOffset() const
{
    const double h = scaledHeightOfOneImage;
    if (!(h > 0) || subPixmaps <= 1)
        return 0;
    double n = plainToNormalized(value);
    n = std::fmin(1.0, std::fmax(0.0, n));
    if (inverseBitmap)
        n = 1.0 - n;
    const std::int64_t last = subPixmaps - 1;
    const double pos = n * static_cast<double>(last) * h;
    return static_cast<double>(controls::clampToInt(std::floor(pos / h), 0, last)) * h;
}

void CAnimKnob::draw(CDrawContext* context)
{
    if (CBitmap* bitmap = getDrawBackground())
        controls::drawStripImage(bitmap, context, m_size, CPoint(0, frameOffset()));
    setDirty(false);
}
