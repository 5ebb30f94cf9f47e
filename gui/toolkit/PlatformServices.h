// What the toolkit asks of its platform layer: a draw context for a frame's surface
// and fonts for a description. gui/x11 defines these, so the toolkit includes none of
// the platform's headers and the dependency runs one way, platform to toolkit.
#pragma once

#include "CGeometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IPlatformFrame;
class PlatformFont;
struct _cairo_surface;

// The platform side of drawing, in window pixels: CDrawContext forwards to it.
class PlatformDrawContext {
public:
    virtual ~PlatformDrawContext() = default;

    virtual void release() = 0;
    virtual void resize(const CRect& rect) = 0;
    virtual void beginPaint(const std::vector<CRect>& dirty) = 0;
    virtual void endPaint(const std::vector<CRect>& dirty) = 0;
    virtual void setClipRect(const CRect& clip) = 0;
    virtual void setFillColor(const CColor& color) = 0;
    virtual void setFrameColor(const CColor& color) = 0;
    virtual void setFontColor(const CColor& color) = 0;
    virtual void setLineWidth(double width) = 0;
    virtual void setLineStyle(std::int32_t style) = 0;
    virtual void setLineCap(std::int32_t cap) = 0;
    virtual void setFont(PlatformFont* font) = 0;
    virtual void moveTo(const CPoint& point) = 0;
    virtual void lineTo(const CPoint& point) = 0;
    virtual void drawPolyline(const std::vector<CPoint>& points) = 0;
    virtual void drawPolygon(const std::vector<CPoint>& points, std::int32_t style, bool close) = 0;
    virtual void drawRect(const CRect& rect, std::int32_t style) = 0;
    virtual void drawRoundedRect(const CRect& rect, std::int32_t style, float radiusFactor) = 0;
    virtual void drawEllipse(const CRect& rect, std::int32_t style) = 0;
    virtual void drawArc(const CRect& rect, std::int32_t style, bool flag, float startAngle, float endAngle) = 0;
    virtual void drawBitmap(const CRect& dest, const CPoint& offset, _cairo_surface* image, bool stretch,
                            double angle) = 0;
    // rect.left/top: start of the baseline.
    virtual void drawString(const char* text, const CRect& rect, bool flag) = 0;
};

// A draw context attached to the window's surface; null when the window refuses it.
std::unique_ptr<PlatformDrawContext> createPlatformDrawContext(IPlatformFrame& window);

// A font as the platform renders it: family, size in pixels, style bits and weight
// step; loaded on first use, and any change drops what was loaded.
class PlatformFont {
public:
    virtual ~PlatformFont() = default;
    virtual void setFamily(const char* family) = 0;
    virtual void setSize(double size) = 0;
    virtual void setStyle(std::int32_t style) = 0;
    virtual void setWeight(std::int32_t step) = 0;
    virtual void setName(const std::string& name) = 0;
    // Loads at scale 1 when needed.
    virtual void load() = 0;
    virtual void releaseLoaded() = 0;
    // Whole pixels; 0 before the font is loaded or without a font system.
    virtual double getStringWidth(const char* text) = 0;
    // Where the text's glyphs cover, relative to the baseline start drawString anchors
    // at; false when the platform cannot tell.
    virtual bool getInkExtents(const char* text, CRect& ink)
    {
        (void)text;
        (void)ink;
        return false;
    }
};

PlatformFont* createPlatformFont(const char* family, double size, std::int32_t style);

// The process-wide font system, and font files registered with it. Made once and
// kept; shutdownFontSystem only stops it.
void initFontSystem();
void shutdownFontSystem();
// True when the platform took at least one font from the file; makes the font system
// when needed, which does not start it. `reason` gets the words why not.
bool registerFontFile(const std::string& path, std::string* reason = nullptr);
