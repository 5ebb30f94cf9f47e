// The drawn KV01 buttons and the controls built from "OptionItem" children: their
// attribute vocabularies, defaults and bindings.
#include "XMLGUIEditor.h"

#include "BuilderReading.h"
#include "CBitmap.h"
#include "CFontDesc.h"
#include "CViewContainer.h"
#include "KV01Buttons.h"
#include "KV01OptionButtons.h"

#include <TVK/Strings.h>

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>

using namespace tessiv::editor;

namespace {

// "1" is true; any other number keeps false, a missing attribute keeps def.
bool flag(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list, const char* name,
          bool def)
{
    // The default travels as 1 or 0 so that an absent attribute passes the final test unchanged.
    // With def true, a value of "2" gives v = 2 and the result is false: a number other than 1
    // switches the option off whatever its default.
    int v = def ? 1 : 0;
    editor.getStyledIntAttribute(element, list, name, v);
    return v == 1;
}

// "controlTag" (styled) unless absent or -1.
int64_t tagOr(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list, DID did)
{
    // The -1 doubles as the "nothing given" marker, so a literal controlTag="-1" also falls back
    // to the DID. This changes just the tag handed to the control's constructor; callers still
    // pass the unmodified did to registerControl.
    int controlTag = -1;
    editor.getStyledIntAttribute(element, list, "controlTag", controlTag);
    return controlTag != -1 ? int64_t(controlTag) : int64_t(did);
}

// Absence means yes, because v starts at 1; "0", "2" or another number means no. Callers test this
// after addView, so an unregistered control is still a child of its parent.
bool registered(const XMLGUIEditorBase& editor, const TiXmlElement& element, const StyleList& list)
{
    int v = 1;
    editor.getStyledIntAttribute(element, list, "addControl", v);
    return v == 1;
}

} // namespace

// False covers two cases: the attribute is missing, or its text does not parse. In the first case
// the && stops before parseColor, so out keeps its value; callers depend on that by loading the
// default into out beforehand.
bool XMLGUIEditorBase::readColorAttribute(const TiXmlElement& element, const StyleList& list, const char* name,
                                          CColor& out) const
{
    const std::string* text = getStyledAttribute(element, list, name);
    return text && parseColor(*text, out);
}

// Collects command, data0 and data1 into out and returns the DID the control must be tagged and
// registered with, which can differ from what parseTarget gives. Callers should therefore use this
// result and not parse the target again.
DID XMLGUIEditorBase::readCommandGroup(const TiXmlElement& element, const StyleList& list, CCommandControl& out) const
{
    // The pointer is kept because the rebinding below asks whether the attribute exists, not
    // whether it has text: command="" also moves an untargeted control to the command binding.
    // data0 or data1 alone do not.
    const std::string* command = getStyledAttribute(element, list, "command");
    if (command)
        out.setCommand(*command);
    if (const std::string* text = getStyledAttribute(element, list, "data0"))
        out.setData0(*text);
    if (const std::string* text = getStyledAttribute(element, list, "data1"))
        out.setData1(*text);
    DID did = parseTarget(element);
    // A command without a target is bound to the command binding.
    if (command && did == makeDID(0, kActiveSlot, 0))
        did = makeDID(9, kActiveSlot, 0);
    return did;
}

// Builds the plain push button. The tag is the DID itself and registration is unconditional, so
// controlTag and addControl have no effect on this element.
CView* XMLGUIEditorBase::createKV01Button(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    CCommandControl command;
    const DID did = readCommandGroup(element, list, command);
    KV01ButtonSettings s;
    s.size = readRect(element, list);
    readColorAttribute(element, list, "offColor", s.offColor);
    readColorAttribute(element, list, "color_pushed", s.pushedColor);
    readColorAttribute(element, list, "color_disabled", s.disabledColor);
    getStyledFloatAttribute(element, list, "roundedRatio", s.roundedRatio);
    s.fireValueChanged0 = flag(*this, element, list, "fireValueChanged0", false);
    // Has to follow the colour reads, since the hover twins are computed from the final base
    // colours. There is no attribute for them here; offColorHL or color_pushedHL in the XML would
    // be ignored.
    s.offColorHL = highlighted(s.offColor);
    s.pushedColorHL = highlighted(s.pushedColor);
    auto* button = new KV01Button(s, this, int64_t(did));
    // A luminance of 0 leaves the button with its built-in highlight lightness instead of
    // overwriting it with zero.
    if (highlightLuminance != 0)
        button->setHighlightLightness(highlightLuminance);
    button->setCommand(command.getCommand());
    button->setData0(command.getData0());
    button->setData1(command.getData1());
    parent->addView(button);
    registerControl(parent, button, did);
    return button;
}

