// "KV01Keyboard": the on-screen keyboard of a slot (styled attributes). Its key looks
// come from four bitmaps or, where one is missing, from drawn rectangles.
#include "XMLGUIEditor.h"

#include "KV01Keyboard.h"

#include <tinyxml.h>

namespace {

// Null text and an unknown word both give 0, so a missing attribute and a misspelled one behave
// alike.
std::uint8_t drawModeOf(const std::string* text)
{
    if (text && *text == "filled")
        return 1;
    if (text && *text == "strokedFilled")
        return 2;
    return 0;
}

} // namespace

CView* XMLGUIEditor::createKV01Keyboard(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    const CRect r = readRect(element, list);
    KV01KeyboardLook look;
    uint32_t key = 0;
    // A result of 0 means the number was read. Otherwise the start or end key that the look was
    // constructed with stays.
    if (getStyledUnsignedAttribute(element, list, "start_key", key) == 0)
        look.startKey = std::uint8_t(key);
    if (getStyledUnsignedAttribute(element, list, "end_key", key) == 0)
        look.endKey = std::uint8_t(key);
    look.blackKeyOn = loadStyledBitmap(element, list, "black_key_on");
    look.blackKeyOff = loadStyledBitmap(element, list, "black_key_off");
    look.whiteKeyOn = loadStyledBitmap(element, list, "white_key_on");
    look.whiteKeyOff = loadStyledBitmap(element, list, "white_key_off");
    readColorAttribute(element, list, "inactiveColor", look.inactiveColor);
    readColorAttribute(element, list, "ksActiveColor", look.ksActiveColor);
    readColorAttribute(element, list, "ksInactiveColor", look.ksInactiveColor);
    const char* offsets[6] = {"offset0", "offset1", "offset2", "offset3", "offset4", "offset5"};
    for (std::size_t i = 0; i < 6; ++i)
        getStyledDoubleAttribute(element, list, offsets[i], look.blackOffsets[i]);
    // Builds each attribute name from the prefix: "white_key_on" reads "white_key_on_drawMode",
    // "white_key_on_fillColor" and so on. The draw mode is assigned in any case, while the other
    // three fields are passed in to be overwritten.
    auto readLook = [&](const std::string& prefix, KV01KeyLook& out) {
        out.drawMode = drawModeOf(getStyledAttribute(element, list, (prefix + "_drawMode").c_str()));
        readColorAttribute(element, list, (prefix + "_fillColor").c_str(), out.fillColor);
        readColorAttribute(element, list, (prefix + "_frameColor").c_str(), out.frameColor);
        getStyledDoubleAttribute(element, list, (prefix + "_frameWidth").c_str(), out.frameWidth);
    };
    look.whiteKeyRect = readRect(element, list, "white_key");
    // The slots are fixed: 0 white on, 1 white off, 2 black on, 3 black off. Keep the order in
    // step with the code that draws from looks.
    readLook("white_key_on", look.looks[0]);
    readLook("white_key_off", look.looks[1]);
    look.blackKeyRect = readRect(element, list, "black_key");
    readLook("black_key_on", look.looks[2]);
    readLook("black_key_off", look.looks[3]);

    auto* keyboard = new KV01Keyboard(r, look, this, int64_t(did));
    int retrigger = 1;
    // Unlike the knobs' flags, any number above 0 turns this on. It is on without the attribute,
    // and 0 or a negative number turns it off.
    getStyledIntAttribute(element, list, "retrigger_on_drag", retrigger);
    keyboard->setRetriggerOnDrag(retrigger > 0);
    addControl(parent, keyboard, did);
    // Both listeners receive the finished keyboard, with the same target and parent that
    // addControl got.
    addKeysListener(did, parent, keyboard);
    addSlotListener(did, parent, keyboard);
    return keyboard;
}
