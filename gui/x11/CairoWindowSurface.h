// Private: the cairo objects and drawing state behind a CairoDrawContext.
#pragma once

#include "CGeometry.h"

#include <cairo.h>

#include <vector>

namespace tessiv {
class PangoFont;
}

struct CairoWindowSurface {
    CairoWindowSurface(int width, int height);
    // Draws into an image buffer and copies the dirty rectangles' pixels to the
    // window surface; takes a reference of the window surface.
    CairoWindowSurface(cairo_surface_t* window, int width, int height);
    ~CairoWindowSurface();
    CairoWindowSurface(const CairoWindowSurface&) = delete;
    CairoWindowSurface& operator=(const CairoWindowSurface&) = delete;

    // Width, cap and dash, then fill and/or stroke the current path.
    void applyDrawStyle(std::int32_t style);
    // A new transparent buffer (and context) of that size; the drawing state stays.
    void resize(int width, int height);
    // Copies the non-empty rectangles of the buffer to the window surface.
    void present(const std::vector<CRect>& dirty);

    cairo_surface_t* windowSurface = nullptr;
    cairo_device_t* device = nullptr;

    cairo_surface_t* backBuffer = nullptr;
    cairo_t* cr = nullptr;
    CColor fillColor{0, 0, 0, 0};
    CColor frameColor{0, 0, 0, 0};
    CColor fontColor{0, 0, 0, 0};
    double lineWidth = 1.0;
    std::int32_t lineCap = 0;
    std::int32_t lineStyle = 0;
    CPoint pen;
    tessiv::PangoFont* font = nullptr;
};
