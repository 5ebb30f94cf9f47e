// Colours, rectangles, fonts and alignment as the element builders read them.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CFontDesc.h"
#include "COptionMenu.h"
#include "CParamDisplay.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <tinyxml.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

using namespace tessiv::editor;

namespace {

// Turns attribute text into colours, rectangles, fonts and alignment for the element builders. The
// styled readers look a value up through the element and a style list, and most plain ones call
// them with an empty list. readFont fills fontAliases and getFont looks names up there, so a font
// has to be read before an element that uses its alias. Rectangles depend on the editor's current
// origin and on absoluteCoordinates, and most readers keep a default when the attribute is
// missing.
std::string prefixed(const char* prefix, const char* name) { return std::string(prefix ? prefix : "") + name; }

// Finds a built-in font by its size word, ignoring case, so "Big" and "big" are the same. An
// unknown word gives kFont11.
CFontDesc* stockFont(const std::string& word)
{
    // The table holds the addresses of the font pointers, so each call reads their present values
    // and not those from when the table was set up.
    static const std::pair<const char*, CFontDesc* const*> table[] = {
        {"verybig", &kFont18}, {"big", &kFont14},        {"normal", &kFont12},        {"small", &kFont11},
        {"smaller", &kFont10}, {"verysmall", &kFont9}, {"verysmall8", &kFont8}, {"verybig36", &kFont36},
    };
    std::string lower = word;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [name, font] : table)
        if (lower == name)
            return *font;
    return kFont11;
}

// Gives the weight as steps from normal, -3 to 4. Unlike stockFont it minds case: "Bold" and any
// unknown word give 0.
int32_t weightStep(const std::string& word)
{
    static const std::pair<const char*, int32_t> table[] = {{"thin", -3},    {"extralight", -2}, {"light", -1},
                                                            {"semibold", 1}, {"bold", 2},        {"extrabold", 3},
                                                            {"heavy", 4}};
    for (const auto& [name, step] : table)
        if (word == name)
            return step;
    return 0;
}

} // namespace

