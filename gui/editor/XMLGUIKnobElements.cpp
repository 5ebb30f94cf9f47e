// The drawn knobs "KV01Knob" and "KV03Knob".
#include "XMLGUIEditor.h"

#include "BuilderReading.h"
#include "CheckedFormat.h"
#include "CFontDesc.h"
#include "CViewContainer.h"
#include "KV01Knob.h"
#include "KV03Knob.h"
#include "KnobValueText.h"

#include <TVK/Log.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <cmath>
#include <sstream>

using namespace tessiv::editor;

namespace {

// "1" is true; any other number, or none, keeps false (a missing attribute keeps def).
bool flag(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list, const char* name,
          bool def)
{
    int v = def ? 1 : 0;
    editor.getStyledIntAttribute(element, list, name, v);
    return v == 1;
}

// The status of the read is dropped on purpose: v is loaded with def first, so a missing attribute
// gives def.
double number(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list, const char* name,
              double def)
{
    double v = def;
    editor.getStyledDoubleAttribute(element, list, name, v);
    return v;
}

// The index is the list's size before the push, so emplace has to come first: the third item is
// entered as 2. A later item with a value already entered is still listed but gets no index entry.
void appendItem(KnobCommonSettings& s, const KnobOptionItem& item)
{
    // Items that share a value: the first one is the value's item.
    s.optionIndex.emplace(item.value, unsigned(s.optionItems.size()));
    s.optionItems.push_back(item);
    // One item is enough to make the knob stepped, whatever its "stepped" attribute said. The
    // callers therefore read that attribute before the items, or it would overwrite this.
    s.stepped = true;
    s.hasOptionItems = true;
}

// A value that is missing or that wholeDouble refuses leaves the item's default value in place,
// and the item is still returned. Parsing goes through the local v, so a refused text can't leave
// a partial number in the item.
KnobOptionItem readItem(const TiXmlElement& child)
{
    KnobOptionItem item;
    double v = 0;
    if (const char* text = child.Attribute("value"); text && wholeDouble(text, v))
        item.value = v;
    if (const char* name = child.Attribute("name"))
        item.name = name;
    return item;
}

} // namespace

// Works on its own copy of the colour, so the caller's plain colour is not changed. With a
// luminance of 0 the colour comes back as it was.
CColor XMLGUIEditorBase::highlighted(CColor c) const
{
    if (highlightLuminance != 0)
        adjustColorLightness(c, highlightLuminance);
    return c;
}

// Fills three colours from at most two attributes, for example "trackColor" and
// "trackColor_disabled". Without the first one, plain keeps what the caller put there, and the
// other two are still derived from it.
void XMLGUIEditorBase::readKnobColor(const TiXmlElement& element, const StyleList& list, const char* name,
                                     CColor& plain, CColor& hover, CColor& disabled) const
{
    if (const std::string* text = getStyledAttribute(element, list, name))
        parseColor(*text, plain);
    // Both derived colours are taken after plain has been parsed. Moving them up would derive them
    // from the preset instead of the element's colour.
    hover = highlighted(plain);
    disabled = plain;
    if (const std::string* text = getStyledAttribute(element, list, (std::string(name) + "_disabled").c_str()))
        parseColor(*text, disabled);
}

// Collects the items in document order, from direct OptionItem children and, if macros is set,
// from named macro texts. Items of a macro text are kept in knobOptionLists, so later knobs using
// the same name need no second parse.
void XMLGUIEditorBase::readKnobOptionItems(const TiXmlElement& element, KnobCommonSettings& s, bool macros)
{
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "OptionItem") {
            appendItem(s, readItem(*child));
            continue;
        }
        // Any other child element is passed over without a log entry, as is a macro use when
        // macros is false.
        if (!macros || child->ValueStr() != "XMLMacroTextUse")
            continue;
        const char* name = child->Attribute("name");
        if (!name)
            continue;
        if (auto cached = knobOptionLists.find(name); cached != knobOptionLists.end()) {
            // The flags are set here as well as in appendItem, so they hold even if the cached
            // list has no items.
            s.stepped = s.hasOptionItems = true;
            for (const KnobOptionItem& item : cached->second)
                appendItem(s, item);
            continue;
        }
        // A name without a macro text adds nothing, and the walk goes on with the next child.
        auto text = macroTexts.find(name);
        if (text == macroTexts.end())
            continue;
        TiXmlDocument fragment;
        // A text that fails to parse is skipped and leaves no cache entry, so the next knob that
        // names it tries again.
        if (!tessiv::parseXMLText(fragment, text->second, std::string("macro text ") + name,
                                  tessiv::XMLEncoding::Detect, kEditorXMLBounds))
            continue;
        // The fragment needs no single root: its top-level elements are walked as siblings. An
        // OptionItem nested inside another element is not found.
        for (const TiXmlElement* item = fragment.FirstChildElement(); item; item = item->NextSiblingElement())
            if (item->ValueStr() == "OptionItem") {
                const KnobOptionItem read = readItem(*item);
                appendItem(s, read);
                // The cache entry comes into being with the first item. A macro text without any
                // OptionItem is therefore never entered here and is parsed anew at each use.
                knobOptionLists[name].push_back(read);
            }
    }
}

