/*
 * Turns drawing calls in view coordinates into platform calls in window coordinates by adding the
 * current offset. The drawing state is kept here as well, so getters work without a platform
 * context, and clip, colours and line width are forwarded only when they change. The clip and the
 * pen are stored in window coordinates, so a later change of offset does not move them. Text is
 * measured and drawn with the font for the frame's scale and clipped to its box for the duration
 * of the call.
 */
#include "CDrawContext.h"

#include "CFontDesc.h"
#include "CFrame.h"
#include "PlatformServices.h"
#include "Utf8Text.h"

#include <algorithm>

CDrawContext::CDrawContext(CFrame* frame, void* systemContext, void* window, PlatformDrawContext* platform)
    : m_systemContext(systemContext), m_window(window), m_frame(frame), m_platform(platform)
{
    resetClipRect();
    // The platform context is shared by every front end: it must hold this one's
    // clip, or a later setClipRect equal to it would never reach the platform.
    if (m_platform)
        m_platform->setClipRect(m_clip);
    // The cached colours start fully transparent and the line width at 0, so these first values
    // differ from the cache and do reach the platform.
    setFrameColor({255, 255, 255, 255});
    setLineStyle(0);
    setLineWidth(1.0);
    setFillColor({0, 0, 0, 255});
    setFontColor({255, 255, 255, 255});
    m_font = kContextFont;
    // The shared default font is counted like one set by a caller, because setFont and the
    // destructor release whatever font is current.
    m_font->addReference();
    forwardFont();
}

CDrawContext::~CDrawContext()
{
    if (m_font)
        m_font->dropReference();
}

double CDrawContext::scaleFactor() const { return m_frame ? m_frame->getScaleFactor() : 1.0; }

void CDrawContext::setLineStyle(std::int32_t style)
{
    m_lineStyle = style;
    if (m_platform)
        m_platform->setLineStyle(style);
}

void CDrawContext::setLineWidth(CCoord width)
{
    if (width == m_lineWidth)
        return;
    if (m_platform)
        m_platform->setLineWidth(width);
    m_lineWidth = width;
}

void CDrawContext::setLineCap(std::int32_t cap)
{
    m_lineCap = cap;
    if (m_platform)
        m_platform->setLineCap(cap);
}

void CDrawContext::setCachedColor(CColor& cache, const CColor& color, void (PlatformDrawContext::*forward)(const CColor&))
{
    if (color == cache)
        return;
    cache = color;
    if (m_platform)
        (m_platform->*forward)(color);
}

void CDrawContext::setFrameColor(const CColor& color) { setCachedColor(m_frameColor, color, &PlatformDrawContext::setFrameColor); }
void CDrawContext::setFillColor(const CColor& color) { setCachedColor(m_fillColor, color, &PlatformDrawContext::setFillColor); }
void CDrawContext::setFontColor(const CColor& color) { setCachedColor(m_fontColor, color, &PlatformDrawContext::setFontColor); }

// Takes window coordinates. setClipRect adds the offset before calling this, while drawString uses
// it directly to put back a saved clip.
void CDrawContext::setWindowClip(const CRect& clip)
{
    if (clip == m_clip)
        return;
    m_clip = clip;
    if (m_platform)
        m_platform->setClipRect(clip);
}

void CDrawContext::setClipRect(const CRect& clip)
{
    CRect c = clip;
    // With offset (10, 20), a clip of (0, 0, 50, 50) is stored as (10, 20, 60, 70). getClipRect
    // subtracts the offset again and returns the first rectangle while the offset is unchanged.
    c.offset(m_offset);
    setWindowClip(c);
}

CRect CDrawContext::getClipRect() const
{
    CRect c = m_clip;
    c.offset(-m_offset.x, -m_offset.y);
    return c;
}

void CDrawContext::resetClipRect()
{
    m_clip = m_frame ? static_cast<CView*>(m_frame)->getViewSize() : CRect(0, 0, 1000, 1000);
}

void CDrawContext::forwardFont()
{
    if (!m_platform || !m_font)
        return;
    const double scale = scaleFactor();
    m_platform->setFont(scale != 1.0 ? m_font->getPlatformFontForScale(scale) : m_font->getPlatformFont());
}

