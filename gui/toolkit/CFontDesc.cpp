/*
 * Keeps a font description in step with the platform fonts that render it. Changing family, size
 * or style updates the scale 1 font in place and deletes the scaled copies, which
 * getPlatformFontForScale() builds again on demand. A pointer to a scaled copy is therefore good
 * only until the next such change or cache clear. The second half holds the shared standard fonts
 * and a use count that starts and stops the font system, so acquireFontSystem() and
 * releaseFontSystem() must be called in pairs.
 */
#include "CFontDesc.h"

#include "PlatformServices.h"

#include <algorithm>
#include <vector>


CFontDesc::CFontDesc(const char* name, double size, std::int32_t style)
    : m_size(size), m_nominalSize(size), m_style(style)
{
    // Has to exist before setName(), which passes the family on to it.
    m_platformFont = createPlatformFont(name, m_size, style);
    setName(name);
}

// Builds platform fonts of its own, since two owners of one pointer would both delete it. Family,
// size and style are what is carried over.
CFontDesc::CFontDesc(const CFontDesc& other) : CFontDesc(other.getName(), other.m_size, other.m_style) {}

CFontDesc::~CFontDesc()
{
    for (auto& entry : m_scaledFonts)
        delete entry.second;
    m_scaledFonts.clear();
    delete m_platformFont;
}

void CFontDesc::setName(const char* name)
{
    // An unchanged name, or null on both sides, keeps the scaled copies alive.
    if ((name && m_name && *m_name == name) || (!name && !m_name))
        return;
    if (name)
        m_name = name;
    else
        m_name.reset();
    m_platformFont->setFamily(name);
    for (auto& entry : m_scaledFonts)
        delete entry.second;
    m_scaledFonts.clear();
}

void CFontDesc::setSize(double size)
{
    // No test for an equal size here: setting the same size again also drops the scaled copies.
    m_size = m_nominalSize = size;
    m_platformFont->setSize(size);
    for (auto& entry : m_scaledFonts)
        delete entry.second;
    m_scaledFonts.clear();
}

void CFontDesc::setStyle(std::int32_t style)
{
    m_style = style;
    m_platformFont->setStyle(style);
    for (auto& entry : m_scaledFonts)
        delete entry.second;
    m_scaledFonts.clear();
}

CFontDesc& CFontDesc::assign(const CFontDesc& other)
{
    // Works through the setters, so this object keeps its identity and its holders see the new
    // font.
    setName(other.getName());
    setSize(other.m_size);
    setStyle(other.m_style);
    return *this;
}

void CFontDesc::setWeight(std::int32_t step)
{
    m_weight = step;
    m_platformFont->setWeight(step);
}

void CFontDesc::setFontFile(const std::string& path)
{
    m_fontFile = path;
    m_platformFont->setName(path);
}

bool CFontDesc::operator==(const CFontDesc& other) const
{
    // Weight and font file do not count. A null name equals another null name but differs from an
    // empty one.
    return m_name == other.m_name && m_size == other.m_size && m_style == other.m_style;
}

void CFontDesc::clearPlatformFontCache()
{
    for (auto& entry : m_scaledFonts) {
        entry.second->releaseLoaded();
        delete entry.second;
    }
    m_scaledFonts.clear();
    // The scale 1 font object stays and gives up just its loaded data; getStringWidth() loads it
    // again.
    m_platformFont->releaseLoaded();
}

PlatformFont* CFontDesc::getPlatformFontForScale(double scale)
{
    // The key is the exact double. A 12 point font at scale 1.5 gets a copy of size 18, owned by
    // the map.
    if (auto it = m_scaledFonts.find(scale); it != m_scaledFonts.end())
        return it->second;
    PlatformFont* copy = createPlatformFont(getName(), m_size * scale, m_style);
    m_scaledFonts[scale] = copy;
    copy->load();
    return copy;
}

double CFontDesc::getStringWidth(const char* text, double scale)
{
    if (scale != 1.0)
        return getPlatformFontForScale(scale)->getStringWidth(text);
    m_platformFont->load();
    return m_platformFont->getStringWidth(text);
}

// --- standard fonts and the font system -------------------------------------------------

namespace {

// Static objects with one extra reference, so balanced retain/release never frees them.
struct StandardFont : CFontDesc {
    StandardFont(const char* name, double size) : CFontDesc(name, size, 0) { addReference(); }
};

StandardFont g_contextFont("Arial", 12);
StandardFont g_font18("Arial", 18);
StandardFont g_font14("Arial", 14);
StandardFont g_font12("Arial", 12);
StandardFont g_font11("Arial", 11);
StandardFont g_font10("Arial", 10);
StandardFont g_font9("Arial", 9);
StandardFont g_font8("Arial", 8);
StandardFont g_font36("Arial", 36);
StandardFont g_symbolFont("Symbol", 13);

std::vector<std::string> g_fontFiles;
std::int32_t g_fontSystemUsers = 0;

} // namespace

CFontDesc* const kContextFont = &g_contextFont;
CFontDesc* const kFont18 = &g_font18;
CFontDesc* const kFont14 = &g_font14;
CFontDesc* const kFont12 = &g_font12;
CFontDesc* const kFont11 = &g_font11;
CFontDesc* const kFont10 = &g_font10;
CFontDesc* const kFont9 = &g_font9;
CFontDesc* const kFont8 = &g_font8;
CFontDesc* const kFont36 = &g_font36;
CFontDesc* const kSymbolFont = &g_symbolFont;

void resetStandardFonts()
{
    // A standard font added above must be listed here too, or its loaded data would outlive the
    // font system.
    for (CFontDesc* font : {kContextFont, kFont18, kFont14, kFont12, kFont11, kFont10, kFont9, kFont8, kFont36, kSymbolFont})
        font->clearPlatformFontCache();
}

bool addApplicationFontFile(const std::string& path, std::string* reason)
{
    // Paths are compared as plain text. Failed files are not remembered, so a later call tries
    // them again.
    if (std::find(g_fontFiles.begin(), g_fontFiles.end(), path) != g_fontFiles.end())
        return true;
    const bool ok = registerFontFile(path, reason);
    if (ok)
        g_fontFiles.push_back(path);
    return ok;
}

void acquireFontSystem()
{
    // The old count is tested, so just the first user starts the system.
    if (g_fontSystemUsers++ == 0)
        initFontSystem();
}

// The standard fonts outlive every frame; their loaded fonts are dropped while the
// font system stops. Registered files stay registered, as the font map stays.
void releaseFontSystem()
{
    if (--g_fontSystemUsers <= 0) {
        // Loaded fonts go first, while the font system is still running.
        resetStandardFonts();
        shutdownFontSystem();
    }
}
