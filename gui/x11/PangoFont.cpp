/*
 * Loads fonts and measures text with pango over a fontconfig configuration of its own. makeFontMap
 * fills one process-wide record; initFontSystem and shutdownFontSystem only switch a flag on it,
 * and startedContext gives out the context while the flag is set. A font object keeps the request
 * and loads the pango font on demand in getPangoFont; a changed request drops the loaded font, so
 * the next load sees the new values. registerFontFile adds to the same configuration and makes the
 * font map itself, so it may run before initFontSystem.
 */
#include "PangoFont.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdlib>
#include <cstring>

namespace {

// Made once and kept for the process: every new font map loads the whole fontconfig
// configuration and its fonts again, and fontconfig and pango keep part of each, so
// an editor opened and closed over and over would grow the host without end.
struct FontSystem {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    PangoFcFontMap* fcFontMap = nullptr;
    FcConfig* config = nullptr;
    bool started = false;
} g_fonts;

bool makeFontMap()
{
    if (g_fonts.fontMap)
        return true;
    PangoFontMap* map = pango_cairo_font_map_new();
    if (!map)
        return false;
    if (!PANGO_IS_FC_FONT_MAP(map) || !FcInit()) {
        g_object_unref(map);
        return false;
    }
    // A configuration separate from fontconfig's current one, so files added later are seen only
    // through this font map.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        g_object_unref(map);
        return false;
    }
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    // The font map keeps the configuration alive; ours is only for adding fonts.
    FcConfigDestroy(config);
    g_fonts.fontMap = map;
    g_fonts.fcFontMap = PANGO_FC_FONT_MAP(map);
    g_fonts.context = pango_font_map_create_context(map);
    // Borrowed: the pointer stays good because the font map holds the configuration and is never
    // released.
    g_fonts.config = config;
    return true;
}

// Null while the font system is stopped: nothing measures or loads then.
PangoContext* startedContext()
{
    return g_fonts.started ? g_fonts.context : nullptr;
}

} // namespace

void initFontSystem()
{
    // A failed attempt leaves the flag false, so the next call tries again.
    if (!g_fonts.started)
        g_fonts.started = makeFontMap();
}

void shutdownFontSystem()
{
    // The map and the registered files stay, so a later initFontSystem has the same fonts at once.
    g_fonts.started = false;
}

bool registerFontFile(const std::string& path, std::string* reason)
{
    auto fail = [reason](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!makeFontMap())
        return fail("the font system could not be made");
    FcConfig* config = g_fonts.config;
    // fontconfig takes a file with no font in it without a word: the count tells.
    auto fonts = [config] {
        const FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
        return set ? set->nfont : 0;
    };
    // With 3 fonts registered, a file holding two faces brings the count to 5; a file without a
    // font leaves it at 3 and is refused.
    const int before = fonts();
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) || fonts() == before)
        return fail("not a font file");
    // Makes pango drop what it cached from the configuration, or the added fonts would not be
    // found.
    if (g_fonts.fcFontMap)
        pango_fc_font_map_config_changed(g_fonts.fcFontMap);
    return true;
}

