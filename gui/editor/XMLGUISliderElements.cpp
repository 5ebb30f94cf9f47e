// The drawn sliders "KV01Slider" and "KV03Slider".
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CFontDesc.h"
#include "CViewContainer.h"
#include "KV01Slider.h"
#include "KV03Slider.h"
#include "KnobValueText.h"

#include <tinyxml.h>

using namespace tessiv::editor;

namespace {

// "1" is true; any other number keeps false (a missing attribute keeps def).
bool flag(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list, const char* name,
          bool def)
{
    // The boolean default travels through the integer query, so an absent attribute gives def back
    // while a 2 gives false even where def is true.
    int v = def ? 1 : 0;
    editor.getStyledIntAttribute(element, list, name, v);
    return v == 1;
}

// "0" is false; any other number keeps true.
bool unlessZero(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list, const char* name)
{
    // The mirror image of flag, for options that are on by default: 2 still means true here.
    int v = 1;
    editor.getStyledIntAttribute(element, list, name, v);
    return v != 0;
}

// Returns def when the attribute is missing, because the query writes into a variable that already
// holds it.
double number(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list, const char* name,
              double def)
{
    double v = def;
    editor.getStyledDoubleAttribute(element, list, name, v);
    return v;
}

// "OptionItem" children with their own attributes; any item makes the slider stepped.
void readSliderItems(const TiXmlElement& element, SliderCommonSettings& s)
{
    // Walks all child elements and filters by name, so other children may stand between the items.
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "OptionItem")
            continue;
        KnobOptionItem item;
        double v = 0;
        // A text that isn't a number as a whole leaves the item's default value in place; the item
        // is still added.
        if (const char* text = child->Attribute("value"); text && wholeDouble(text, v))
            item.value = v;
        if (const char* name = child->Attribute("name"))
            item.name = name;
        // The index is taken before push_back, so it equals the position the item is about to get:
        // 0 for the first, 1 for the second. When two items share a value, both stay in the list
        // and the index points to the later one.
        s.optionIndexByValue[item.value] = unsigned(s.optionItems.size());
        s.optionItems.push_back(item);
        s.stepped = s.hasOptionItems = true;
    }
}

void readFormat(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list,
                SliderCommonSettings& s)
{
    // A refused printf format is logged once by the slider as it is built.
    if (const std::string* format = editor.getStyledAttribute(element, list, "format")) {
        // The text is stored only for the printf kind; for the other kinds formatKind alone
        // carries the choice.
        s.formatKind = knobFormatKind(*format);
        if (s.formatKind == kKnobFormatPrintf)
            s.formatText = *format;
    }
}

} // namespace

