// "PhonemeSequenceEditor" (plain attributes): a strip of buttons over a data browser
// of the phoneme lines. The lines live in two blocks, types 0x9073 (text) and 0x9074
// (X-SAMPA), under one target name: the editor is their client under both keys.
#include "XMLGUIEditor.h"

#include "CDataBrowser.h"
#include "CPhonemeSequenceEditor.h"
#include "CustomData.h"

#include <tinyxml.h>

#include <cstdio>

// Turns one element into two views that share the element's rectangle: the phoneme editor as a
// strip of header height and a data browser below it. Settings are gathered first because the
// editor takes them all in its constructor; the browser then takes the editor, and the editor is
// told about the browser. Last, the editor is subscribed to its two data blocks and to slot
// changes.
CView* XMLGUIEditor::createPhonemeSequenceEditor(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    PhonemeEditorSettings s;
    // The callback receives the id by value but onControlMessage takes a pointer, so a local copy
    // supplies an address that is valid during the call. The lambda holds this, so the editor must
    // not call it once the XMLGUIEditor is gone.
    s.controlMessage = [this](CBaseObject* sender, int32_t code, uint64_t did, float value) {
        const DID target = did;
        onControlMessage(sender, code, &target, value);
    };
    // An empty attribute counts as missing, so xfont="" keeps the default in the settings.
    auto text = [&](const char* name) -> const char* {
        const char* value = element.Attribute(name);
        return value && *value ? value : nullptr;
    };
    if (const char* alias = text("xfont"))
        s.xsampaFont = getFont(alias, {});
    if (const char* alias = text("tfont"))
        s.textFont = getFont(alias, {});
    if (const char* target = text("target"))
        s.key = target;
    const char* buttons[5] = {"image_to_cb", "image_from_cb", "image_xsampa", "image_line_up", "image_line_down"};
    // Each name serves twice, as the bitmap attribute and as the prefix of the button's rectangle.
    // The order of the array fixes the index in both settings arrays.
    for (std::size_t i = 0; i < 5; ++i) {
        if (const char* name = text(buttons[i]))
            s.buttonImages[i] = loadBitmap(name);
        s.buttonRects[i] = readRect(element, none, buttons[i]);
    }
    uint16_t parameter = 0;
    if (getStyledUShortAttribute(element, none, "id_param", parameter) == 0)
        s.rowParameter = parameter;
    if (const char* value = text("id_str"))
        s.idTitle = value;
    if (const char* value = text("tdefault"))
        s.textPlaceholder = value;
    if (const char* value = text("xdefault"))
        s.xsampaPlaceholder = value;
    if (const char* value = text("column_name"))
        s.textTitle = value;
    auto colour = [&](const char* name, CColor& out) {
        if (const char* value = text(name))
            parseColor(value, out);
    };
    colour("color_fill_even", s.evenRowColor);
    colour("color_fill_odd", s.oddRowColor);
    colour("color_text", s.textColor);
    colour("color_text_empty", s.emptyTextColor);
    colour("color_selected_line", s.selectedLineColor);
    colour("color_selected_phoneme", s.selectedPhonemeColor);
    getStyledIntAttribute(element, none, "row_h", s.rowHeight);
    getStyledIntAttribute(element, none, "column_w", s.columnWidth);
    getStyledIntAttribute(element, none, "scrollbar_w", s.scrollbarWidth);
    getStyledIntAttribute(element, none, "header_h", s.headerHeight);
    const CRect r = readRect(element, none);
    // headerHeight must have been read by now. With top 100, bottom 400 and header_h 30, the
    // editor spans 100 to 130 and the browser 130 to 400.
    s.rect = CRect(r.left, r.top, r.right, r.top + s.headerHeight);
    s.frame = parent->getFrame();

    auto* editor = new CPhonemeSequenceEditor(s);
    CColor line;
    if (const char* value = text("line_color"); value && parseColor(value, line))
        editor->setLineColor(line);
    auto* browser = new CDataBrowser(CRect(r.left, r.top + s.headerHeight, r.right, r.bottom), parent->getFrame(),
                                     editor, 0x74, nullptr, s.scrollbarWidth);
    browser->setScrollbarColor(getScrollbarColor());
    browser->setScrollbarBackgroundColor(getScrollbarBackgroundColor());
    browser->setScrollbarFrameColor(getScrollbarFrameColor());
    editor->setDataBrowser(browser);
    parent->addView(browser);
    parent->addView(editor);

    const DID did = parseTarget(element);
    // One key names one block: the editor joins the text and the X-SAMPA block.
    tessiv::Vexa::CustomDataKey key;
    // A key that doesn't parse skips both data subscriptions, but the slot listener below is still
    // added.
    if (key.parse(editor->getCustomDataKey()))
        for (int32_t type : {CPhonemeSequenceEditor::kTextType, CPhonemeSequenceEditor::kXsampaType}) {
            key.type = type;
            addCustomDataClient(did, parent, key.text(), editor);
        }
    addSlotListener(did, parent, editor);
    // Null is also the result on success, so callers can't use it to tell whether the views were
    // built.
    return nullptr;
}
