// Shared by the toolkit tests: pinned fonts and an off-screen canvas to read pixels from.
#pragma once

#include "CDrawContext.h"
#include "CGeometry.h"
#include "CairoDrawContext.h"

#include <ostream>
#include <string>

// Readable values in failure messages.
inline void PrintTo(const CRect& r, std::ostream* out) { *out << r.left << "," << r.top << "," << r.right << "," << r.bottom; }
inline void PrintTo(const CPoint& p, std::ostream* out) { *out << p.x << "," << p.y; }
inline void PrintTo(const CColor& c, std::ostream* out)
{
    *out << int(c.red) << "," << int(c.green) << "," << int(c.blue) << "," << int(c.alpha);
}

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