CView* XMLGUIEditorBase::createKV01TransportButton(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    CCommandControl command;
    const DID did = readCommandGroup(element, list, command);
    KV01TransportButtonSettings s;
    s.size = readRect(element, list);
    if (const std::string* type = getStyledAttribute(element, list, "type")) {
        // Built once, on the first call that finds a "type". The lookup is case-sensitive, and a
        // word outside the table leaves s.type at its settings default: "stop" gives 2, "Stop"
        // gives the default.
        static const std::map<std::string, int32_t> kinds = {{"play", 0}, {"stop", 2}, {"home", 3}, {"rewind", 4},
                                                             {"end", 5},  {"loop", 7}, {"open", 8}};
        if (auto found = kinds.find(*type); found != kinds.end())
            s.type = found->second;
    }
    // The twins are shifted even with a luminance of 0 (the conversion may round a unit off).
    auto pair = [&](const char* name, const char* hover, CColor& base, CColor& hl) {
        // The twin starts as a copy of the base, so the shift is applied to the colour just read.
        // A hover colour that parses is taken exactly as written and is not shifted; one that is
        // missing or does not parse takes the shifted path.
        readColorAttribute(element, list, name, base);
        hl = base;
        if (!readColorAttribute(element, list, hover, hl))
            adjustColorLightness(hl, highlightLuminance);
    };
    pair("onColor", "onColorHL", s.onColor, s.onColorHL);
    pair("offColor", "offColorHL", s.offColor, s.offColorHL);
    readColorAttribute(element, list, "disabledColor", s.disabledColor);
    auto* button = new KV01TransportButton(s, this, int64_t(did));
    button->setCommand(command.getCommand());
    button->setData0(command.getData0());
    button->setData1(command.getData1());
    parent->addView(button);
    // addControl="0" skips just the registration; the button already has its command and its place
    // in the parent by now.
    if (registered(*this, element, list))
        registerControl(parent, button, did);
    return button;
}

// Builds the close button from three layers, cross, background and frame, which follow the same
// colour scheme: pushed falls back to off, hover is computed from off, disabled stands alone.
CView* XMLGUIEditorBase::createKV01CloseButton(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    KV01CloseButtonSettings s;
    s.size = readRect(element, list);
    // The "x" prefix selects a second rectangle on the same element. It must be in the same
    // coordinates as s.size for the subtraction below to work: a control at left 100, top 20 with
    // a cross at 104, 26 yields a cross at 4, 6.
    s.cross = readRect(element, list, "x");
    // The cross is drawn relative to the control's top-left.
    s.cross.offset(-s.size.left, -s.size.top);
    readColorAttribute(element, list, "x_offColor", s.crossOff);
    // The copy must sit between the two reads: after the off colour is final, before the pushed
    // colour may replace it. The same order repeats for background and frame. Disabled colours get
    // no such copy and keep their settings default when absent.
    s.crossPushed = s.crossOff;
    readColorAttribute(element, list, "x_color_pushed", s.crossPushed);
    readColorAttribute(element, list, "x_color_disabled", s.crossDisabled);
    readColorAttribute(element, list, "background_offColor", s.backgroundOff);
    s.backgroundPushed = s.backgroundOff;
    readColorAttribute(element, list, "background_color_pushed", s.backgroundPushed);
    readColorAttribute(element, list, "background_color_disabled", s.backgroundDisabled);
    readColorAttribute(element, list, "frame_offColor", s.frameOff);
    s.framePushed = s.frameOff;
    readColorAttribute(element, list, "frame_color_pushed", s.framePushed);
    readColorAttribute(element, list, "frame_color_disabled", s.frameDisabled);
    // Derived from the off colours once these are final. No attribute overrides them, and the
    // pushed colours get no hover twin.
    s.crossHL = highlighted(s.crossOff);
    s.backgroundHL = highlighted(s.backgroundOff);
    s.frameHL = highlighted(s.frameOff);
    getStyledDoubleAttribute(element, list, "xWidth", s.crossWidth);
    getStyledDoubleAttribute(element, list, "frameWidth", s.frameWidth);
    getStyledIntAttribute(element, list, "frameType", s.frameType);
    getStyledIntAttribute(element, list, "lineEnd", s.lineEnd);
    getStyledFloatAttribute(element, list, "roundedRatio", s.roundedRatio);
    // The tag may come from controlTag while registration below still uses did, so the two can
    // differ. addControl is not consulted for this button.
    auto* button = new KV01CloseButton(s, this, tagOr(*this, element, list, did));
    parent->addView(button);
    registerControl(parent, button, did);
    return button;
}