// Call this after vmin, vmax, stepped and the option items are set, because the automatic step
// depends on all of them. A null table means the knob takes no "mouseIncrements" list.
void XMLGUIEditorBase::readKnobIncrement(const TiXmlElement& element, const StyleList& list, KnobCommonSettings& s,
                                         std::map<double, double>* table) const
{
    // The automatic step applies to stepped knobs only; otherwise the flag is ignored and the
    // explicit attributes below are read. For a range of 0 to 9 the step is (9 - 0 + 1) / 200 =
    // 0.05. This way out also leaves the table untouched.
    if (flag(*this, element, list, "mouseIncrementAuto", false) && s.stepped) {
        s.mouseIncrement = (s.vmax - s.vmin + 1) / 200;
        return;
    }
    // -1 stands for no increment given, both here and in the table entries below.
    s.mouseIncrement = number(*this, element, list, "mouseIncrement", -1);
    const std::string* text = table ? getStyledAttribute(element, list, "mouseIncrements") : nullptr;
    if (!text)
        return;
    std::vector<std::string> parts;
    std::stringstream in(*text);
    for (std::string part; std::getline(in, part, ';');)
        parts.push_back(part);
    // getline yields no last empty part after a closing ';', so it is added by hand. "5;" thus
    // counts as two parts, a pair, and "5;1;" as three, which the check below turns away.
    if (!text->empty() && text->back() == ';')
        parts.push_back({});
    // Pairs of threshold and increment: an odd count enters nothing.
    if (parts.empty() || parts.size() % 2 != 0)
        return;
    // "0;0.01;10;0.1" enters 0.01 at threshold 0 and 0.1 at threshold 10. If a threshold comes
    // twice, the later pair replaces the earlier one, the opposite of what appendItem does with
    // values.
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        // Both numbers are set afresh for each pair, so a pair that can't be read doesn't inherit
        // the numbers of the one before.
        double threshold = 0, increment = -1;
        wholeDouble(parts[i], threshold);
        wholeDouble(parts[i + 1], increment);
        (*table)[threshold] = increment;
    }
}

// Attributes that are missing leave the two colours as they are, so the caller has to preset them
// before this call. valueFont is the font used when the element names no edit font of its own.
void XMLGUIEditorBase::readKnobTextEdit(const TiXmlElement& element, const StyleList& list, KnobCommonSettings& s,
                                        CFontDesc* valueFont) const
{
    s.textEditEnabled = flag(*this, element, list, "textEdit_enabled", true);
    if (const std::string* text = getStyledAttribute(element, list, "textEdit_backColor"))
        parseColor(*text, s.textEditBackColor);
    // Comes after the back colour is parsed, so transparency wins over any alpha that colour
    // brought along. Red, green and blue are kept.
    if (flag(*this, element, list, "textEdit_backColorTransparentMode", false))
        s.textEditBackColor.alpha = 0;
    if (const std::string* text = getStyledAttribute(element, list, "textEdit_fontColor"))
        parseColor(*text, s.textEditFontColor);
    s.textEditFont = valueFont;
    // Either a font or a size alone is enough to ask for a styled font; with neither, the value
    // font stays.
    if (getStyledAttribute(element, list, "textEdit_font") || getStyledAttribute(element, list, "textEdit_font_size"))
        s.textEditFont = getStyledFont(element, list, "textEdit_");
}

// Kinds 1 and 8 are the ones checked against s.format, so run this once the format has been read.
// The formatted text is thrown away: the call is made for its log entry, and 0.0 is just a number
// to format.
void XMLGUIEditorBase::logRefusedKnobFormat(const KnobCommonSettings& s) const
{
    // Logged once per format by the check itself; the knob shows its kind-0 text.
    if ((s.formatKind == 1 || s.formatKind == 8) && !isCheckedFormat(s.format))
        formatChecked(s.format, 0.0);
}

