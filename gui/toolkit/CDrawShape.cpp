/*
 * Draws one geometric shape through a CDrawContext. Geometry is kept twice, as given and as
 * scaled: the setters write both copies, setScaleFactor rebuilds the scaled one, and drawing reads
 * only that. draw() checks the type and both visibility flags, then drawShape sets up the context,
 * draws by type and restores the context. Changes of colour or visibility mark the shape dirty,
 * and a completed drawing clears the mark.
 */
#include "CDrawShape.h"

#include "CDrawContext.h"
#include "CView.h"

#include <algorithm>

CDrawShape::CDrawShape(const CRect& rect)
    : m_bounds(rect), m_unscaledBounds(rect), m_secondRect(rect), m_unscaledSecondRect(rect)
{
}

CDrawShape::~CDrawShape()
{
    // The manager must not be left with a pointer to a destroyed shape. The names decide whether
    // there is anything to unregister.
    if (m_colorManager && (!familyName.empty() || !colorName.empty()))
        m_colorManager->unregisterListener(this);
}

void CDrawShape::applyColorMap(const std::map<std::string, CColor>& colors)
{
    // A key missing from the map leaves that colour as it was.
    if (auto it = colors.find("fillColor"); it != colors.end())
        m_fillColor = it->second;
    if (auto it = colors.find("frameColor"); it != colors.end())
        m_frameColor = it->second;
    m_dirty = true;
    CView::noteChange();
}

void CDrawShape::draw(CDrawContext* context, float alpha)
{
    // Either flag alone hides the shape. A hidden shape also keeps its dirty mark, since drawShape
    // is what clears it.
    if (m_type != kShapeNone && m_firstVisibility && m_secondVisibility)
        drawShape(context, alpha);
}

void CDrawShape::drawAt(CDrawContext* context, const CPoint& offset, float alpha)
{
    // The rectangle is saved and put back whole; moving it back by the negative offset could leave
    // rounding errors that add up over many draws.
    const CRect saved = m_bounds;
    m_bounds.offset(offset);
    draw(context, alpha);
    m_bounds = saved;
}

void CDrawShape::setPoints(const std::vector<CPoint>& points)
{
    // The drawn copy receives the unscaled points too, so setScaleFactor has to follow when the
    // scale is not 1. The same holds for the setters below.
    m_unscaledPoints = points;
    m_points = points;
}

void CDrawShape::setLineWidth(double width)
{
    m_lineWidth = width;
    m_unscaledLineWidth = width;
}

void CDrawShape::setSecondRect(const CRect& rect)
{
    m_secondRect = rect;
    m_unscaledSecondRect = rect;
}

void CDrawShape::setClipArea(const CRect& rect)
{
    m_clipArea = rect;
    m_unscaledClipArea = rect;
}

void CDrawShape::setCurvePoints(const CPoint& control1, const CPoint& control2, const CPoint& end)
{
    m_control1 = m_unscaledControl1 = control1;
    m_control2 = m_unscaledControl2 = control2;
    m_end = m_unscaledEnd = end;
}

void CDrawShape::setFirstVisibility(bool visible)
{
    m_firstVisibility = visible;
    m_dirty = true;
    CView::noteChange();
}

void CDrawShape::setSecondVisibility(bool visible)
{
    m_secondVisibility = visible;
    m_dirty = true;
    CView::noteChange();
}

void CDrawShape::setScaleFactor(double s)
{
    // Everything is scaled from the unscaled copy, so factors replace each other: 2 followed by
    // 1.5 leaves the shape at 1.5, not 3.
    auto scale = [s](const CPoint& p) { return CPoint(p.x * s, p.y * s); };
    m_bounds = m_unscaledBounds.scaled(s);
    m_secondRect = m_unscaledSecondRect.scaled(s);
    // Lines do not get thinner than 1: width 3 at factor 0.5 is 1.5, but width 1 stays 1.
    m_lineWidth = std::max(1.0, m_unscaledLineWidth * s);
    m_control1 = scale(m_unscaledControl1);
    m_control2 = scale(m_unscaledControl2);
    m_end = scale(m_unscaledEnd);
    // std::transform writes into existing elements, so the target must have its full size first.
    m_points.resize(m_unscaledPoints.size());
    std::transform(m_unscaledPoints.begin(), m_unscaledPoints.end(), m_points.begin(), scale);
    m_clipArea = m_unscaledClipArea.scaled(s);
}

