// Shared by the toolkit tests: pinned fonts and an off-screen canvas to read pixels from.
#pragma once

#include "CDrawContext.h"
#include "CGeometry.h"
#include "CairoDrawContext.h"

#include <string>

namespace guitest {

// FONTCONFIG_FILE and the XDG folders of the pinned fonts (DejaVu Sans and Bold only,
// "Arial" and "Symbol" mapped to it); once per process, before the font system starts.
void pinFonts();

// A white image with a CDrawContext (no frame) over it, clipped to the whole image.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    CDrawContext& context() { return *m_context; }
    CairoDrawContext& platform() { return m_platform; }
    CColor pixel(int x, int y);
    // True when no pixel of the image is other than white.
    bool blank();

private:
    int m_width, m_height;
    CairoDrawContext m_platform;
    CDrawContext* m_context = nullptr;
};

bool isWhite(const CColor& c);

} // namespace guitest