// Gathers the settings in an order that matters, since several defaults are taken from values read
// earlier: highlight colours, the edit field's colours and font, and the stepped state. The slider
// is then built from them, added under its target and hooked up to modulation.
CView* XMLGUIEditorBase::createKV01Slider(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    KV01SliderSettings s;
    s.viewRect = readRect(element, list);
    s.knobSize = readRelativeRect(element, list, "knob");
    s.knob_pickingTolerance = number(*this, element, list, "knob_pickingTolerance", 0);
    readKnobColor(element, list, "boxColor", s.boxColor, s.boxColorHL, s.boxColor_disabled);
    readKnobColor(element, list, "fillColor", s.fillColor, s.fillColorHL, s.fillColor_disabled);
    readKnobColor(element, list, "knobColor", s.knobColor, s.knobColorHL, s.knobColor_disabled);
    if (const std::string* text = getStyledAttribute(element, list, "fontColor"))
        parseColor(*text, s.fontColor);
    // Derived after the attribute is read, so the highlight follows the colour in use. No separate
    // attribute is read here for this highlight.
    s.fontColorHL = highlighted(s.fontColor);
    s.font = kFont9;
    if (getStyledAttribute(element, list, "font") || getStyledAttribute(element, list, "font_size"))
        s.font = getStyledFont(element, list);
    s.vmin = number(*this, element, list, "vmin", 0);
    s.vmax = number(*this, element, list, "vmax", 1);
    s.vdefault = number(*this, element, list, "vdefault", 0.5);
    s.stepped = flag(*this, element, list, "stepped", false);
    s.show_text = unlessZero(*this, element, list, "show_text");
    s.spring_mode = flag(*this, element, list, "spring_mode", false);
    s.enable_mousewheel = unlessZero(*this, element, list, "enable_mousewheel");
    s.enable_keys = unlessZero(*this, element, list, "enable_keys");
    s.clickOnTrack = flag(*this, element, list, "clickOnTrack", false);
    // The edit field takes the knob colour as its background and the font colour for its text
    // unless it names its own, so both must be final by this point.
    s.textEdit_backColor = s.knobColor;
    if (const std::string* text = getStyledAttribute(element, list, "textEdit_backColor"))
        parseColor(*text, s.textEdit_backColor);
    s.textEdit_fontColor = s.fontColor;
    if (const std::string* text = getStyledAttribute(element, list, "textEdit_fontColor"))
        parseColor(*text, s.textEdit_fontColor);
    s.textEdit_font = s.font;
    // The prefix "textEdit_" selects the field's own font. Without a name or size under that
    // prefix, the slider's font set just above remains.
    if (getStyledAttribute(element, list, "textEdit_font") || getStyledAttribute(element, list, "textEdit_font_size"))
        s.textEdit_font = getStyledFont(element, list, "textEdit_");
    s.textEdit_enabled = flag(*this, element, list, "textEdit_enabled", true);
    s.offset = number(*this, element, list, "offset", 0);
    s.factor = number(*this, element, list, "factor", 1);
    s.keysMultiplier = number(*this, element, list, "keysMultiplier", 1);
    s.wantsFocus = flag(*this, element, list, "wantsFocus", false);
    // Must come after "stepped" is read: items force stepping on, and reading the attribute later
    // could switch it off again. With stepped="0" and two items, the slider ends up stepped.
    readSliderItems(element, s);
    readFormat(*this, element, list, s);
    if (const std::string* text = getStyledAttribute(element, list, "mod_fillColor"))
        parseColor(*text, s.mod_fillColor);
    // Computed even when "mod_fillColor" is absent, from the default colour in the settings.
    s.mod_fillColorHL = highlighted(s.mod_fillColor);
    s.mod_margin = number(*this, element, list, "mod_margin", 0);
    getStyledIntAttribute(element, list, "mod_knobMode", s.mod_knobMode);
    if (const std::string* text = getStyledAttribute(element, list, "mod_knobColor"))
        parseColor(*text, s.mod_knobColor);
    s.mod_knobColorHL = highlighted(s.mod_knobColor);

    // The constructor receives the settings, so each value has to be in place before this call;
    // changes to s afterwards are not followed by another read here.
    auto* slider = new KV01Slider(s, this, int64_t(did));
    addControl(parent, slider, did, &element);
    hookUpKnobModulation(slider);
    return slider;
}