// Shared by createKV01ModSourceTextButton and createKV01TextButton. It expects a freshly
// constructed s: attributes that are absent mostly leave the field as it was, and several later
// fields are copied from earlier ones, so the order of the blocks matters.
void XMLGUIEditorBase::readTextButtonSettings(const TiXmlElement& element, const StyleList& list,
                                              KV01TextButtonSettings& s)
{
    s.size = readRect(element, list);
    readColorAttribute(element, list, "offColor", s.offColor);
    // Preloading the base makes an absent hover colour arrive at the comparison below as "equal",
    // so one test handles both the missing and the identical case.
    s.offColorHL = s.offColor;
    readColorAttribute(element, list, "offColorHL", s.offColorHL);
    // A hover colour equal to the base colour counts as none given.
    if (s.offColorHL == s.offColor)
        s.offColorHL = highlighted(s.offColor);
    // The flag is written just when no colour could be read: false if the attribute is absent,
    // true if it is present but does not parse. A colour that parses leaves the flag at its
    // initial value and gets its hover twin; otherwise pushedColorHL keeps its default.
    if (readColorAttribute(element, list, "color_pushed", s.pushedColor))
        s.pushedColorHL = highlighted(s.pushedColor);
    else
        s.hasPushedColor = getStyledAttribute(element, list, "color_pushed") != nullptr;
    readColorAttribute(element, list, "color_disabled", s.disabledColor);
    getStyledFloatAttribute(element, list, "roundedRatio", s.roundedRatio);
    readColorAttribute(element, list, "color_text", s.textColor);
    s.textColorHL = s.textColor;
    // The copy is repeated inside the branch so that the shift starts from the text colour
    // whatever a failed read left in textColorHL.
    if (!readColorAttribute(element, list, "color_textHL", s.textColorHL)) {
        s.textColorHL = s.textColor;
        adjustColorLightness(s.textColorHL, highlightLuminance);
    }
    // Either attribute is enough to leave the default font, so font_size alone already goes
    // through getStyledFont.
    s.font = kFont12;
    if (getStyledAttribute(element, list, "font") || getStyledAttribute(element, list, "font_size"))
        s.font = getStyledFont(element, list);
    // Text wins over an image. The test is for presence, so text="" still suppresses text_image
    // and text_imageHL.
    if (const std::string* text = getStyledAttribute(element, list, "text")) {
        s.text = *text;
    } else if (const std::string* image = getStyledAttribute(element, list, "text_image")) {
        s.textImage = loadBitmap(*image);
        if (const std::string* hover = getStyledAttribute(element, list, "text_imageHL"))
            s.textImageHL = loadBitmap(*hover);
        // Reached with a null hover bitmap, either because no text_imageHL was given or because
        // its load returned null. The base image is then loaded again with the highlight
        // luminance.
        if (!s.textImageHL)
            s.textImageHL = loadBitmap(*image, highlightLuminance);
    }
    getStyledIntAttribute(element, list, "drawTextHint", s.drawTextHint);
    s.fireValueChanged0 = flag(*this, element, list, "fireValueChanged0", false);
    s.keysEnabled = flag(*this, element, list, "enable_keys", false);
    getStyledIntAttribute(element, list, "virtual_key", s.virtualKey);
    // The mod colours inherit from the normal ones, so this block must stay after the pushed and
    // off colours and their twins are settled. Each falls back on its own: with mod_offColor
    // alone, modOffColorHL still follows offColorHL and is not computed from the new mod colour.
    s.modOnColor = s.pushedColor;
    readColorAttribute(element, list, "mod_onColor", s.modOnColor);
    s.modPushedColorHL = s.pushedColorHL;
    // Attribute names are compared case-sensitively, so the capital P is part of the vocabulary;
    // XML written as mod_pushedColorHL would not match.
    readColorAttribute(element, list, "mod_PushedColorHL", s.modPushedColorHL);
    s.modOffColor = s.offColor;
    readColorAttribute(element, list, "mod_offColor", s.modOffColor);
    s.modOffColorHL = s.offColorHL;
    readColorAttribute(element, list, "mod_offColorHL", s.modOffColorHL);
    getStyledDoubleAttribute(element, list, "mod_margin", s.modMargin);
}