void CDrawContext::setFont(CFontDesc* font, CCoord size, std::int32_t style)
{
    // A null font leaves the current one in place.
    if (!font)
        return;
    // Released only after the new font is held. When the same font is set again and this is its
    // last reference, releasing first would destroy it.
    CFontDesc* previous = m_font;
    // For a font of size 12, asking for 14 makes a new font, while asking for 12 or 0 in the same
    // style shares the given one. A new font already carries its creator's reference; a shared one
    // needs addReference.
    if (size > 0 && size != font->getSize()) {
        m_font = new CFontDesc(font->getName(), size, style == -1 ? font->getStyle() : style);
    } else if (style == -1 || style == font->getStyle()) {
        m_font = font;
        font->addReference();
    } else {
        m_font = new CFontDesc(font->getName(), size > 0 ? size : font->getSize(), style);
    }
    if (previous)
        previous->dropReference();
    forwardFont();
}

CCoord CDrawContext::getStringWidth(const char* text)
{
    if (!m_font || !text)
        return -1.0;
    return m_font->getStringWidth(text, scaleFactor());
}

std::string CDrawContext::fitText(const std::string& text, CCoord width)
{
    if (!m_font || getStringWidth(text.c_str()) <= width)
        return text;
    // Shorter by a character at a time: the texts cells and labels show are short.
    static const char kEllipsis[] = "\u2026";
    std::size_t keep = utf8::cutLength(text, text.size());
    while (keep > 0) {
        // Asking for one byte less than the current length steps back over a whole character, so a
        // multi-byte character is not split.
        keep = utf8::cutLength(text, keep - 1);
        std::string shown = text.substr(0, keep);
        // Trailing spaces go first, so "Low pass" cut after the space becomes "Low…" and not "Low
        // …".
        while (!shown.empty() && shown.back() == ' ')
            shown.pop_back();
        shown += kEllipsis;
        if (getStringWidth(shown.c_str()) <= width)
            return shown;
    }
    // Reached when even the ellipsis is too wide, or the text is empty; the result can then be
    // wider than asked for.
    return kEllipsis;
}

void CDrawContext::moveTo(const CPoint& point)
{
    // The offset is applied now, so changing it before lineTo moves the end of the line but not
    // its start.
    m_pen = point + m_offset;
    if (m_platform)
        m_platform->moveTo(m_pen);
}

void CDrawContext::lineTo(const CPoint& point)
{
    const CPoint p = point + m_offset;
    if (m_platform)
        m_platform->lineTo(p);
    m_pen = p;
}

void CDrawContext::drawPoint(const CPoint& point, const CColor& color)
{
    // Width and colour are put back below, but the pen is not: it ends one unit to the right of
    // the point.
    const CCoord width = m_lineWidth;
    const CColor frame = m_frameColor;
    setLineWidth(1.0);
    setFrameColor(color);
    moveTo(point);
    lineTo(CPoint(point.x + 1, point.y));
    setFrameColor(frame);
    setLineWidth(width);
}

void CDrawContext::drawRect(const CRect& rect, std::int32_t style)
{
    if (m_platform)
        m_platform->drawRect(CRect(rect).offset(m_offset), style);
}

void CDrawContext::drawEllipse(const CRect& rect, std::int32_t style)
{
    if (m_platform)
        m_platform->drawEllipse(CRect(rect).offset(m_offset), style);
}

void CDrawContext::drawRoundRect(const CRect& rect, std::int32_t style, float radiusFactor)
{
    if (m_platform)
        m_platform->drawRoundedRect(CRect(rect).offset(m_offset), style, radiusFactor);
}

void CDrawContext::drawArc(const CRect& rect, std::int32_t style, bool flag, float startAngle, float endAngle)
{
    if (m_platform)
        m_platform->drawArc(CRect(rect).offset(m_offset), style, flag, startAngle, endAngle);
}

std::vector<CPoint> CDrawContext::offsetPoints(const CPoint* points, std::size_t count) const
{
    std::vector<CPoint> moved(points, points + count);
    for (CPoint& p : moved)
        p += m_offset;
    return moved;
}