// Gathers all settings first and then builds the knob from them. Several reads use results of
// earlier ones, so the order of the blocks matters: colours before the edit field, range and
// stepping before the increment.
CView* XMLGUIEditorBase::createKV01Knob(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    KV01KnobSettings s;
    s.size = readRect(element, list);
    s.modRect = readRelativeRect(element, list, "mod");
    s.modFont = getStyledFont(element, list, "mod_");
    if (const std::string* text = getStyledAttribute(element, list, "mod_color_text"))
        parseColor(*text, s.modTextColor);
    readKnobColor(element, list, "backColor", s.backColor, s.backColorHover, s.backColorDisabled);
    s.roundedRect = flag(*this, element, list, "roundedRect", false);
    s.roundedRectRatio = number(*this, element, list, "roundedRectRatio", 0);
    readKnobColor(element, list, "trackColor", s.trackColor, s.trackColorHover, s.trackColorDisabled);
    readKnobColor(element, list, "fillColor", s.fillColor, s.fillColorHover, s.fillColorDisabled);
    if (const std::string* text = getStyledAttribute(element, list, "fontColor"))
        parseColor(*text, s.fontColor);
    s.fontColorHover = highlighted(s.fontColor);
    // Presets for readKnobTextEdit: without attributes of its own, the edit field looks like the
    // knob. They have to follow the parsing of backColor and fontColor.
    s.textEditBackColor = s.backColor;
    s.textEditFontColor = s.fontColor;
    s.vmin = number(*this, element, list, "vmin", 0);
    s.vmax = number(*this, element, list, "vmax", 1);
    s.vdefault = number(*this, element, list, "vdefault", 0.5);
    s.stepped = flag(*this, element, list, "stepped", false);
    getStyledIntAttribute(element, list, "trackWidth", s.trackWidth);
    s.unipolar = flag(*this, element, list, "unipolar", true);
    // The fixed font is the default. getStyledFont is asked only if the element or its styles give
    // a font or a size.
    s.font = kFont11;
    if (getStyledAttribute(element, list, "font") || getStyledAttribute(element, list, "font_size"))
        s.font = getStyledFont(element, list);
    readKnobTextEdit(element, list, s, s.font);
    s.showText = flag(*this, element, list, "showText", true);
    s.showFill = flag(*this, element, list, "showFill", true);
    s.showTrack = flag(*this, element, list, "showTrack", true);
    s.wantsFocus = flag(*this, element, list, "wantsFocus", false);
    if (const std::string* format = getStyledAttribute(element, list, "format")) {
        s.formatKind = knobFormatKind(*format);
        // Only kind 1 uses the attribute's text itself as the format. For other kinds the number
        // in formatKind is all that is kept.
        if (s.formatKind == 1)
            s.format = *format;
    }
    s.offset = number(*this, element, list, "offset", 0);
    s.factor = number(*this, element, list, "factor", 1);
    // This knob also accepts items from macro texts. The call sits between the "stepped" attribute
    // and the increment: items force stepping on, and the automatic increment asks for it.
    readKnobOptionItems(element, s, true);
    readKnobIncrement(element, list, s, nullptr);
    if (const std::string* text = getStyledAttribute(element, list, "mod_fillColor"))
        parseColor(*text, s.modFillColor);
    s.modFillColorHover = highlighted(s.modFillColor);
    s.modMargin = number(*this, element, list, "mod_margin", 0);
    logRefusedKnobFormat(s);

    auto* knob = new KV01Knob(s, this, int64_t(did));
    knob->setHighlightLightness(highlightLuminance);
    addControl(parent, knob, did, &element);
    // These two names are read from the element alone, so a style can't supply them. The listener
    // is added only if at least one is present, even an empty one.
    if (const char* family = element.Attribute("familyName"))
        knob->familyName = family;
    if (const char* name = element.Attribute("name"))
        knob->colorName = name;
    if (element.Attribute("familyName") || element.Attribute("name"))
        addColorChangeListener(knob);
    // Done once the knob has been built and added as a control.
    hookUpKnobModulation(knob);
    return knob;
}