// Builds a text button that stands for a modulation source named by codedName. The target comes
// straight from parseTarget, so command, data0 and data1 are not read here.
CView* XMLGUIEditorBase::createKV01ModSourceTextButton(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    const std::string* codedName = getStyledAttribute(element, list, "codedName");
    KV01TextButtonSettings s;
    readTextButtonSettings(element, list, s);
    auto* button = new KV01ModSourceTextButton(s, this, tagOr(*this, element, list, did));
    if (highlightLuminance != 0)
        button->setHighlightLightness(highlightLuminance);
    if (codedName)
        button->setSourceName(*codedName);
    parent->addView(button);
    // The hook-up needs a named source and runs after the name is set and the button is in its
    // parent. It does not depend on addControl, so an unregistered button can still act as a
    // source.
    if (codedName)
        hookUpSourceModulation(button);
    if (registered(*this, element, list))
        registerControl(parent, button, did);
    return button;
}

// Appends one entry per direct "OptionItem" child, in document order; other children are skipped
// and items is not cleared first. Rectangles follow the current absoluteCoordinates, which the
// caller must set beforehand.
void XMLGUIEditorBase::readRadioItems(const TiXmlElement& element, std::vector<OptionEntry>& items)
{
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "OptionItem")
            continue;
        StyleList list;
        collectStyles(*child, list);
        OptionEntry e;
        e.rect = readRect(*child, list);
        // image_on alone decides the kind of item. Without it, or when it loads as empty, the item
        // becomes a text item and its other image attributes are ignored, image_off included.
        const std::string* on = getStyledAttribute(*child, list, "image_on");
        if (on)
            e.imageOn = loadBitmap(*on);
        // The cache's empty bitmap (the file did not load): a text item.
        if (e.imageOn && !e.imageOn->getSurface())
            e.imageOn = nullptr;
        if (e.imageOn) {
            if (const std::string* off = getStyledAttribute(*child, list, "image_off"))
                e.imageOff = loadBitmap(*off);
            if (const std::string* text = getStyledAttribute(*child, list, "image_onHL"))
                e.imageOnHL = loadBitmap(*text);
            // Dereferencing on is valid in this branch because imageOn is loaded from it and
            // nothing else.
            if (!e.imageOnHL)
                e.imageOnHL = loadBitmap(*on, highlightLuminance);
            // Fetched again because the fallback below needs the file name, and the earlier
            // pointer ended with its if. An item with neither image_off nor image_offHL gets no
            // off hover image.
            const std::string* off = getStyledAttribute(*child, list, "image_off");
            if (const std::string* text = getStyledAttribute(*child, list, "image_offHL"))
                e.imageOffHL = loadBitmap(*text);
            if (!e.imageOffHL && off)
                e.imageOffHL = loadBitmap(*off, highlightLuminance);
            // The two mod images have no fallback: without the attribute the fields keep their
            // defaults.
            if (const std::string* text = getStyledAttribute(*child, list, "image_off_mod"))
                e.imageOffMod = loadBitmap(*text);
            if (const std::string* text = getStyledAttribute(*child, list, "image_on_mod"))
                e.imageOnMod = loadBitmap(*text);
            // The size step is given the on image alone, so the off, hover and mod images have no
            // say in the item's rectangle.
            applyStyledImageSize(*child, list, e.rect, e.imageOn);
        } else {
            readColorAttribute(*child, list, "textColor_on", e.textColorOn);
            readColorAttribute(*child, list, "textColor_off", e.textColorOff);
            readColorAttribute(*child, list, "backColor", e.backColor);
            // Radio text items take no hover attributes; the twins come from the colours just
            // read. Check items differ here, as readCheckItems accepts explicit ones.
            e.backColorHL = highlighted(e.backColor);
            e.textColorOnHL = highlighted(e.textColorOn);
            e.textColorOffHL = highlighted(e.textColorOff);
            if (getStyledAttribute(*child, list, "font") || getStyledAttribute(*child, list, "font_size"))
                e.font = getStyledFont(*child, list);
            if (const std::string* text = getStyledAttribute(*child, list, "label_on"))
                e.labelOn = *text;
            if (const std::string* text = getStyledAttribute(*child, list, "label_off"))
                e.labelOff = *text;
        }
        if (const std::string* text = getStyledAttribute(*child, list, "contextHelp"))
            e.contextHelp = *text;
        // No value is derived from the item's position. Two items without "value" both carry the
        // entry's default, so items that must be told apart need it spelled out.
        getStyledDoubleAttribute(*child, list, "value", e.value);
        items.push_back(e);
    }
}

