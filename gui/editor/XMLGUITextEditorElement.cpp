// "TextEditor": a text view over one keyed custom-data block (styled attributes). The
// editing colours default to the plain ones; the view is a custom-data client and a
// slot listener of its binding, not registered for values.
#include "XMLGUIEditor.h"

#include "CTextEditor.h"

#include <tinyxml.h>

CView* XMLGUIEditor::createTextEditor(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    TextEditorSettings s;
    s.font = getStyledFont(element, list);
    if (const std::string* text = getStyledAttribute(element, list, "tdefault"))
        s.defaultText = *text;
    if (const std::string* text = getStyledAttribute(element, list, "target"))
        s.target = *text;
    auto colour = [&](const char* name, CColor& out) {
        if (const std::string* text = getStyledAttribute(element, list, name))
            parseColor(*text, out);
    };
    colour("color_text", s.textColor);
    s.hoverTextColor = highlighted(s.textColor);
    colour("color_text_disabled", s.disabledTextColor);
    s.editTextColor = s.textColor;
    colour("color_textEdit_text", s.editTextColor);
    colour("color_back", s.backColor);
    s.hoverBackColor = highlighted(s.backColor);
    s.editBackColor = s.backColor;
    colour("color_textEdit_back", s.editBackColor);
    colour("color_frame", s.frameColor);
    s.hoverFrameColor = highlighted(s.frameColor);
    s.editFrameColor = s.frameColor;
    colour("color_textEdit_frame", s.editFrameColor);
    int alignment = 0;
    readStyledAlignment(element, list, alignment);
    s.alignment = alignment;
    s.rect = readRect(element, list);
    // The text rectangle is an offset and a size inside the view.
    const CRect text = readRelativeRect(element, list, "text");
    s.textRect = CRect(text.left, text.top, text.getWidth(), text.getHeight());
    int editable = 1, multiline = 0;
    getStyledIntAttribute(element, list, "editable", editable);
    getStyledIntAttribute(element, list, "multiline", multiline);
    s.editable = editable == 1;
    s.multiline = multiline == 1;

    auto* view = new CTextEditor(s);
    parent->addView(view);
    const DID did = parseTarget(element);
    addCustomDataClient(did, parent, s.target, view);
    addSlotListener(did, parent, view);
    return view;
}
