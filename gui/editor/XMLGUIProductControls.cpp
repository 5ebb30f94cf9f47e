// The product's text button, note button and range label elements.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CommandButtons.h"
#include "TextLabels.h"

#include <tinyxml.h>

#include <cstring>

using namespace tessiv::editor;

namespace {

// "controlTag" unless absent or -1.
int64_t controlTagOr(const TiXmlElement& element, DID did)
{
    // -1 marks "no tag", so writing controlTag="-1" has the same effect as leaving it out: the
    // target id is used. A tag of 0 counts as a real tag.
    int controlTag = -1;
    if (const char* text = element.Attribute("controlTag"))
        scanInt(text, controlTag);
    return controlTag != -1 ? int64_t(controlTag) : int64_t(did);
}

// A plain unsigned attribute ("%u"), cut to the field's width.
unsigned plainUnsigned(const TiXmlElement& element, const char* name, unsigned fallback)
{
    // The value comes back at full width; the callers do the cutting with their casts.
    unsigned value = fallback;
    if (const char* text = element.Attribute(name))
        std::sscanf(text, "%u", &value);
    return value;
}

} // namespace

// Relays messages to the editor. For a set-value message with data, the data is read as an id; any
// other message goes on with a null id, so the data pointer itself is not passed along.
int32_t XMLGUIEditorBase::MessageReceiver::notifyCode(CBaseObject* sender, int32_t code, void* data, float value)
{
    if (code != kControlMessageSetValue || !data)
        return editor.onControlMessage(sender, code, nullptr, value);
    // Four 16-bit words, whatever their alignment: sub-index, index, slot, category
    // (a note request reads the same way).
    uint16_t words[4];
    // Copying avoids reading through a cast pointer, which would need aligned data of the right
    // type. The sender must supply at least eight readable bytes.
    std::memcpy(words, data, sizeof words);
    // The words are stored lowest part first while makeDID takes the category first, so {4, 3, 2,
    // 1} becomes makeDID(1, 2, 3, 4).
    const DID did = makeDID(words[3], words[2], words[1], words[0]);
    return editor.onControlMessage(sender, code, &did, value);
}

// Builds a button that can carry a command with two data texts. Defaults are set on the button
// before the shared style helpers run, so styled values win over them.
CView* XMLGUIEditorBase::createTextButton(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const std::string* command = getStyledAttribute(element, list, "command");
    const std::string* data0 = getStyledAttribute(element, list, "data0");
    const std::string* data1 = getStyledAttribute(element, list, "data1");
    DID did = parseTarget(element);
    // A command on an element whose target comes out as this plain id moves to category 9. A
    // target with a different id is kept.
    if (command && did == makeDID(0, kActiveSlot, 0))
        did = makeDID(9, kActiveSlot, 0);
    const std::string* text = getStyledAttribute(element, list, "text");
    // Without a text there is no button; the exit comes before anything is allocated.
    if (!text)
        return nullptr;
    const CRect r = readRect(element, list);
    const CColor fontColor = textColor(element, list);
    int32_t style = kNoFrame;
    double ratio = 0;
    // Any other word keeps kNoFrame. The ratio is read only for "roundedRect", so it stays 0 for
    // the rest and the setter below is skipped.
    if (const std::string* border = getStyledAttribute(element, list, "border")) {
        if (*border == "rect") {
            style = kTransparentFrameStyle;
        } else if (*border == "roundedRect") {
            style = kRoundRectStyle;
            getStyledDoubleAttribute(element, list, "roundedRectRatio", ratio);
        }
    }
    auto* button = new CTextButton(r, this, controlTagOr(element, did), text->c_str(), nullptr, style, true);
    if (highlightLuminance != 0)
        button->setHighlightLightness(highlightLuminance);
    if (ratio != 0)
        button->setRoundRectRatio(float(ratio));
    setStyledDisplayFont(button, element, list);
    button->setFontColor(fontColor);
    CColor back = kUnsetColor;
    if (const std::string* value = getStyledAttribute(element, list, "color_back"))
        parseColor(*value, back);
    button->setBackColor(back);
    button->setFrameColor(kUnsetColor);
    applyStyledDisplayColors(button, element, list);
    int frameWidth = 1;
    getStyledIntAttribute(element, list, "frameWidth", frameWidth);
    button->setFrameWidth(frameWidth);
    // The fallback is a copy, so parsing into it can't change the editor's shared colours.
    auto colour = [&](const char* name, CColor fallback) {
        if (const std::string* value = getStyledAttribute(element, list, name))
            parseColor(*value, fallback);
        return fallback;
    };
    button->setSelectedFontColor(colour("color_text_selected", colorText));
    button->setSelectedFrameColor(colour("color_border_selected", colorBorder));
    button->setSelectedBackColor(colour("color_back_selected", colorBack));
    // A button without a background colour defaults to transparent and one with a colour to
    // opaque; "transparent" overrides either.
    int transparent = back == kUnsetColor ? 1 : 0;
    getStyledIntAttribute(element, list, "transparent", transparent);
    button->setTransparency(transparent != 0);
    applyStyledAlignment(button, element, list);
    if (command)
        button->setCommand(*command);
    if (data0)
        button->setData0(*data0);
    if (data1)
        button->setData1(*data1);
    // Not registered: engine values have nothing to say to it. The parent keeps the
    // creator's reference beside its own.
    parent->addView(button);
    return button;
}