// Walks the children as readRadioItems does, but fills a richer entry: text items can also draw a
// filled or framed shape, values are integers, and an item can be exclusive. A change to the
// shared image or label attributes has to be made in both methods.
void XMLGUIEditorBase::readCheckItems(const TiXmlElement& element, std::vector<CheckEntry>& items)
{
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "OptionItem")
            continue;
        StyleList list;
        collectStyles(*child, list);
        CheckEntry e;
        e.rect = readRect(*child, list);
        const std::string* on = getStyledAttribute(*child, list, "image_on");
        if (on)
            e.imageOn = loadBitmap(*on);
        // The cache's empty bitmap (the file did not load): a text item.
        if (e.imageOn && !e.imageOn->getSurface())
            e.imageOn = nullptr;
        if (e.imageOn) {
            // Image hovers are derived by luminance without looking for image_onHL or image_offHL,
            // which radio items do accept.
            e.imageOnHL = loadBitmap(*on, highlightLuminance);
            if (const std::string* off = getStyledAttribute(*child, list, "image_off")) {
                e.imageOff = loadBitmap(*off);
                e.imageOffHL = loadBitmap(*off, highlightLuminance);
            }
            if (const std::string* text = getStyledAttribute(*child, list, "image_off_mod"))
                e.imageOffMod = loadBitmap(*text);
            if (const std::string* text = getStyledAttribute(*child, list, "image_on_mod"))
                e.imageOnMod = loadBitmap(*text);
            applyStyledImageSize(*child, list, e.rect, e.imageOn);
        } else {
            // The order gives an explicit hover colour the last word: base first, then its
            // computed twin, then the hover attribute if there is one. A missing base still gets a
            // twin, computed from the entry's default.
            auto pair = [&](const char* name, const char* hover, CColor& base, CColor& hl) {
                readColorAttribute(*child, list, name, base);
                hl = highlighted(base);
                readColorAttribute(*child, list, hover, hl);
            };
            pair("textColor_on", "textColor_onHL", e.textColorOn, e.textColorOnHL);
            pair("textColor_off", "textColor_offHL", e.textColorOff, e.textColorOffHL);
            readColorAttribute(*child, list, "textColor_disabled", e.textDisabled);
            pair("backColor", "backColorHL", e.backColor, e.backColorHL);
            pair("fillColor_on", "fillColor_onHL", e.fillOn, e.fillOnHL);
            pair("fillColor_off", "fillColor_offHL", e.fillOff, e.fillOffHL);
            readColorAttribute(*child, list, "fillColor_disabled", e.fillDisabled);
            pair("frameColor_on", "frameColor_onHL", e.frameOn, e.frameOnHL);
            pair("frameColor_off", "frameColor_offHL", e.frameOff, e.frameOffHL);
            readColorAttribute(*child, list, "frameColor_disabled", e.frameDisabled);
            // One on or off colour for fill or frame that differs from kUnsetColor is enough.
            // Hover and disabled colours do not count, so an item that sets just
            // fillColor_disabled draws no shape. The test must follow the pairs above, which load
            // these four colours.
            e.drawShapes = !(e.fillOn == kUnsetColor) || !(e.fillOff == kUnsetColor) || !(e.frameOn == kUnsetColor) ||
                           !(e.frameOff == kUnsetColor);
            // "stroked" gives 0, "strokedFilled" gives 2, and any other text, a misspelling
            // included, gives 1. Without the attribute the entry's default stays.
            if (const std::string* mode = getStyledAttribute(*child, list, "drawMode"))
                e.drawMode = *mode == "stroked" ? 0 : *mode == "strokedFilled" ? 2 : 1;
            e.roundedRect = flag(*this, *child, list, "roundedRect", false);
            getStyledDoubleAttribute(*child, list, "roundedRatio", e.roundedRatio);
            if (getStyledAttribute(*child, list, "font") || getStyledAttribute(*child, list, "font_size"))
                e.font = getStyledFont(*child, list);
            if (const std::string* text = getStyledAttribute(*child, list, "label_on"))
                e.labelOn = *text;
            if (const std::string* text = getStyledAttribute(*child, list, "label_off"))
                e.labelOff = *text;
        }
        if (const std::string* text = getStyledAttribute(*child, list, "contextHelp"))
            e.contextHelp = *text;
        getStyledIntAttribute(*child, list, "value", e.value);
        e.exclusive = flag(*this, *child, list, "exclusive", false);
        items.push_back(e);
    }
}

