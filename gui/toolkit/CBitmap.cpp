/*
 * Loads a PNG or SVG file into a Cairo surface, draws it, and keeps extra SVG renderings for other
 * zoom factors. The base image is m_surface; m_variants holds one surface per factor, and
 * m_variantUsers counts the acquire calls it still serves. Drawing looks up the frame's scale
 * factor and falls back to the base surface, so a variant must be acquired before it can show. The
 * bitmap owns all these surfaces and frees them in its destructor.
 */
#include "CBitmap.h"

#include "CDrawContext.h"
#include "CFrame.h"
#include "ImageSurfaces.h"

#include <TVK/Paths.h>

CBitmap::CBitmap(const std::string& path, double resourceScale, std::string* failure)
    : m_name(path), m_resourceScale(resourceScale)
{
    if (failure)
        failure->clear();
    if (path.empty())
        return;
    const std::string extension = getFileExtension(path);
    if (extension == "svg") {
        double w = 0, h = 0;
        if ((m_surface = createSurfaceFromSVG(path, w, h, 1.0, failure))) {
            m_width = w;
            m_height = h;
        }
    } else if (extension == "png") {
        m_surface = createSurfaceFromPNG(path, m_width, m_height, failure);
        m_stretch = true;
    } else if (failure) {
        *failure = "not an image: only \".png\" and \".svg\" files are read";
    }
}

CBitmap::~CBitmap()
{
    destroyCairoSurface(m_surface);
    for (auto& entry : m_variants)
        destroyCairoSurface(entry.second);
}

// Every drop is told, not only the last: the listener reads the count to see the end coming.
void CBitmap::dropReference()
{
    // Told before the count goes down, since the drop may delete this object: on the last drop a
    // listener still reads 1.
    for (auto& entry : m_listeners)
        entry.second->bitmapReleased(m_tag);
    CBaseObject::dropReference();
}

// Lets a listener drop a reference from within bitmapReleased, where dropReference would tell the
// listeners again.
void CBitmap::dropReferenceSilently() { CBaseObject::dropReference(); }

std::int32_t CBitmap::addReleaseListener(BitmapListener* listener)
{
    // Ids count upwards and are not handed out again, so a late removal with an old id cannot hit
    // another listener.
    m_listeners[++m_nextListenerId] = listener;
    return m_nextListenerId;
}

bool CBitmap::removeReleaseListener(std::int32_t id) { return m_listeners.erase(id) > 0; }

void CBitmap::freeSurface()
{
    destroyCairoSurface(m_surface);
    m_surface = nullptr;
    m_width = m_height = 0;
}

std::int32_t CBitmap::loadFromFile(const std::string& path)
{
    freeSurface();
    if (getFileExtension(path) == "png") {
        m_surface = createSurfaceFromPNG(path, m_width, m_height);
        m_stretch = true;
    }
    return 0;
}

_cairo_surface* CBitmap::renderSVG(const std::string& path, double* width, double* height, double scale)
{
    double w = 0, h = 0;
    _cairo_surface* surface = createSurfaceFromSVG(path, w, h, scale);
    if (surface) {
        if (width)
            *width = w;
        if (height)
            *height = h;
    }
    return surface;
}

void CBitmap::setScale(double factor)
{
    if (factor == m_scale)
        return;
    m_scale = factor;
    if (m_name.empty() || getFileExtension(m_name) != "svg")
        return;
    // The SVG is read again at 1.0, not at the new factor, which is only stored. If that fails the
    // bitmap stays empty with size 0.
    freeSurface();
    double w = 0, h = 0;
    if (_cairo_surface* surface = renderSVG(m_name, &w, &h, 1.0)) {
        m_surface = surface;
        m_width = w;
        m_height = h;
    }
}

void CBitmap::acquireScaledVariant(double factor)
{
    if (factor == 1.0 || m_name.empty() || getFileExtension(m_name) != "svg")
        return;
    // Two acquires of 1.5 render once and count 2; the first release leaves 1, the second frees
    // the surface.
    if (m_variants.count(factor)) {
        ++m_variantUsers[factor];
        return;
    }
    // A failed rendering records no user, so the matching release finds nothing and returns.
    if (_cairo_surface* surface = renderSVG(m_name, nullptr, nullptr, factor)) {
        m_variants[factor] = surface;
        m_variantUsers[factor] = 1;
    }
}

void CBitmap::releaseScaledVariant(double factor)
{
    auto users = m_variantUsers.find(factor);
    if (users == m_variantUsers.end())
        return;
    if (users->second >= 2) {
        --users->second;
        return;
    }
    if (auto it = m_variants.find(factor); it != m_variants.end()) {
        destroyCairoSurface(it->second);
        m_variants.erase(it);
    }
    m_variantUsers.erase(users);
}

_cairo_surface* CBitmap::getScaledVariant(double factor) const
{
    // The key is the exact double, so ask with the very value that was acquired.
    auto it = m_variants.find(factor);
    return it == m_variants.end() ? nullptr : it->second;
}

void CBitmap::drawSurface(CDrawContext* context, const CRect& dest, const CPoint& offset)
{
    const double z = context->getFrame() ? context->getFrame()->getScaleFactor() : 1.0;
    _cairo_surface* surface = m_surface;
    if (z != 1.0)
        if (_cairo_surface* variant = getScaledVariant(z))
            surface = variant;
    // Stretching applies to the base surface only; a variant was already rendered for this zoom.
    if (m_stretch && surface == m_surface)
        context->drawBitmap(dest, offset, surface, true, m_angle);
    else
        context->drawBitmap(dest, offset, surface, false, m_angle);
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset)
{
    drawAlpha(context, dest, offset, 255);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset)
{
    draw(context, dest, offset);
}

void CBitmap::drawAlpha(CDrawContext* context, const CRect& dest, const CPoint& offset, std::uint8_t)
{
    drawSurface(context, dest, offset);
}