void CDrawContext::drawPolygon(const std::vector<CPoint>& points)
{
    if (points.empty() || !m_platform)
        return;
    // An open line goes to the platform's drawPolyline; its drawPolygon is reached through
    // drawPolygonPoints.
    m_platform->drawPolyline(offsetPoints(points.data(), points.size()));
}

void CDrawContext::drawPolygonPoints(const CPoint* points, std::int32_t count, std::int32_t style, bool close)
{
    if (!points || count <= 0 || !m_platform)
        return;
    m_platform->drawPolygon(offsetPoints(points, static_cast<std::size_t>(count)), style, close);
}

void CDrawContext::drawLines(const CPoint* pairs, std::int32_t count)
{
    // count is a number of lines, not points: 3 lines read 6 points, which the array must hold.
    if (!pairs || count <= 0 || !m_platform)
        return;
    m_platform->drawPolyline(offsetPoints(pairs, static_cast<std::size_t>(count) * 2));
}

void CDrawContext::drawBitmap(const CRect& dest, const CPoint& offset, _cairo_surface* image, bool stretch, double angle)
{
    // Only the destination is moved. The other offset is passed on as given and does not depend on
    // where the view lies.
    if (m_platform)
        m_platform->drawBitmap(CRect(dest).offset(m_offset), offset, image, stretch, angle);
}

void CDrawContext::drawString(const char* text, const CRect& rect, std::int32_t alignment, bool flag, std::uint32_t inset)
{
    if (!text)
        return;
    const double scale = scaleFactor();
    const CCoord width = getStringWidth(text);
    CCoord x;
    // The inset applies to left alignment alone. Centred text of width 40 in a box from 10 to 110
    // starts at 10 + 50 - 20 = 40.
    if (alignment == 0)
        x = rect.left + inset;
    else if (alignment == 2)
        x = rect.right - width;
    else
        x = static_cast<double>(static_cast<float>(rect.left) + static_cast<float>(rect.right - rect.left) * 0.5f
                                - static_cast<float>(width) * 0.5f);
    const double fontSize = m_font ? m_font->getSize() : 0.0;
    // Works out as the box's middle plus half the scaled font size, less 1: a box from 0 to 20
    // with size 12 at scale 1 gives 10 + 6 - 1 = 15.
    const CCoord y = rect.bottom - ((rect.bottom - rect.top) * 0.5 - fontSize * scale * 0.5 + 1);

    // The saved clip is in window coordinates, while the next line reads the same clip in view
    // coordinates to intersect it with the box.
    const CRect previous = m_clip;
    const CRect clip = getClipRect();
    CRect textClip;
    textClip.left = std::max(clip.left, rect.left);
    textClip.top = std::max(clip.top, rect.top);
    // The outer max keeps the width from going negative without an overlap: clip 0 to 50 and box
    // 80 to 120 give 80 to 80, which is empty.
    textClip.right = std::max(textClip.left, std::min(clip.right, rect.right));
    textClip.bottom = std::max(textClip.top, std::min(clip.bottom, rect.bottom));
    setClipRect(textClip);

    if (m_font && m_platform)
        m_platform->drawString(text, CRect(x + m_offset.x, y + m_offset.y, textClip.right + m_offset.x, textClip.bottom + m_offset.y), flag);
#ifdef TESSIV_TEST_AIDS
    // The checks compare where the glyphs went with the box the view gave them.
    if (m_font && m_platform && m_frame && textClip.getWidth() > 0 && textClip.getHeight() > 0) {
        PlatformFont* font = scale != 1.0 ? m_font->getPlatformFontForScale(scale) : m_font->getPlatformFont();
        CRect ink;
        if (font && font->getInkExtents(text, ink) && ink.getWidth() > 0)
            m_frame->noteDrawnText(text, CRect(rect).offset(m_offset), ink.offset(x + m_offset.x, y + m_offset.y));
    }
#endif

    // Restored without going through setClipRect, which would add the offset a second time.
    setWindowClip(previous);
}