// Common reader for the radio and multi-state controls. The control's own rectangle must be read
// before absoluteCoordinates is switched, because that switch is meant for the items alone.
void XMLGUIEditorBase::readOptionButtonsSettings(const TiXmlElement& element, const StyleList& list,
                                                 KV01OptionButtonsSettings& s)
{
    s.size = readRect(element, list);
    getStyledDoubleAttribute(element, list, "vmin", s.vmin);
    getStyledDoubleAttribute(element, list, "vmax", s.vmax);
    getStyledDoubleAttribute(element, list, "vdefault", s.vdefault);
    // Items are placed in the control: the build origin is already in its own rectangle.
    const bool saved = absoluteCoordinates;
    // The previous value is restored instead of false, so a build that was already using absolute
    // coordinates continues that way for the next element.
    absoluteCoordinates = true;
    readRadioItems(element, s.entries);
    absoluteCoordinates = saved;
}

// The DID serves as both tag and registration key here; controlTag and addControl are not read.
CView* XMLGUIEditorBase::createKV01RadioButtons(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    KV01OptionButtonsSettings s;
    readOptionButtonsSettings(element, list, s);
    auto* buttons = new KV01RadioButtons(s, this, int64_t(did));
    parent->addView(buttons);
    registerControl(parent, buttons, did);
    return buttons;
}

// Accepts exactly the vocabulary of createKV01RadioButtons, items included; the class created is
// the difference. An attribute added to readOptionButtonsSettings reaches both.
CView* XMLGUIEditorBase::createKV01MultiStateButton(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    KV01OptionButtonsSettings s;
    readOptionButtonsSettings(element, list, s);
    auto* button = new KV01MultiStateButton(s, this, int64_t(did));
    parent->addView(button);
    registerControl(parent, button, did);
    return button;
}

