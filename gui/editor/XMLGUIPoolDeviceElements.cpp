// "KV01OptionMenuPool", "KV01OptionMenuMIDIDevice", "KV01TextDisplay", "PopupOverlay"
// and "MIDILearnOverlay".
#include "XMLGUIEditor.h"

#include "BuilderReading.h"
#include "CheckedFormat.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CPopupOverlay.h"
#include "CViewContainer.h"
#include "KV01OptionMenuMIDIDevice.h"
#include "KV01OptionMenuPool.h"
#include "KV01TextDisplay.h"

#include <TVK/Log.h>

#include <tinyxml.h>

#include <cstdio>

using namespace tessiv::editor;

namespace {

// Strict switch: the value must be exactly 1. A missing attribute leaves 0, and a value such as 2
// also gives false.
bool flag(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list, const char* name)
{
    int v = 0;
    editor.getStyledIntAttribute(element, list, name, v);
    return v == 1;
}

// The default is loaded before the query, so it is what comes back when the attribute is missing.
double number(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list, const char* name,
              double def)
{
    double v = def;
    editor.getStyledDoubleAttribute(element, list, name, v);
    return v;
}

// Reads the element's own attribute without any style lookup, which suits child items. TinyXML
// leaves the variable alone when the attribute is missing or not a number, so def survives both
// cases.
int plainInt(const TiXmlElement& element, const char* name, int def)
{
    int v = def;
    element.QueryIntAttribute(name, &v);
    return v;
}

// A text alignment word: "left" 0, "center" 1, "right" 2, anything else fallback.
int alignmentWord(const std::string& text, int fallback)
{
    return text == "left" ? 0 : text == "center" ? 1 : text == "right" ? 2 : fallback;
}

} // namespace

// Reads a colour and, where the caller has a hover state, its hover partner. The partner is
// settled in three steps: copy the plain colour, shift its lightness, then let an explicit
// attribute with the suffix "HL" win, so "textColorHL" overrides what was derived from
// "textColor". Callers pass nullptr for colours that have no hover version.
void XMLGUIEditor::readShiftedColor(const TiXmlElement& element, const StyleList& list, const char* name, CColor& plain,
                                    CColor* hover) const
{
    if (const std::string* text = getStyledAttribute(element, list, name))
        parseColor(*text, plain);
    if (!hover)
        return;
    // These elements always pass the colour through, also at luminance 0.
    *hover = plain;
    // This has to follow the reading of the plain colour and come before the "HL" lookup;
    // otherwise the shift would start from the old default or alter a colour given explicitly.
    adjustColorLightness(*hover, highlightLuminance);
    if (const std::string* text = getStyledAttribute(element, list, (std::string(name) + "HL").c_str()))
        parseColor(*text, *hover);
}