// The caller puts a fallback into color first: when the result is false it is untouched.
bool XMLGUIEditorBase::parseColor(const std::string& text, CColor& color) const
{
    if (text.empty())
        return false;
    // Nine characters are the '#' and eight hex digits, two for each component: "#FF8000C0" gives
    // 0xFF, 0x80, 0x00 and 0xC0 in that order.
    if (text.size() == 9 && text[0] == '#') {
        // "%x" stops at the first character that is no hex digit: "#12zzzzzz" is 0x12.
        // Nothing read at all keeps the colour as it was.
        unsigned v = 0;
        if (std::sscanf(text.c_str() + 1, "%x", &v) == 1)
            color = CColor{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return true;
    }
    // Names must match exactly. A '#' text of another length, such as "#FF8000", also ends up here
    // and is looked up as a name.
    auto found = namedColors.find(text);
    if (found == namedColors.end()) {
        logError("XMLGUI Unknown color:", text);
        return false;
    }
    color = found->second;
    return true;
}

// Shared by all the rectangle readers. The prefix is joined with an underscore, so "back" reads
// "back_x", "back_y", "back_w" and "back_h"; null or empty reads the bare names. Missing fields
// count as 0.
CRect XMLGUIEditorBase::rectFrom(const TiXmlElement& element, const StyleList& list, const char* prefix,
                                 bool withOrigin) const
{
    const bool bare = !prefix || !*prefix;
    auto name = [&](const char* field) { return bare ? std::string(field) : std::string(prefix) + "_" + field; };
    int x = 0, y = 0, w = 0, h = 0;
    getStyledIntAttribute(element, list, name("x").c_str(), x);
    getStyledIntAttribute(element, list, name("y").c_str(), y);
    getStyledIntAttribute(element, list, name("w").c_str(), w);
    getStyledIntAttribute(element, list, name("h").c_str(), h);
    if (withOrigin) {
        x += originX;
        y += originY;
    }
    // The sums are made in double because two large ints could overflow: 2000000000 plus
    // 2000000000 does not fit in 32 bits.
    return CRect(x, y, double(x) + w, double(y) + h);
}

// The origin is added unless absoluteCoordinates is set.
CRect XMLGUIEditorBase::readRect(const TiXmlElement& element, const StyleList& list, const char* prefix) const
{
    return rectFrom(element, list, prefix, !absoluteCoordinates);
}

CRect XMLGUIEditorBase::readRectPlain(const TiXmlElement& element, const char* prefix) const
{
    return rectFrom(element, {}, prefix, !absoluteCoordinates);
}

// Reads a rectangle without the origin by setting absoluteCoordinates for the one call. The
// earlier value is put back, not simply false, since the flag may already have been on.
CRect XMLGUIEditorBase::readRelativeRect(const TiXmlElement& element, const StyleList& list, const char* prefix)
{
    const bool saved = absoluteCoordinates;
    absoluteCoordinates = true;
    const CRect r = readRect(element, list, prefix);
    absoluteCoordinates = saved;
    return r;
}

// Replaces width and height with those of the image, keeping the top left corner. Nothing changes
// unless the switch is exactly 1 and there is a bitmap.
void XMLGUIEditorBase::applyStyledImageSize(const TiXmlElement& element, const StyleList& list, CRect& r,
                                            CBitmap* bitmap, const char* prefix) const
{
    // The prefix applies to this switch only; "frames" is read without it.
    const std::string useName = prefix && *prefix ? std::string(prefix) + "_useImageSize" : "useImageSize";
    int useImageSize = 0, frames = 1;
    getStyledIntAttribute(element, list, useName.c_str(), useImageSize);
    getStyledIntAttribute(element, list, "frames", frames);
    if (useImageSize != 1 || !bitmap)
        return;
    // A strip of fewer than one frame is one frame.
    r.right = r.left + logicalWidth(bitmap);
    // The height is that of one frame: an image 300 high with 4 frames gives 75.
    r.bottom = r.top + logicalHeight(bitmap) / std::max(frames, 1);
}

void XMLGUIEditorBase::applyImageSize(const TiXmlElement& element, CRect& r, CBitmap* bitmap, const char* prefix) const
{
    applyStyledImageSize(element, {}, r, bitmap, prefix);
}

CColor XMLGUIEditorBase::textColor(const TiXmlElement& element, const StyleList& list) const
{
    // Starts from the editor's text colour, which stays when the attribute is missing or
    // parseColor cannot use it.
    CColor c = colorText;
    if (const std::string* text = getStyledAttribute(element, list, "color_text"))
        parseColor(*text, c);
    return c;
}

// --- fonts ---

CFontDesc* XMLGUIEditorBase::getFont(const std::string& alias, const std::string& sizeWord) const
{
    // A given alias decides alone: if it is unknown the result is kFont11, and the size word is
    // not tried. The pointer stays owned elsewhere, so callers do not release it.
    if (!alias.empty()) {
        auto found = fontAliases.find(alias);
        return found != fontAliases.end() ? found->second : kFont11;
    }
    return sizeWord.empty() ? kFont11 : stockFont(sizeWord);
}

// Reads the element's own attributes only. The prefix is joined as it stands, so it must bring its
// own underscore.
CFontDesc* XMLGUIEditorBase::getElementFont(const TiXmlElement& element, const char* prefix) const
{
    return getFont(attr(element, prefixed(prefix, "font").c_str()), attr(element, prefixed(prefix, "font_size").c_str()));
}

CFontDesc* XMLGUIEditorBase::getStyledFont(const TiXmlElement& element, const StyleList& list, const char* prefix) const
{
    // Each of the two separately: an alias from a style beats a size word on the element.
    const std::string* alias = getStyledAttribute(element, list, prefixed(prefix, "font").c_str());
    // A missing attribute becomes an empty string, which getFont takes as not given.
    const std::string* size = getStyledAttribute(element, list, prefixed(prefix, "font_size").c_str());
    return getFont(alias ? *alias : std::string(), size ? *size : std::string());
}

void XMLGUIEditorBase::setMenuFont(COptionMenu* menu, const TiXmlElement& element) const
{
    menu->setFont(getElementFont(element));
}

void XMLGUIEditorBase::setStyledDisplayFont(CParamDisplay* display, const TiXmlElement& element,
                                            const StyleList& list) const
{
    display->setFont(getStyledFont(element, list));
}

// Prefers a file in guiFolder. The fallback path is returned without a check, so the result may
// name a file that does not exist. Folder and name are joined directly, so both folders must end
// in a separator.
std::string XMLGUIEditorBase::resolveResourcePath(const std::string& name) const
{
    return fileExists(guiFolder + name) ? guiFolder + name : fallbackFolder + name;
}

// Registers the element's font files, then defines its alias. The files are added even when there
// is no alias, which makes them available by font name alone.
void XMLGUIEditorBase::readFont(const TiXmlElement& element)
{
    const std::string alias = attr(element, "alias");
    std::string file = attr(element, "filename_linux");
    if (file.empty())
        file = attr(element, "filename");
    // An empty name must stay empty, as resolving it would give the path of a folder.
    const std::string fontFile = file.empty() ? std::string() : resolveResourcePath(file);
    // The font is defined whatever becomes of its file; a file that gives no font
    // says why in one line. Only a regular file with bytes in it reaches the platform:
    // fontconfig would wait on a FIFO for ever, and read an endless or empty one
    // (/proc/self/mem says 0 bytes) in vain.
    auto addFontFile = [](const std::string& path) {
        if (path.empty())
            return;
        std::uint64_t size = 0;
        // The descriptor serves only to check the kind of file and get its size; the font is added
        // by path.
        const int descriptor = openRegularFile(path, "font file", nullptr, &size);
        if (descriptor < 0)
            return;
        ::close(descriptor);
        std::string reason;
        // The first reason found wins, and the platform is asked only when the size is within
        // bounds. If it refuses and gives its own reason, that one is logged; "not a font file"
        // stands in for a silent refusal.
        if (size == 0)
            reason = "it is empty";
        else if (size > kMaxFontFileBytes)
            reason = "too large: " + std::to_string(size) + " bytes, the bound is " + std::to_string(kMaxFontFileBytes);
        else if (!addApplicationFontFile(path, &reason) && reason.empty())
            reason = "not a font file";
        if (!reason.empty())
            logError("Cannot open font file ", path, ": ", reason);
    };
    addFontFile(fontFile);
    const std::string loResName = attr(element, "lores_filename");
    const std::string loResFile = loResName.empty() ? std::string() : resolveResourcePath(loResName);
    addFontFile(loResFile);
    if (alias.empty())
        return;
    if (auto found = fontAliases.find(alias); found != fontAliases.end()) {
        // An alias defined again with the same file path keeps its first definition, and the other
        // attributes of the new element are ignored.
        if (found->second->getFontFile() == fontFile)
            return;
        // getFont hands out plain pointers that displays may still hold, so the replaced font is
        // set aside and not deleted. The entry must be erased, because emplace further down would
        // not overwrite it.
        retiredFonts.push_back(found->second);
        fontAliases.erase(found);
    }
    const char* name = element.Attribute("name_linux");
    // Without "name_linux" no font is made, and getFont then answers this alias with kFont11.
    if (!name)
        return;
    // These values stand when the attributes are missing. A zero adjustment or threshold means not
    // set, and its setter is not called.
    int size = 12;
    double adjust = 0, threshold = 0;
    scanInt(attr(element, "size_linux"), size);
    wholeDouble(attr(element, "adjustb_linux"), adjust);
    wholeDouble(attr(element, "lores_threshold"), threshold);
    int32_t style = 0;
    const std::string styleText = attr(element, "style_linux");
    // Splits at '|': "bold|italic" gives "bold" from 0 to 4, then "italic" from 5 to 11, and start
    // 12 ends the loop. Unknown and empty words add 0.
    for (size_t start = 0; start <= styleText.size();) {
        const size_t end = std::min(styleText.find('|', start), styleText.size());
        const std::string word = styleText.substr(start, end - start);
        style += word == "bold" ? kBoldFace : word == "italic" ? kItalicFace : word == "underline" ? kUnderlineFace : 0;
        start = end + 1;
    }
    auto* font = new CFontDesc(name, size, style);
    if (adjust != 0)
        font->setBaselineAdjust(adjust);
    if (!fontFile.empty())
        font->setFontFile(fontFile);
    if (!loResFile.empty())
        font->setLoResFontFile(loResFile);
    if (threshold != 0)
        font->setLoResThreshold(threshold);
    if (const char* loRes = element.Attribute("lores_name"))
        font->setLoResName(loRes);
    if (const char* weight = element.Attribute("weight"))
        font->setWeight(weightStep(weight));
    fontAliases.emplace(alias, font);
}

// --- display colours and alignment ---

void XMLGUIEditorBase::applyStyledDisplayColors(CParamDisplay* display, const TiXmlElement& element,
                                                const StyleList& list) const
{
    // The fallback is passed by value and serves as the result: parseColor overwrites it only when
    // it can read the text.
    auto colour = [&](const char* name, CColor fallback) {
        if (const std::string* text = getStyledAttribute(element, list, name))
            parseColor(*text, fallback);
        return fallback;
    };
    display->setFontColor(colour("color_text", colorText));
    display->setBackColor(colour("color_back", colorBack));
    display->setFrameColor(colour("color_border", colorBorder));
    // The disabled colours fall back to what the display already has, not to the editor's colours
    // as the three above do.
    display->setDisabledFontColor(colour("color_text_disabled", display->getDisabledFontColor()));
    display->setDisabledBackColor(colour("color_back_disabled", display->getDisabledBackColor()));
    display->setDisabledFrameColor(colour("color_border_disabled", display->getDisabledFrameColor()));
}

void XMLGUIEditorBase::applyDisplaySettings(CParamDisplay* display, const TiXmlElement& element,
                                            const StyleList& list) const
{
    applyStyledDisplayColors(display, element, list);
    applyStyledTransparency(display, element, list);
    applyStyledAlignment(display, element, list);
}

void XMLGUIEditorBase::applyDisplayColors(CParamDisplay* display, const TiXmlElement& element) const
{
    applyStyledDisplayColors(display, element, {});
}

void XMLGUIEditorBase::applyStyledAlignment(CParamDisplay* display, const TiXmlElement& element,
                                            const StyleList& list) const
{
    // Any word other than "left" or "right" centres the text here; only a missing attribute leaves
    // the display as it was.
    if (const std::string* align = getStyledAttribute(element, list, "alignment"))
        display->setHoriAlign(*align == "left" ? 0 : *align == "right" ? 2 : 1);
}

void XMLGUIEditorBase::applyAlignment(CParamDisplay* display, const TiXmlElement& element) const
{
    applyStyledAlignment(display, element, {});
}

// Stricter than applyStyledAlignment: an unknown word leaves out unchanged, so the caller's
// default survives. The values are 0 left, 1 centre and 2 right.
void XMLGUIEditorBase::readStyledAlignment(const TiXmlElement& element, const StyleList& list, int& out,
                                           const char* prefix) const
{
    const std::string* align = getStyledAttribute(element, list, prefixed(prefix, "alignment").c_str());
    if (!align)
        return;
    if (*align == "left")
        out = 0;
    else if (*align == "center")
        out = 1;
    else if (*align == "right")
        out = 2;
}

void XMLGUIEditorBase::readAlignment(const TiXmlElement& element, int& out, const char* prefix) const
{
    readStyledAlignment(element, {}, out, prefix);
}

// Collects the element's styles itself, so callers pass no list. Most settings keep their earlier
// value when the attribute is missing.
void XMLGUIEditorBase::readDragDropAttributes(const TiXmlElement& element, DragDropSettings& settings) const
{
    StyleList list;
    collectStyles(element, list);
    int value = 0;
    // A return of 0 means a number was read, and only then is the switch written: 1 turns it on
    // and any other number off.
    for (auto [name, field] : {std::pair<const char*, bool*>{"dragEnabled", &settings.dragEnabled},
                               {"dropEnabled", &settings.dropEnabled},
                               {"allowMultipleItemsDrag", &settings.multipleDrag}})
        if (getStyledIntAttribute(element, list, name, value) == 0)
            *field = value == 1;
    getStyledIntAttribute(element, list, "multipleItemsLimit", settings.itemsLimit);
    getStyledIntAttribute(element, list, "dndoperations", settings.operations);
    if (const std::string* type = getStyledAttribute(element, list, "dragType"))
        settings.dragType = *type;
    // This one is assigned in every case: with neither alias nor size word it becomes kFont11.
    settings.dragFont = getStyledFont(element, list, "drag_");
    // Types are added to those already in the settings. "a|b" adds two, and empty parts are kept:
    // "a|" adds "a" and an empty string.
    if (const std::string* types = getStyledAttribute(element, list, "dropTypes"))
        for (size_t start = 0; start <= types->size();) {
            const size_t end = std::min(types->find('|', start), types->size());
            settings.dropTypes.push_back(types->substr(start, end - start));
            start = end + 1;
        }
    // A colour that cannot be read leaves the earlier drag font colour in place.
    if (const std::string* colour = getStyledAttribute(element, list, "drag_fontColor"))
        parseColor(*colour, settings.dragFontColor);
}