// Unlike the radio variant, the range and default are integers, matching the integer item values,
// and the control is also hooked up for knob modulation.
CView* XMLGUIEditor::createKV01CheckButtons(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    KV01CheckButtonsSettings s;
    s.size = readRect(element, list);
    getStyledIntAttribute(element, list, "vmin", s.vmin);
    getStyledIntAttribute(element, list, "vmax", s.vmax);
    getStyledIntAttribute(element, list, "vdefault", s.vdefault);
    const bool saved = absoluteCoordinates;
    // Same switch as in readOptionButtonsSettings: s.size is read before it, the items during it,
    // and the old value is put back before anything else is built.
    absoluteCoordinates = true;
    readCheckItems(element, s.entries);
    absoluteCoordinates = saved;
    s.wantsFocus = flag(*this, element, list, "wantsFocus", false);
    auto* buttons = new KV01CheckButtons(s, this, int64_t(did));
    parent->addView(buttons);
    registerControl(parent, buttons, did);
    hookUpKnobModulation(buttons);
    return buttons;
}

// Adds a command and knob modulation to the shared text button settings. With a command, no target
// and no controlTag, the tag becomes makeDID(9, kActiveSlot, 0); with controlTag="12" the tag is
// 12, while registration still uses that DID.
CView* XMLGUIEditor::createKV01TextButton(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    CCommandControl command;
    const DID did = readCommandGroup(element, list, command);
    KV01TextButtonSettings s;
    readTextButtonSettings(element, list, s);
    auto* button = new KV01TextButton(s, this, tagOr(*this, element, list, did));
    if (highlightLuminance != 0)
        button->setHighlightLightness(highlightLuminance);
    button->setCommand(command.getCommand());
    button->setData0(command.getData0());
    button->setData1(command.getData1());
    parent->addView(button);
    // Runs whether or not addControl allows registration, so modulation does not depend on it.
    hookUpKnobModulation(button);
    if (registered(*this, element, list))
        registerControl(parent, button, did);
    return button;
}