// Accepts either one combined image or an on/off pair, then gives the button its note and the
// receiver for it.
CView* XMLGUIEditorBase::createMIDINoteButton(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    const int64_t tag = controlTagOr(element, did);
    CMIDINoteButton* button = nullptr;
    // With one image, half its height is passed as the height of a state: an image 40 high gives
    // 20. The pair is not looked at in this case.
    if (CBitmap* image = loadStyledBitmap(element, none, "image")) {
        button = new CMIDINoteButton(r, this, tag, image, CPoint(), logicalHeight(image) * 0.5);
    } else {
        CBitmap* on = loadStyledBitmap(element, none, "image_on");
        CBitmap* off = loadStyledBitmap(element, none, "image_off");
        // Both images are required, since setBitmaps takes the two together.
        if (!on || !off)
            return nullptr;
        button = new CMIDINoteButton(r, this, tag, nullptr, CPoint(), 0);
        button->setBitmaps(on, off);
    }
    // Without the attribute the channel becomes 0xFFFF, which is -1 as int16_t. Note and velocity
    // are cut to eight bits, so 300 would become 44.
    const auto channel = int16_t(uint16_t(plainUnsigned(element, "midi_channel", 0xFFFF)));
    const auto note = uint8_t(plainUnsigned(element, "midi_note", 0));
    const auto velocity = uint8_t(plainUnsigned(element, "midi_velocity", 0));
    button->setNote(channel, note, velocity);
    button->setMIDITarget(getMessageReceiver());
    // Not registered: it sends notes, not parameter values.
    parent->addView(button);
    return button;
}

// Builds a label that maps ranges of values to names, one range for each child item. Unlike the
// two buttons above, it goes through addControl with its target id.
CView* XMLGUIEditorBase::createDisplayStringOption(CViewContainer* parent, TiXmlElement& element)
{
    const DID did = parseTarget(element);
    StyleList list;
    collectStyles(element, list);
    const CRect r = readRect(element, list);
    const std::string* format = getStyledAttribute(element, list, "format");
    auto* label = new CTextLabel4(r, nullptr, format ? *format : std::string(), 0);
    CTextLabel4::Ranges ranges;
    for (const TiXmlElement* item = element.FirstChildElement("DisplayStringOptionItem"); item;
         item = item->NextSiblingElement("DisplayStringOptionItem")) {
        auto number = [item](const char* name) {
            double v = 0;
            if (item->QueryDoubleAttribute(name, &v) != TIXML_SUCCESS)
                v = 0;
            return v;
        };
        std::pair<double, double> range;
        // Both limits must be present to be used. Otherwise the range is built around "value": 2
        // with epsilon 0.5 gives 1.5 to 2.5, and without epsilon the range is just 2 to 2.
        if (item->Attribute("valueMin") && item->Attribute("valueMax")) {
            range = {number("valueMin"), number("valueMax")};
        } else {
            const double value = number("value"), epsilon = number("epsilon");
            range = {value - epsilon, value + epsilon};
        }
        ranges.emplace(range, attr(*item, "name"));
    }
    label->setRanges(ranges);
    applyStyledDisplayColors(label, element, list);
    setStyledDisplayFont(label, element, list);
    double initial = 0;
    // The initial value is set only if the whole text is a number, and after the ranges are in
    // place.
    if (const std::string* text = getStyledAttribute(element, list, "vdefault"); text && wholeDouble(*text, initial))
        label->setValue(float(initial));
    applyStyledTransparency(label, element, list);
    applyStyledAlignment(label, element, list);
    return addControl(parent, label, did);
}