// Truncated, and kept a byte whatever factor comes in.
static CColor withAlpha(CColor c, float alpha)
{
    if (alpha != 1.0f) {
        const float a = c.alpha * alpha;
        // Alpha 200 at factor 0.5 gives 100, and at factor 2 it stops at 255. The negated test
        // sends NaN to 0, since casting it to a byte would be undefined.
        c.alpha = !(a > 0.0f) ? 0 : a >= 255.0f ? 255 : static_cast<std::uint8_t>(a);
    }
    return c;
}

void CDrawShape::drawShape(CDrawContext* context, float alpha)
{
    // Whatever is drawn next with this context finds its settings unchanged, so a new case below
    // must not return early.
    const double savedWidth = context->getLineWidth();
    const std::int32_t savedStyle = context->getLineStyle();
    const CColor savedFrame = context->getFrameColor();
    const CColor savedFill = context->getFillColor();

    // Style 0 strokes, 1 fills and 2 does both, so just the colours in use are set.
    if (m_drawStyle == 0 || m_drawStyle == 2) {
        context->setFrameColor(withAlpha(m_frameColor, alpha));
        context->setLineWidth(m_lineWidth);
    }
    if (m_drawStyle == 1 || m_drawStyle == 2)
        context->setFillColor(withAlpha(m_fillColor, alpha));
    context->setLineStyle(m_lineStyle);

    switch (m_type) {
    case kShapeLine: {
        CPoint start(m_bounds.left, m_bounds.top), end(m_bounds.right, m_bounds.bottom);
        // Bounds (0, 0, 100, 50) normally give a line from top left to bottom right; reversed, it
        // runs from (100, 0) to (0, 50).
        if (m_reversePoints)
            std::swap(start.x, end.x);
        // Bounds exactly 1 high stand for a horizontal line: top 10 and bottom 11 would slant it,
        // so both ends take 10. The width is treated likewise for vertical lines.
        if (end.y - start.y == 1.0)
            end.y = start.y;
        if (end.x - start.x == 1.0)
            end.x = start.x;
        // The front end adds the offset itself.
        context->drawPolygon({start, end});
        break;
    }
    case kShapeRect:
        context->drawRect(m_bounds, m_drawStyle);
        break;
    case kShapeRoundedRect: {
        const bool clipped = hasClipArea();
        // Read before the clip is replaced, and put back in the same view coordinates, as the
        // offset does not change in between.
        const CRect entryClip = context->getClipRect();
        if (clipped && !m_ignoreClip)
            context->setClipRect(m_clipArea);
        context->drawRoundRect(m_bounds, m_drawStyle, m_roundedRectRatio);
        if (clipped)
            context->setClipRect(entryClip);
        break;
    }
    case kShapeEllipse:
        context->drawEllipse(m_bounds, m_drawStyle);
        break;
    case kShapePolygon:
        if (!m_points.empty())
            context->drawPolygonPoints(m_points.data(), static_cast<std::int32_t>(m_points.size()), m_drawStyle, m_closeShape);
        break;
    case kShapeSegments:
        for (std::size_t i = 0; m_points.size() >= 2 && i + 1 < m_points.size(); i += 2) {
            context->moveTo(m_points[i] + m_bounds.getTopLeft());
            context->lineTo(m_points[i + 1] + m_bounds.getTopLeft());
        }
        break;
    default:
        break;
    }

    context->setFillColor(savedFill);
    context->setFrameColor(savedFrame);
    context->setLineWidth(savedWidth);
    context->setLineStyle(savedStyle);
    m_dirty = false;
}