// Follows the same plan as createKV01Knob, with more parts to read. Unlike there, the control
// registration can be switched off, and a second parameter can be bound to show modulation.
CView* XMLGUIEditorBase::createKV03Knob(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    KV03KnobSettings s;
    s.size = readRect(element, list);
    s.knobRect = readRelativeRect(element, list, "knob");
    s.knobImage = loadStyledBitmap(element, list, "knob");
    s.imageOriginalAngle = number(*this, element, list, "imageOriginalAngle", -1);
    s.valueIndicatorImage = loadStyledBitmap(element, list, "valueIndicator");
    s.valueIndicatorImageOriginalAngle = number(*this, element, list, "valueIndicatorImageOriginalAngle", -1);
    const CRect indicator = readRelativeRect(element, list, "valueIndicator");
    // The same rectangle serves two purposes. With an image it places the image; without one only
    // its width and height are used, for the drawn indicator, and its position is dropped.
    if (s.valueIndicatorImage) {
        s.valueIndicatorRect = indicator;
    } else {
        s.valueIndicatorWidth = indicator.getWidth();
        s.valueIndicatorHeight = indicator.getHeight();
    }
    s.vmin = number(*this, element, list, "vmin", 0);
    s.vmax = number(*this, element, list, "vmax", 1);
    // The defaults are not those of createKV01Knob: vdefault is 0 here and 0.5 there, and factor
    // is 0 here and 1 there. Merging the two blocks would change knobs that omit these attributes.
    s.vdefault = number(*this, element, list, "vdefault", 0);
    s.unipolar = flag(*this, element, list, "unipolar", true);
    s.stepped = flag(*this, element, list, "stepped", false);
    s.offset = number(*this, element, list, "offset", 0);
    s.factor = number(*this, element, list, "factor", 0);
    // Passing false means that macro text uses are ignored here, so only direct OptionItem
    // children count.
    readKnobOptionItems(element, s, false);
    readKnobColor(element, list, "valueTrackColor", s.valueTrackColor, s.valueTrackColorHover,
                  s.valueTrackColorDisabled);
    readKnobColor(element, list, "valueFillColor", s.valueFillColor, s.valueFillColorHover, s.valueFillColorDisabled);
    readKnobColor(element, list, "modTrackColor", s.modTrackColor, s.modTrackColorHover, s.modTrackColorDisabled);
    readKnobColor(element, list, "modFillColor", s.modFillColor, s.modFillColorHover, s.modFillColorDisabled);
    // Replaces the hover colour derived from modFillColor, so it must stay below that
    // readKnobColor call, which would otherwise overwrite it.
    if (const std::string* text = getStyledAttribute(element, list, "modFillColorHL"))
        parseColor(*text, s.modFillColorHover);
    s.wantsFocus = flag(*this, element, list, "wantsFocus", false);
    if (const std::string* text = getStyledAttribute(element, list, "value_fontColor"))
        parseColor(*text, s.valueFontColor);
    s.valueFont = kFont12;
    if (getStyledAttribute(element, list, "value_font") || getStyledAttribute(element, list, "value_font_size"))
        s.valueFont = getStyledFont(element, list, "value_");
    if (const std::string* format = getStyledAttribute(element, list, "valueText_format")) {
        s.formatKind = knobFormatKind(*format);
        if (s.formatKind == 1)
            s.format = *format;
    }
    // Kind 8 takes its format from a separate attribute, where kind 1 uses the valueText_format
    // text itself. Both kinds can have a further format for the modulation text.
    if (s.formatKind == 8)
        if (const std::string* text = getStyledAttribute(element, list, "valueText_format_format"))
            s.format = *text;
    if (s.formatKind == 1 || s.formatKind == 8)
        if (const std::string* text = getStyledAttribute(element, list, "valueText_format_format_mod"))
            s.modFormat = *text;
    // Only the font colour is preset from the value text. The back colour of the edit field keeps
    // the default of the settings unless the element gives one.
    s.textEditFontColor = s.valueFontColor;
    readKnobTextEdit(element, list, s, s.valueFont);
    // Here the table is passed, so this knob can have increments by threshold. It comes after the
    // option items, which may have made the knob stepped.
    readKnobIncrement(element, list, s, &s.mouseIncrements);
    s.showValueTextOnHL = flag(*this, element, list, "showValueTextOnHL", false);
    s.showValueTextOverKnob = flag(*this, element, list, "showValueTextOverKnob", false);
    getStyledIntAttribute(element, list, "showValueTextMod", s.showValueTextMod);
    s.modTrackWidth = number(*this, element, list, "modTrackWidth", 0);
    s.modTrackMargin = number(*this, element, list, "modTrackMargin", 0);
    getStyledIntAttribute(element, list, "modTrackOrder", s.modTrackOrder);
    s.valueTrackWidth = number(*this, element, list, "valueTrackWidth", 0);
    s.valueTrackMargin = number(*this, element, list, "valueTrackMargin", 0);
    getStyledIntAttribute(element, list, "valueTrackOrder", s.valueTrackOrder);
    s.labelRect = readRelativeRect(element, list, "label");
    if (const std::string* text = getStyledAttribute(element, list, "labelText"))
        s.labelText = *text;
    if (const std::string* text = getStyledAttribute(element, list, "label_fontColor"))
        parseColor(*text, s.labelFontColor);
    s.labelFont = kFont12;
    if (getStyledAttribute(element, list, "label_font") || getStyledAttribute(element, list, "label_font_size"))
        s.labelFont = getStyledFont(element, list, "label_");
    readStyledAlignment(element, list, s.labelAlign, "label_");
    int type = 0;
    getStyledIntAttribute(element, list, "valueIndicatorType", type);
    // Only 1, 2 and 3 are accepted as types. Anything else falls back to 0, so 4 and -1 both give
    // 0.
    s.valueIndicatorType = type >= 1 && type <= 3 ? type : 0;
    s.valueIndicatorMargin = number(*this, element, list, "valueIndicatorMargin", 0);
    s.knobFrameWidth = number(*this, element, list, "knobFrameWidth", 0);
    s.valueIndicatorFrameWidth = number(*this, element, list, "valueIndicatorFrameWidth", 0);
    readKnobColor(element, list, "knobFillColor", s.knobFillColor, s.knobFillColorHover, s.knobFillColorDisabled);
    readKnobColor(element, list, "knobFrameColor", s.knobFrameColor, s.knobFrameColorHover, s.knobFrameColorDisabled);
    readKnobColor(element, list, "valueIndicatorFillColor", s.valueIndicatorFillColor, s.valueIndicatorFillColorHover,
                  s.valueIndicatorFillColorDisabled);
    readKnobColor(element, list, "valueIndicatorFrameColor", s.valueIndicatorFrameColor,
                  s.valueIndicatorFrameColorHover, s.valueIndicatorFrameColorDisabled);
    // Each pair holds a pointer into s, so writing through mode sets the knob's field although the
    // pair is a copy. The attribute is read from the element alone, not from its styles, and every
    // text but "strokedFilled" gives 1.
    for (auto [name, mode] : {std::pair{"knob_drawMode", &s.knobDrawMode},
                              std::pair{"valueIndicator_drawMode", &s.valueIndicatorDrawMode}}) {
        const char* text = element.Attribute(name);
        *mode = text && std::string(text) == "strokedFilled" ? 2 : 1;
    }
    s.disabledOverlay = flag(*this, element, list, "disabledOverlay", false);
    if (const std::string* text = getStyledAttribute(element, list, "disabledOverlayColor"))
        parseColor(*text, s.disabledOverlayColor);
    logRefusedKnobFormat(s);

    auto* knob = new KV03Knob(s, this, int64_t(did));
    knob->setHighlightLightness(highlightLuminance);
    // The knob always goes into the parent. Registering it as a control is a separate step, which
    // addControl="0" or any number but 1 leaves out.
    parent->addView(knob);
    int registered = 1;
    getStyledIntAttribute(element, list, "addControl", registered);
    if (registered == 1) {
        registerControl(parent, knob, did);
        // A modulation parameter is bound only for a registered knob. The map lets the editor find
        // the knob by the parameter, and the knob is told the same id.
        if (const std::string* text = getStyledAttribute(element, list, "mod_param")) {
            const DID param = didTable.parseParamBinding(element, targetOffset, text->c_str());
            modParamDisplays.emplace(param, knob);
            knob->setModParam(param);
            double low = 0, high = 0;
            // The range is set only if both ends were read, where 0 means success. With just one
            // of them the knob keeps the range it has.
            if (getStyledDoubleAttribute(element, list, "mod_paramvmin", low) == 0 &&
                getStyledDoubleAttribute(element, list, "mod_paramvmax", high) == 0)
                knob->setModParamRange(low, high);
        }
    }
    // Also runs for knobs that were not registered as controls.
    hookUpKnobModulation(knob);
    return knob;
}

// The knob creators of the base class end with this call. Without a modulation context menu the
// target is left as it is.
void XMLGUIEditor::hookUpKnobModulation(KV01ModulationTargetControl* target)
{
    if (m_modulationContextMenu)
        hookUpModulation(target);
}
