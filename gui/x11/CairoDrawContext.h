// CairoDrawContext: the platform side of drawing. Every primitive is clipped to the
// stored clip rectangle and skipped when it is empty; each saves and restores the
// cairo state, so none leaks its clip, transformation or source into the next.
// Coordinates are window (surface) pixels. Here it draws into an image surface of
// its own; the window surface copies from such a buffer.
#pragma once

#include "CGeometry.h"
#include "PlatformServices.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

struct _cairo_surface;
struct CairoWindowSurface;
namespace tessiv {
class PangoFont;
}

class CairoDrawContext : public PlatformDrawContext {
public:
    CairoDrawContext();
    ~CairoDrawContext() override;
    CairoDrawContext(const CairoDrawContext&) = delete;
    CairoDrawContext& operator=(const CairoDrawContext&) = delete;

    // A 32-bit ARGB buffer of that size, transparent; false when cairo refuses it.
    bool attachImage(int width, int height);
    // Draws into a back buffer and copies painted rectangles to the given surface
    // (an xcb window surface, or an image standing in for one).
    bool attachWindow(_cairo_surface* window, int width, int height);
    void resize(const CRect& rect) override;
    void release() override;
    _cairo_surface* getImageSurface() const;
    bool writePNG(const std::string& path) const;

    void beginPaint(const std::vector<CRect>& dirty) override;
    void endPaint(const std::vector<CRect>& dirty) override;

    void setClipRect(const CRect& clip) override { m_clip = clip; }
    const CRect& getClipRect() const { return m_clip; }
    void setFillColor(const CColor& color) override;
    void setFrameColor(const CColor& color) override;
    void setFontColor(const CColor& color) override;
    void setLineWidth(double width) override;
    void setLineStyle(std::int32_t style) override;
    void setLineCap(std::int32_t cap) override;
    void setFont(PlatformFont* font) override;

    void moveTo(const CPoint& point) override;
    void lineTo(const CPoint& point) override;
    void drawPolyline(const std::vector<CPoint>& points) override;
    void drawPolygon(const std::vector<CPoint>& points, std::int32_t style, bool close) override;
    void drawRect(const CRect& rect, std::int32_t style) override;
    void drawRoundedRect(const CRect& rect, std::int32_t style, float radiusFactor) override;
    void drawEllipse(const CRect& rect, std::int32_t style) override;
    void drawArc(const CRect& rect, std::int32_t style, bool flag, float startAngle, float endAngle) override;
    void drawBitmap(const CRect& dest, const CPoint& offset, _cairo_surface* image, bool stretch, double angle) override;
    // rect.left/top: start of the baseline.
    void drawString(const char* text, const CRect& rect, bool flag) override;

private:
    template <typename F> void clipped(F&& build);
    bool onOwnerThread() const;

    std::unique_ptr<CairoWindowSurface> m_surface;
    CRect m_clip;
    std::thread::id m_owner = std::this_thread::get_id();
};