// Fills the settings from styled attributes, collects the menu items from the child elements, and
// only then builds the control, because the constructor takes the finished settings. The control
// is registered under the parsed target and hooked up to modulation. With a "target" attribute it
// also becomes a custom data client and a slot listener.
CView* XMLGUIEditor::createKV01OptionMenuPool(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    OptionMenuPoolSettings s;
    s.size = readRect(element, list);
    readShiftedColor(element, list, "backgroundColor", s.backgroundColor, &s.backgroundColorHL);
    s.frameWidth = number(*this, element, list, "frameWidth", 0);
    readShiftedColor(element, list, "frameColor", s.frameColor, &s.frameColorHL);
    s.textRect = readRelativeRect(element, list, "text");
    // Picks a font by prefix: "mod_" looks for "mod_font" and "mod_font_size", a null prefix for
    // the bare names. One of the two is enough to build a styled font; with neither, the caller's
    // default is returned unchanged.
    auto font = [&](const char* prefix, CFontDesc* def) {
        const std::string p = prefix ? prefix : "";
        if (getStyledAttribute(element, list, (p + "font").c_str()) ||
            getStyledAttribute(element, list, (p + "font_size").c_str()))
            return getStyledFont(element, list, prefix);
        return def;
    };
    s.font = font(nullptr, kFont12);
    readShiftedColor(element, list, "textColor", s.textColor, &s.textColorHL);
    readShiftedColor(element, list, "textEdit_backColor", s.textEditBackColor, nullptr);
    readShiftedColor(element, list, "textEdit_fontColor", s.textEditFontColor, nullptr);
    // Falls back to the menu's main font, so s.font must be set before this line. The icon fonts
    // fall back to kFont12 instead.
    s.textEditFont = font("textEdit_", s.font);
    s.textEditIcon = readRelativeRect(element, list, "textEditIcon");
    getStyledIntAttribute(element, list, "textEditIconType", s.textEditIconType);
    s.textEditIconRoundedRatio = float(number(*this, element, list, "textEditIcon_roundedRatio", 0));
    readShiftedColor(element, list, "textEditIcon_backColor", s.textEditIconBackColor, nullptr);
    readShiftedColor(element, list, "textEditIcon_fillColor", s.textEditIconFillColor, nullptr);
    if (const std::string* text = getStyledAttribute(element, list, "textEditIcon_text"))
        s.textEditIconText = *text;
    s.textEditIconFont = font("textEditIcon_", kFont12);
    readShiftedColor(element, list, "textEditIcon_textColor", s.textEditIconTextColor, nullptr);
    s.saveIcon = readRelativeRect(element, list, "saveIcon");
    getStyledIntAttribute(element, list, "saveIconType", s.saveIconType);
    s.saveIconRoundedRatio = float(number(*this, element, list, "saveIcon_roundedRatio", 0));
    readShiftedColor(element, list, "saveIcon_backColor", s.saveIconBackColor, nullptr);
    readShiftedColor(element, list, "saveIcon_fillColor", s.saveIconFillColor, nullptr);
    if (const std::string* text = getStyledAttribute(element, list, "saveIcon_text"))
        s.saveIconText = *text;
    s.saveIconFont = font("saveIcon_", kFont12);
    readShiftedColor(element, list, "saveIcon_textColor", s.saveIconTextColor, nullptr);
    // The parameter may be a packed decimal id or a name for the id table. The scan accepts
    // leading digits, so "12" and "12abc" both give 12, and a name reaches the table only when it
    // doesn't start like a number. An empty text keeps the default.
    if (const std::string* text = getStyledAttribute(element, list, "saveIcon_param"); text && !text->empty()) {
        unsigned long long packed = 0;
        if (std::sscanf(text->c_str(), "%llu", &packed) == 1)
            s.saveIconParam = int64_t(packed);
        else
            s.saveIconParam = int64_t(didTable.lookupDataId(*text));
    }
    s.modTextRect = readRelativeRect(element, list, "modText");
    s.modFont = font("mod_", kFont12);
    readShiftedColor(element, list, "modTextColor", s.modTextColor, &s.modTextColorHL);
    s.drawnNameProcessing = flag(*this, element, list, "drawnNameProcessing");
    getStyledIntAttribute(element, list, "drawnNameProcessingType", s.drawnNameProcessingType);
    getStyledIntAttribute(element, list, "vmin", s.vmin);
    getStyledIntAttribute(element, list, "vmax", s.vmax);
    getStyledIntAttribute(element, list, "vdefault", s.vdefault);
    s.useCommands = flag(*this, element, list, "useCommands");

    // Items are appended in document order. The loop visits only children named "KV01OptionItem",
    // and these read their own attributes, not the styles of the parent element.
    for (const TiXmlElement* child = element.FirstChildElement("KV01OptionItem"); child;
         child = child->NextSiblingElement("KV01OptionItem")) {
        const std::string type = attr(*child, "type");
        OptionMenuPoolItem item;
        if (type == "pool") {
            // A pool item stands for a whole run of values, from valueStart to valueEnd, and
            // carries the text for empty names and the rules for showing numbers.
            item.type = 0;
            item.valueStart = plainInt(*child, "valueStart", 0);
            item.valueEnd = plainInt(*child, "valueEnd", 0);
            item.nameEmpty = attr(*child, "nameEmpty");
            if (const char* format = child->Attribute("valueDisplayFormat"))
                item.valueDisplayFormat = format;
            item.valueDisplayOffset = plainInt(*child, "valueDisplayOffset", 0);
            item.valueDisplayAlways = plainInt(*child, "valueDisplayAlways", 0) == 1;
            item.renameEmpty = plainInt(*child, "renameEmpty", 0) == 1;
            // One integer conversion only; a refused format is logged once and numbers print plainly.
            if (!isCheckedIntFormat(item.valueDisplayFormat)) {
                // Called for its log entry alone, with 0 as a dummy value; the result is dropped.
                // The format is replaced right after, so the menu receives one that takes a single
                // integer.
                formatCheckedInt(item.valueDisplayFormat, 0);
                item.valueDisplayFormat = "%d";
            }
        } else if (type == "added") {
            item.type = 1;
            // An added entry is a run of one: value 5 gives a start and an end of 5, so both item
            // types can be handled as ranges.
            item.valueStart = item.valueEnd = plainInt(*child, "value", 0);
            item.name = attr(*child, "name");
        } else {
            // Any other type is skipped before push_back, so it leaves no blank entry in the menu.
            continue;
        }
        s.items.push_back(item);
    }

    auto* pool = new KV01OptionMenuPool(s, this, int64_t(did));
    // The data key is the raw attribute text, while did is the id parsed from the element. Without
    // the attribute the pool is still built and registered, but gets neither custom data nor slot
    // notices.
    if (const char* key = element.Attribute("target")) {
        pool->setCustomDataKey(key);
        addCustomDataClient(did, parent, key, pool);
        addSlotListener(did, parent, pool);
    }
    registerControl(parent, pool, did);
    parent->addView(pool);
    hookUpModulation(pool);
    return pool;
}