CView* XMLGUIEditor::createKV01OnOffButton(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    CCommandControl command;
    const DID did = readCommandGroup(element, list, command);
    KV01OnOffButtonSettings s;
    s.size = readRect(element, list);
    s.button = readRelativeRect(element, list, "button");
    // A button area with no width or no height means the whole control. The replacement starts at
    // 0, 0 because the area is relative: a control 80 wide and 20 high gets (0, 0, 80, 20).
    if (s.button.getWidth() == 0 || s.button.getHeight() == 0)
        s.button = CRect(0, 0, s.size.getWidth(), s.size.getHeight());
    readColorAttribute(element, list, "offColor", s.offColor);
    readColorAttribute(element, list, "onColor", s.onColor);
    readColorAttribute(element, list, "color_pushed", s.pushedColor);
    readColorAttribute(element, list, "color_disabled", s.disabledColor);
    // Computed twins come first and the explicit offColorHL and onColorHL are read over them;
    // reversing the two steps would discard the XML's hover colours. The pushed twin has no
    // attribute of its own.
    s.offColorHL = highlighted(s.offColor);
    s.onColorHL = highlighted(s.onColor);
    s.pushedColorHL = highlighted(s.pushedColor);
    readColorAttribute(element, list, "offColorHL", s.offColorHL);
    readColorAttribute(element, list, "onColorHL", s.onColorHL);
    getStyledFloatAttribute(element, list, "roundedRatio", s.roundedRatio);
    getStyledFloatAttribute(element, list, "vdefault", s.vdefault);
    s.pushedMode = flag(*this, element, list, "pushed_mode", false);
    getStyledDoubleAttribute(element, list, "on_value", s.onValue);
    getStyledDoubleAttribute(element, list, "off_value", s.offValue);
    s.changeOnDown = flag(*this, element, list, "changeOnDown", false);
    s.holdMode = flag(*this, element, list, "holdMode", false);
    // These two default to on, so it takes an explicit number other than 1, such as "0", to switch
    // wheel or mouse off.
    s.wheelEnabled = flag(*this, element, list, "enable_mousewheel", true);
    s.mouseEnabled = flag(*this, element, list, "enable_mouse", true);
    auto pair = [&](const char* name, const char* hover, CColor& base, CColor& hl) {
        readColorAttribute(element, list, name, base);
        hl = highlighted(base);
        readColorAttribute(element, list, hover, hl);
    };
    pair("mod_onColor", "mod_onColorHL", s.modOnColor, s.modOnColorHL);
    pair("mod_offColor", "mod_offColorHL", s.modOffColor, s.modOffColorHL);
    getStyledDoubleAttribute(element, list, "mod_margin", s.modMargin);
    s.labelFont = kFont12;
    // The "label_" prefix keeps the label's font separate: plain font or font_size attributes have
    // no effect on it.
    if (getStyledAttribute(element, list, "label_font") || getStyledAttribute(element, list, "label_font_size"))
        s.labelFont = getStyledFont(element, list, "label_");
    pair("label_fontColor_off", "label_fontColor_offHL", s.labelColorOff, s.labelColorOffHL);
    pair("label_fontColor_on", "label_fontColor_onHL", s.labelColorOn, s.labelColorOnHL);
    readColorAttribute(element, list, "label_fontColor_disabled", s.labelColorDisabled);
    s.label = readRelativeRect(element, list, "label");
    if (const std::string* text = getStyledAttribute(element, list, "labelText"))
        s.labelText = *text;
    s.wantsFocus = flag(*this, element, list, "wantsFocus", false);
    // The preference has to be resolved before the constructor call, since the button receives its
    // level, domain, name and store through s. If the text does not parse, prefBound is not set
    // here.
    int32_t prefValue = 0;
    if (const std::string* prefs = getStyledAttribute(element, list, "prefs");
        prefs && parsePrefs(*prefs, s.prefLevel, s.prefDomain, s.prefName)) {
        getIntPref(s.prefLevel, s.prefDomain, s.prefName, prefValue);
        s.prefBound = true;
        s.prefs = this;
    }
    auto* button = new KV01OnOffButton(s, this, tagOr(*this, element, list, did));
    if (highlightLuminance != 0)
        button->setHighlightLightness(highlightLuminance);
    // Applied before registration. A later "config|onOff" command can still replace this value.
    if (s.prefBound)
        button->setValue(float(prefValue));
    // Unlike the other command buttons, this one passes data0 and data1 on just when the command
    // has text; with an empty command they are dropped.
    if (!command.getCommand().empty()) {
        button->setCommand(command.getCommand());
        button->setData0(command.getData0());
        button->setData1(command.getData1());
        const std::string& text = command.getCommand();
        // 23 is the length of the prefix, bar included, so "visibilityChangingView|mixer" files
        // the button under "mixer". A shorter command simply compares unequal. The table keeps a
        // plain pointer, so an entry must not be used after its button is gone.
        if (text.compare(0, 23, "visibilityChangingView|") == 0)
            m_visibilitySwitches.emplace(text.substr(23), button);
        int32_t level = 0, domain = 0;
        std::string name;
        // This command must match in full, and data0 then names the preference in the same format
        // as "prefs". As it comes later, its value wins when an element has both.
        if (text == "config|onOff" && parsePrefs(command.getData0(), level, domain, name)) {
            int32_t v = 0;
            getIntPref(level, domain, name, v);
            button->setValue(float(v));
        }
    }
    parent->addView(button);
    if (registered(*this, element, list))
        registerControl(parent, button, did);
    // Both names are read from the element directly, so a style cannot supply them.
    if (const char* family = element.Attribute("familyName"))
        button->familyName = family;
    if (const char* name = element.Attribute("name"))
        button->colorName = name;
    // Either attribute is enough, even if empty. The listener is added after both names are
    // stored, so the button is complete when it is handed over.
    if (element.Attribute("familyName") || element.Attribute("name"))
        addColorChangeListener(button);
    hookUpKnobModulation(button);
    return button;
}
