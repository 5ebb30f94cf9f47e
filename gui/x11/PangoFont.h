// Fonts through fontconfig and pango.
//
// One process-wide font system (pango cairo font map, context, fontconfig
// configuration), made on the first initFontSystem and kept for the process; fonts
// load and measure only between initFontSystem and shutdownFontSystem. A PangoFont holds
// family, size in pixels, style bits and weight step, and the pango font loaded
// from them on first use; any change of those drops it.
#pragma once

#include "CGeometry.h"
#include "PlatformServices.h"

#include <cstdint>
#include <string>

struct _PangoFont;
struct _PangoFontDescription;
struct _PangoLayout;

// initFontSystem, shutdownFontSystem and registerFontFile: PlatformServices.h.

namespace tessiv {

class PangoFont : public PlatformFont {
public:
    // Stores a new font in the cell; a font the cell held is freed afterwards.
    static void create(PangoFont** cell, const char* family, const double* size, std::int32_t style);
    ~PangoFont() override;
    PangoFont(const PangoFont&) = delete;
    PangoFont& operator=(const PangoFont&) = delete;

    void setFamily(const char* family) override;
    void setSize(double size) override;
    void setStyle(std::int32_t style) override;
    // -3..4: 100, 200, 300, normal, 600, 700, 800, 900; bold (style bit 1) wins.
    void setWeight(std::int32_t step) override;
    // The toolkit's name for the font; not used for loading.
    void setName(const std::string& name) override { m_name = name; }
    const std::string& getName() const { return m_name; }
    const char* getFamily() const { return m_family; }
    double getSize() const { return m_size; }

    // Loads when needed; null when pango cannot satisfy the description.
    _PangoFont* getPangoFont(double zoom);
    void releasePangoFont();
    void load() override { getPangoFont(1.0); }
    void releaseLoaded() override { releasePangoFont(); }
    // What the loaded font was asked for (family, size, style, weight); null while
    // none is loaded. The face pango found may lack that weight or slant.
    const _PangoFontDescription* getLoadedDescription() const { return m_description; }
    // Whole pixels; 0 before the font is loaded or without a font system.
    double getStringWidth(const char* text) override;
    bool getInkExtents(const char* text, CRect& ink) override;
    // anchor in: start of the baseline; out: the layout's top-left. The caller
    // releases the layout (g_object_unref).
    _PangoLayout* createLayout(const char* text, CPoint& anchor);

private:
    PangoFont() = default;

    char* m_family = nullptr;
    double m_size = 0;
    std::int32_t m_style = 0;
    std::int32_t m_weight = 0;
    std::string m_name;
    _PangoFont* m_pangoFont = nullptr;
    _PangoFontDescription* m_description = nullptr;
};

} // namespace tessiv