// Builds a device menu from styled attributes. The editor itself is handed over as the data
// source, and "inputs" must be 1 for the settings to ask for inputs. No target is parsed, since
// the menu has no engine parameter.
CView* XMLGUIEditor::createKV01OptionMenuMIDIDevice(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    MIDIDeviceMenuSettings s;
    s.size = readRect(element, list);
    readShiftedColor(element, list, "backgroundColor", s.backgroundColor, &s.backgroundColorHL);
    s.frameWidth = number(*this, element, list, "frameWidth", 0);
    readShiftedColor(element, list, "frameColor", s.frameColor, &s.frameColorHL);
    s.roundedRect = flag(*this, element, list, "roundedRect");
    s.roundedRectRatio = number(*this, element, list, "roundedRectRatio", 0);
    s.textRect = readRelativeRect(element, list, "text");
    // The default stays unless a font name or a size is given; either one alone is enough to ask
    // for a styled font.
    s.font = kFont12;
    if (getStyledAttribute(element, list, "font") || getStyledAttribute(element, list, "font_size"))
        s.font = getStyledFont(element, list);
    readShiftedColor(element, list, "textColor", s.textColor, &s.textColorHL);
    readShiftedColor(element, list, "textErrorColor", s.textErrorColor, &s.textErrorColorHL);
    s.inputs = flag(*this, element, list, "inputs");
    s.dataSource = this;
    // It sends nothing to the engine: added, never registered.
    auto* menu = new KV01OptionMenuMIDIDevice(s);
    parent->addView(menu);
    return menu;
}

// Builds a value display whose text can be edited. The edit field inherits the display's font and
// text colour unless it has its own, so those two are read first. Modulation is hooked up even
// when registration is switched off below.
CView* XMLGUIEditor::createKV01TextDisplay(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    KV01TextDisplaySettings s;
    s.viewRect = readRect(element, list);
    s.vmin = number(*this, element, list, "vmin", 0);
    s.vmax = number(*this, element, list, "vmax", 1);
    s.vdefault = number(*this, element, list, "vdefault", 0);
    s.font = getStyledFont(element, list);
    // The display checks the format against its kind and logs a refused one.
    if (const std::string* text = getStyledAttribute(element, list, "format"))
        s.formatText = *text;
    s.stepped = flag(*this, element, list, "stepped");
    // An unknown word centres the text, since the fallback is 1; a missing attribute keeps the
    // default of the settings.
    if (const std::string* text = getStyledAttribute(element, list, "alignment"))
        s.alignment = alignmentWord(*text, 1);
    readShiftedColor(element, list, "textColor", s.textColor, &s.textColorHL);
    readShiftedColor(element, list, "textColorDisabled", s.textColorDisabled, nullptr);
    s.textEdit_font = s.font;
    if (getStyledAttribute(element, list, "textEdit_font") || getStyledAttribute(element, list, "textEdit_font_size"))
        s.textEdit_font = getStyledFont(element, list, "textEdit_");
    // Must follow the reading of textColor. The inherited value is the plain colour, not the hover
    // one.
    s.textEdit_fontColor = s.textColor;
    readShiftedColor(element, list, "textEdit_fontColor", s.textEdit_fontColor, nullptr);
    readShiftedColor(element, list, "textEdit_backColor", s.textEdit_backColor, nullptr);
    auto* display = new KV01TextDisplay(s, this, int64_t(did));
    hookUpKnobModulation(display);
    // Registration is on by default. Any number other than 1 in "addControl" leaves the display
    // visible in the parent but unregistered for its target.
    int registered = 1;
    getStyledIntAttribute(element, list, "addControl", registered);
    if (registered == 1)
        registerControl(parent, display, did);
    parent->addView(display);
    return display;
}

