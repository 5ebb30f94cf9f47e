// Colours, rectangles, fonts and alignment as the element builders read them.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CParamDisplay.h"

#include <TVK/Log.h>

#include <tinyxml.h>

#include <algorithm>
#include <cctype>

using namespace tessiv::editor;

// --- styles, colours, attributes ---

bool XMLGUIEditorBase::parseColor(const std::string& text, CColor& color) const
{
    if (text.empty())
        return false;
    if (text[0] == '#') {
        if (text.size() != 9 || !std::all_of(text.begin() + 1, text.end(), [](char ch) { return std::isxdigit(uint8_t(ch)); })) {
            logError("XMLGUI Unknown color:", text);
            return false;
        }
        const unsigned long v = std::strtoul(text.c_str() + 1, nullptr, 16);
        color = CColor{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return true;
    }
    auto found = namedColors.find(text);
    if (found == namedColors.end()) {
        logError("XMLGUI Unknown color:", text);
        return false;
    }
    color = found->second;
    return true;
}


CRect XMLGUIEditorBase::readRect(const TiXmlElement& element, const StyleList& list) const
{
    int x = 0, y = 0, w = 0, h = 0;
    getStyledIntAttribute(element, list, "x", x);
    getStyledIntAttribute(element, list, "y", y);
    getStyledIntAttribute(element, list, "w", w);
    getStyledIntAttribute(element, list, "h", h);
    x += originX;
    y += originY;
    return CRect(x, y, x + w, y + h);
}


CColor XMLGUIEditorBase::textColor(const TiXmlElement& element, const StyleList& list) const
{
    CColor c = colorText;
    if (const std::string* text = getStyledAttribute(element, list, "color_text"))
        parseColor(*text, c);
    return c;
}


void XMLGUIEditorBase::applyDisplaySettings(CParamDisplay* display, const TiXmlElement& element,
                                            const StyleList& list) const
{
    auto colour = [&](const char* name, CColor fallback) {
        if (const std::string* text = getStyledAttribute(element, list, name))
            parseColor(*text, fallback);
        return fallback;
    };
    display->setFontColor(colour("color_text", colorText));
    display->setBackColor(colour("color_back", colorBack));
    display->setFrameColor(colour("color_border", colorBorder));
    display->setDisabledFontColor(colour("color_text_disabled", display->getDisabledFontColor()));
    display->setDisabledBackColor(colour("color_back_disabled", display->getDisabledBackColor()));
    display->setDisabledFrameColor(colour("color_border_disabled", display->getDisabledFrameColor()));
    if (display->getBackColor() == kUnsetColor && display->getFrameColor() == kUnsetColor)
        display->setTransparency(true);
    int transparent = 0;
    if (getStyledIntAttribute(element, list, "transparent", transparent) == 0 && transparent != 0)
        display->setTransparency(true);
    if (const std::string* align = getStyledAttribute(element, list, "alignment"))
        display->setHoriAlign(*align == "left" ? 0 : *align == "right" ? 2 : 1);
}

void XMLGUIEditorBase::applyImageSize(CRect& r, CBitmap* bitmap, const TiXmlElement& element,
                                      const StyleList& list) const
{
    int useImageSize = 0, frames = 1;
    getStyledIntAttribute(element, list, "useImageSize", useImageSize);
    getStyledIntAttribute(element, list, "frames", frames);
    if (useImageSize != 1 || !bitmap)
        return;
    // A strip of fewer than one frame is one frame.
    r.right = r.left + logicalWidth(bitmap);
    r.bottom = r.top + logicalHeight(bitmap) / std::max(frames, 1);
}
