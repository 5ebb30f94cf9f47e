// Private: the cairo objects and drawing state behind a CairoDrawContext.
#pragma once

#include "CGeometry.h"

#include <cairo.h>

namespace tessiv {
class PangoFont;
}

struct CairoWindowSurface {
    CairoWindowSurface(int width, int height);
    ~CairoWindowSurface();
    CairoWindowSurface(const CairoWindowSurface&) = delete;
    CairoWindowSurface& operator=(const CairoWindowSurface&) = delete;

    // Width, cap and dash, then fill and/or stroke the current path.
    void applyDrawStyle(std::int32_t style);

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
