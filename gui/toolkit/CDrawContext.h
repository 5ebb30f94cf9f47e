// CDrawContext: the one object through which views draw.
//
// Coordinates given to it are view coordinates; the offset (moved by containers
// while they draw their children) turns them into window coordinates before they
// reach the platform context. Colours, line width and clip are cached: setting the
// cached value again costs no platform call. Line style, cap and font are always
// forwarded. The platform context is shared by every front end of a frame.
#pragma once

#include "CBaseObject.h"
#include "CGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

class CFontDesc;
class CFrame;
class PlatformDrawContext;
struct _cairo_surface;

class CDrawContext : public CBaseObject {
public:
    CDrawContext(CFrame* frame, void* systemContext, void* window, PlatformDrawContext* platform = nullptr);
    ~CDrawContext() override;

    void setPlatformContext(PlatformDrawContext* platform) { m_platform = platform; }
    PlatformDrawContext* getPlatformContext() const { return m_platform; }
    CFrame* getFrame() const { return m_frame; }

    void setLineStyle(std::int32_t style);
    std::int32_t getLineStyle() const { return m_lineStyle; }
    void setLineWidth(CCoord width);
    CCoord getLineWidth() const { return m_lineWidth; }
    void setLineCap(std::int32_t cap);
    std::int32_t getLineCap() const { return m_lineCap; }
    void setFrameColor(const CColor& color);
    CColor getFrameColor() const { return m_frameColor; }
    void setFillColor(const CColor& color);
    CColor getFillColor() const { return m_fillColor; }
    void setFontColor(const CColor& color);
    CColor getFontColor() const { return m_fontColor; }
    // View coordinates; cached and forwarded in window coordinates.
    void setClipRect(const CRect& clip);
    // The cached clip in view coordinates.
    CRect getClipRect() const;
    void resetClipRect();
    // size <= 0 keeps the font's size; style -1 keeps its style.
    void setFont(CFontDesc* font, CCoord size = 0, std::int32_t style = -1);
    CFontDesc* getFont() const { return m_font; }
    // Pango pixel width at the frame's scale; -1 without font or text.
    CCoord getStringWidth(const char* text);
    CCoord getTextWidth(const char* text) { return getStringWidth(text); }
    // The text as it fits `width` in the current font: whole, or its longest start
    // that fits with "…" after it (at least "…").
    std::string fitText(const std::string& text, CCoord width);

    void moveTo(const CPoint& point);
    void lineTo(const CPoint& point);
    void drawPoint(const CPoint& point, const CColor& color);
    void drawRect(const CRect& rect, std::int32_t style = 0);
    void drawEllipse(const CRect& rect, std::int32_t style = 0);
    void drawRoundRect(const CRect& rect, std::int32_t style, float radiusFactor);
    // Degrees; 0 is 12 o'clock, positive turns counter-clockwise.
    void drawArc(const CRect& rect, std::int32_t style, bool flag, float startAngle, float endAngle);
    // An open stroked line through the points.
    void drawPolygon(const std::vector<CPoint>& points);
    void drawPolygonPoints(const CPoint* points, std::int32_t count, std::int32_t style, bool close);
    // count lines of two points each.
    void drawLines(const CPoint* pairs, std::int32_t count);
    void drawBitmap(const CRect& dest, const CPoint& offset, _cairo_surface* image, bool stretch, double angle);
    // alignment 0 left (plus inset), 2 right, anything else centred.
    void drawString(const char* text, const CRect& rect, std::int32_t alignment = 1, bool flag = true, std::uint32_t inset = 1);
    void drawTextInRect(const char* text, const CRect& rect, std::int32_t alignment = 1, bool flag = true, std::uint32_t inset = 1)
    {
        drawString(text, rect, alignment, flag, inset);
    }

    const CPoint& getOffset() const { return m_offset; }
    void setOffset(const CPoint& offset) { m_offset = offset; }
    const CPoint& getScreenOffset() const { return m_screenOffset; }
    void setScreenOffset(const CPoint& offset) { m_screenOffset = offset; }
    const CPoint& getPenPosition() const { return m_pen; }

private:
    double scaleFactor() const;
    void forwardFont();
    // Forwards only a colour that differs from the cached one in any byte.
    void setCachedColor(CColor& cache, const CColor& color, void (PlatformDrawContext::*forward)(const CColor&));
    void setWindowClip(const CRect& clip);
    std::vector<CPoint> offsetPoints(const CPoint* points, std::size_t count) const;

    CPoint m_screenOffset;
    CPoint m_offset;
    void* m_systemContext = nullptr;
    void* m_window = nullptr;
    CFrame* m_frame = nullptr;
    CFontDesc* m_font = nullptr;
    CColor m_fontColor{0, 0, 0, 0};
    CPoint m_pen;
    CCoord m_lineWidth = 0;
    CColor m_frameColor{0, 0, 0, 0};
    CColor m_fillColor{0, 0, 0, 0};
    std::int32_t m_lineStyle = 1;
    CRect m_clip;
    std::int32_t m_lineCap = 0;
    PlatformDrawContext* m_platform = nullptr;
};