// Makes the one message overlay of this editor, or returns the one that exists. The category sits
// in the top 16 bits of the id, so the mask clears these and keeps the lower 48:
// 0x0001000200030004 becomes 0x0009000200030004.
CView* XMLGUIEditor::createPopupOverlay(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    // The overlay always answers as a command control: the category is forced to 9.
    const DID did = (parseTarget(element) & 0x0000FFFFFFFFFFFFull) | (DID(9) << 48);
    const CRect r = readRect(element, list);
    // A second element yields the first overlay unchanged. Its rectangle, font and colours are not
    // applied, and the overlay is not added or registered again.
    if (m_messageOverlay)
        return m_messageOverlay;
    auto* overlay = new CPopupOverlay(this, frame, int64_t(did), nullptr, r);
    m_messageOverlay = overlay;
    overlay->setLanguage(languageIndex());
    if (getStyledAttribute(element, list, "font") || getStyledAttribute(element, list, "font_size"))
        overlay->setFont(getStyledFont(element, list));
    if (const std::string* text = getStyledAttribute(element, list, "alignment"))
        overlay->setTextAlignment(alignmentWord(*text, 0));
    // Takes the setter as a member pointer so that three colours can share the lookup. The setter
    // runs only when the attribute is present, so otherwise the overlay keeps its own colour.
    auto colour = [&](const char* name, void (CPopupOverlay::*set)(const CColor&)) {
        if (const std::string* text = getStyledAttribute(element, list, name)) {
            CColor c{0, 0, 0, 0};
            parseColor(*text, c);
            (overlay->*set)(c);
        }
    };
    colour("color_text", &CPopupOverlay::setTextColor);
    colour("color_back", &CPopupOverlay::setBackColor);
    colour("color_border", &CPopupOverlay::setBorderColor);
    parent->addView(overlay);
    registerControl(parent, overlay, did);
    return overlay;
}

// Creates no view: the element changes theme values of the frame, so without a frame there is
// nothing to do.
void XMLGUIEditor::readMIDILearnOverlay(const TiXmlElement& element)
{
    if (!frame)
        return;
    // Starting from the current theme means that a colour the element leaves out is written back
    // unchanged by the setters at the end.
    CColor colours[4] = {frame->getThemeColor1(), frame->getThemeColor2(), frame->getThemeColor3(),
                         frame->getThemeColor4()};
    // The order must match the colour array above and the four setters below, because position
    // alone ties a name to its theme colour.
    const char* names[4] = {"controlColor", "selectedControlColor", "assignedControlColor", "assignedInfoTextColor"};
    for (int i = 0; i < 4; ++i)
        if (const char* text = element.Attribute(names[i]))
            parseColor(text, colours[i]);
    if (element.Attribute("assignedInfoText_font") || element.Attribute("assignedInfoText_font_size"))
        frame->setThemeFont(getElementFont(element, "assignedInfoText_"));
    frame->setThemeColor1(colours[0]);
    frame->setThemeColor2(colours[1]);
    frame->setThemeColor3(colours[2]);
    frame->setThemeColor4(colours[3]);
}