// Reads a slider made of separate track, knob, modulation track and label areas, each with a
// rectangle of its own prefix. Its text colours and fonts are resolved in a chain, so their
// reading order matters, and it ends with the same steps as the other slider.
CView* XMLGUIEditorBase::createKV03Slider(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    KV03SliderSettings s;
    s.viewRect = readRect(element, list);
    s.trackRect = readRelativeRect(element, list, "track");
    s.knobRect = readRelativeRect(element, list, "knob");
    s.modTrackRect = readRelativeRect(element, list, "modTrack");
    s.labelRect = readRelativeRect(element, list, "label");
    s.knob_pickingTolerance = number(*this, element, list, "knob_pickingTolerance", 0);
    // The name "knob" is used both here for the bitmap and above as the prefix of the knob's
    // rectangle.
    s.knobBitmap = loadStyledBitmap(element, list, "knob");
    s.knobValueIndicatorOffset = number(*this, element, list, "knobValueIndicatorOffset", 0);
    readKnobColor(element, list, "trackColor", s.trackColor, s.trackColorHL, s.trackColor_disabled);
    readKnobColor(element, list, "fillColor", s.fillColor, s.fillColorHL, s.fillColor_disabled);
    s.vmin = number(*this, element, list, "vmin", 0);
    s.vmax = number(*this, element, list, "vmax", 1);
    s.vdefault = number(*this, element, list, "vdefault", 0.5);
    s.stepped = flag(*this, element, list, "stepped", false);
    s.spring_mode = flag(*this, element, list, "spring_mode", false);
    s.clickOnTrack = flag(*this, element, list, "clickOnTrack", false);
    s.enable_mousewheel = unlessZero(*this, element, list, "enable_mousewheel");
    s.enable_keys = unlessZero(*this, element, list, "enable_keys");
    // Kept apart from s.labelFont, which always gets a value: null here still tells the later
    // fallbacks that no label font was asked for.
    CFontDesc* labelFont = nullptr;
    if (getStyledAttribute(element, list, "label_font") || getStyledAttribute(element, list, "label_font_size"))
        labelFont = getStyledFont(element, list, "label_");
    s.labelFont = labelFont ? labelFont : kFont12;
    if (const std::string* text = getStyledAttribute(element, list, "label_fontColor"))
        parseColor(*text, s.label_fontColor);
    if (const std::string* text = getStyledAttribute(element, list, "labelText"))
        s.labelText = *text;
    CFontDesc* valueFont = nullptr;
    if (getStyledAttribute(element, list, "value_font") || getStyledAttribute(element, list, "value_font_size"))
        valueFont = getStyledFont(element, list, "value_");
    // The value text prefers its own font, then an explicit label font, then kFont11. With only
    // "label_font_size" given, label and value share that font; with nothing given, the label uses
    // kFont12 and the value kFont11.
    s.valueFont = valueFont ? valueFont : labelFont ? labelFont : kFont11;
    if (const std::string* text = getStyledAttribute(element, list, "value_fontColor"))
        parseColor(*text, s.value_fontColor);
    s.showValueTextOnHL = flag(*this, element, list, "showValueTextOnHL", false);
    s.showValueTextOverSlider = flag(*this, element, list, "showValueTextOverSlider", false);
    getStyledIntAttribute(element, list, "showValueTextMod", s.showValueTextMod);
    // The background of the edit field starts from the plain track colour, which was read further
    // up.
    s.textEdit_backColor = s.trackColor;
    if (const std::string* text = getStyledAttribute(element, list, "textEdit_backColor"))
        parseColor(*text, s.textEdit_backColor);
    // The text of the edit field follows the value text, not the label, so value_fontColor has to
    // be read first.
    s.textEdit_fontColor = s.value_fontColor;
    if (const std::string* text = getStyledAttribute(element, list, "textEdit_fontColor"))
        parseColor(*text, s.textEdit_fontColor);
    // Same chain as for the value font but ending in kFont9, so the edit field matches the value
    // text whenever a value or label font is given. Its own attributes below override the result.
    s.textEdit_font = valueFont ? valueFont : labelFont ? labelFont : kFont9;
    if (getStyledAttribute(element, list, "textEdit_font") || getStyledAttribute(element, list, "textEdit_font_size"))
        s.textEdit_font = getStyledFont(element, list, "textEdit_");
    s.textEdit_enabled = flag(*this, element, list, "textEdit_enabled", true);
    s.offset = number(*this, element, list, "offset", 0);
    s.factor = number(*this, element, list, "factor", 1);
    s.keysMultiplier = number(*this, element, list, "keysMultiplier", 1);
    // Runs after the "stepped" attribute for the same reason as in the other slider: one item is
    // enough to turn stepping on.
    readSliderItems(element, s);
    readFormat(*this, element, list, s);
    if (const std::string* text = getStyledAttribute(element, list, "modTrackColor"))
        parseColor(*text, s.modTrackColor);
    if (const std::string* text = getStyledAttribute(element, list, "modFillColor"))
        parseColor(*text, s.modFillColor);
    // The derived highlight comes first and the explicit "modFillColorHL" second; in the opposite
    // order the attribute would be overwritten.
    s.modFillColorHL = highlighted(s.modFillColor);
    if (const std::string* text = getStyledAttribute(element, list, "modFillColorHL"))
        parseColor(*text, s.modFillColorHL);

    auto* slider = new KV03Slider(s, this, int64_t(did));
    // The element goes along with the control and its target, and modulation is hooked up only
    // once the slider has been added.
    addControl(parent, slider, did, &element);
    hookUpKnobModulation(slider);
    return slider;
}
