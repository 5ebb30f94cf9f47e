// CBitmap: an image loaded from a PNG file or rendered from an SVG file, with
// renderings for other scale factors and release listeners.
//
// The extension decides the loader, with case ("png", "svg"). PNG images are
// stretched into the destination; SVG images are drawn at their rendered size.
#pragma once

#include "CBaseObject.h"
#include "CGeometry.h"

#include <map>
#include <string>

class CDrawContext;
struct _cairo_surface;

// Told the bitmap's tag on every dropReference (the bitmap cache keeps its entry number there).
class BitmapListener {
public:
    virtual ~BitmapListener() = default;
    virtual void bitmapReleased(std::int32_t tag) { (void)tag; }
};

class CBitmap : public CBaseObject {
public:
    // `failure` (when given) gets the words why a file named gave no image.
    CBitmap(const std::string& path = std::string(), double resourceScale = 1.0, std::string* failure = nullptr);
    ~CBitmap() override;

    void dropReference() override;
    virtual void draw(CDrawContext* context, const CRect& dest, const CPoint& offset);
    virtual void drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset);
    // Draws like draw; the alpha is not applied.
    virtual void drawAlpha(CDrawContext* context, const CRect& dest, const CPoint& offset, std::uint8_t alpha);
    virtual void dropReferenceSilently();
    virtual std::int32_t addReleaseListener(BitmapListener* listener);
    virtual bool removeReleaseListener(std::int32_t id);
    virtual std::int32_t getTag() const { return m_tag; }
    virtual void setTag(std::int32_t tag) { m_tag = tag; }
    virtual void freeSurface();
    // Replaces the main surface from a PNG file; always 0.
    virtual std::int32_t loadFromFile(const std::string& path);
    virtual _cairo_surface* renderSVG(const std::string& path, double* width, double* height, double scale);

    void setScale(double factor);
    double getScale() const { return m_scale; }
    double getResourceScale() const { return m_resourceScale; }
    void acquireScaledVariant(double factor);
    void releaseScaledVariant(double factor);

    double getWidth() const { return m_width; }
    double getHeight() const { return m_height; }
    const std::string& getName() const { return m_name; }
    _cairo_surface* getSurface() const { return m_surface; }
    _cairo_surface* getScaledVariant(double factor) const;
    bool isStretched() const { return m_stretch; }
    void setAngle(double radians) { m_angle = radians; }
    double getAngle() const { return m_angle; }

protected:
    void drawSurface(CDrawContext* context, const CRect& dest, const CPoint& offset);

    double m_width = 0;
    double m_height = 0;
    std::string m_name;
    _cairo_surface* m_surface = nullptr;
    std::map<double, _cairo_surface*> m_variants;
    std::map<double, std::int32_t> m_variantUsers;
    bool m_stretch = false;
    std::int32_t m_tag = 0;
    std::int32_t m_nextListenerId = 0;
    std::map<std::int32_t, BitmapListener*> m_listeners;
    double m_scale = 1.0;
    double m_resourceScale = 0;
    double m_angle = 0;
};

// An empty bitmap of the same interface.
class CBitmapForOC : public CBitmap {
public:
    CBitmapForOC() = default;
};