namespace tessiv {

void PangoFont::create(PangoFont** cell, const char* family, const double* size, std::int32_t style)
{
    auto* font = new PangoFont;
    font->m_family = family ? strdup(family) : nullptr;
    font->m_size = size ? *size : 0.0;
    font->m_style = style;
    // The cell gets the new font before the old one is deleted, so it never points at a freed
    // font.
    PangoFont* previous = *cell;
    *cell = font;
    delete previous;
}

PangoFont::~PangoFont()
{
    // The description borrows m_family without a copy, so it goes before the string is freed.
    releasePangoFont();
    std::free(m_family);
}

void PangoFont::setFamily(const char* family)
{
    // The same family again keeps the loaded font. It also ends a call made with getFamily's own
    // pointer before that string is freed.
    if (family && m_family && std::strcmp(family, m_family) == 0)
        return;
    std::free(m_family);
    m_family = family ? strdup(family) : nullptr;
    releasePangoFont();
}

void PangoFont::setSize(double size)
{
    m_size = size;
    releasePangoFont();
}

void PangoFont::setStyle(std::int32_t style)
{
    m_style = style;
    releasePangoFont();
}

void PangoFont::setWeight(std::int32_t step)
{
    m_weight = step;
    releasePangoFont();
}

void PangoFont::releasePangoFont()
{
    if (m_pangoFont) {
        g_object_unref(m_pangoFont);
        m_pangoFont = nullptr;
    }
    if (m_description) {
        pango_font_description_free(m_description);
        m_description = nullptr;
    }
}

_PangoFont* PangoFont::getPangoFont(double zoom)
{
    // The zoom counts only in the call that loads; another zoom needs releasePangoFont first.
    if (m_pangoFont)
        return m_pangoFont;
    PangoContext* context = startedContext();
    if (!context)
        return nullptr;
    PangoFontDescription* desc = pango_font_description_new();
    if (m_family)
        pango_font_description_set_family_static(desc, m_family);
    // An absolute size is in pixels, not points: 12 at zoom 1.5 is 18 pixels, or 18432 pango
    // units.
    pango_font_description_set_absolute_size(desc, pango_units_from_double(zoom * m_size));
    if (m_style & 2)
        pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
    // Indexed by step + 3: step -3 gives 100, step 4 gives 900. Step 0 finds the 0 entry, which
    // leaves the weight unset.
    static const int kWeights[] = {100, 200, 300, 0, 600, 700, 800, 900};
    int weight = 0;
    if (m_style & 1)
        weight = 700;
    else if (m_weight >= -3 && m_weight <= 4)
        weight = kWeights[m_weight + 3];
    if (weight)
        pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
    // On null nothing is stored, so the next call tries to load again.
    m_pangoFont = pango_font_map_load_font(g_fonts.fontMap, context, desc);
    if (m_pangoFont)
        m_description = desc;
    else
        pango_font_description_free(desc);
    return m_pangoFont;
}

double PangoFont::getStringWidth(const char* text)
{
    PangoContext* context = startedContext();
    if (!context || !text)
        return 0;
    PangoLayout* layout = pango_layout_new(context);
    if (!layout)
        return 0;
    double width = 0;
    // Measures with a font already loaded and loads none itself, unlike createLayout.
    if (m_pangoFont) {
        PangoFontDescription* desc = pango_font_describe(m_pangoFont);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        pango_layout_set_text(layout, text, -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        width = w;
    }
    g_object_unref(layout);
    return width;
}

_PangoLayout* PangoFont::createLayout(const char* text, CPoint& anchor)
{
    PangoContext* context = startedContext();
    if (!context || !text)
        return nullptr;
    PangoLayout* layout = pango_layout_new(context);
    if (!layout)
        return nullptr;
    if (!m_pangoFont)
        getPangoFont(1.0);
    if (m_pangoFont) {
        PangoFontDescription* desc = pango_font_describe(m_pangoFont);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
    }
    // Underline (style bit 4) is no part of a font description, so it goes in as an attribute. The
    // layout holds its own reference to the list.
    PangoAttrList* attributes = pango_attr_list_new();
    if (m_style & 4)
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_text(layout, text, -1);

    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    double baseline = 0;
    if (PangoLayoutIter* iter = pango_layout_get_iter(layout)) {
        baseline = pango_units_to_double(pango_layout_iter_get_baseline(iter));
        pango_layout_iter_free(iter);
    }
    // Moves the anchor from the first line's baseline to the layout's top: with y 100 and a
    // baseline 15 pixels down, y becomes 85.
    anchor.x += logical.x;
    anchor.y += logical.y - baseline;
    return layout;
}

bool PangoFont::getInkExtents(const char* text, CRect& ink)
{
    // From an anchor at the origin the box is relative to the baseline's start, so ink above the
    // baseline has a negative y.
    CPoint anchor(0, 0);
    PangoLayout* layout = createLayout(text, anchor);
    if (!layout)
        return false;
    PangoRectangle glyphs{};
    pango_layout_get_extents(layout, &glyphs, nullptr);
    g_object_unref(layout);
    const double scale = PANGO_SCALE;
    ink = CRect(anchor.x + glyphs.x / scale, anchor.y + glyphs.y / scale, anchor.x + (glyphs.x + glyphs.width) / scale,
                anchor.y + (glyphs.y + glyphs.height) / scale);
    return true;
}

} // namespace tessiv

PlatformFont* createPlatformFont(const char* family, double size, std::int32_t style)
{
    tessiv::PangoFont* font = nullptr;
    tessiv::PangoFont::create(&font, family, &size, style);
    return font;
}
