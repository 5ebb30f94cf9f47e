// Labels, static texts and text boxes.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CFormattedDisplay.h"
#include "CNumEdit.h"
#include "CTextEdit.h"
#include "CTextLabel.h"
#include "TextLabels.h"

using namespace tessiv::editor;

CView* XMLGUIEditorBase::createLabel(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    const std::string* format = getStyledAttribute(element, list, "format");
    double factor = 1, offset = 0;
    getStyledDoubleAttribute(element, list, "factor", factor);
    getStyledDoubleAttribute(element, list, "offset", offset);
    auto* label = new CFormattedDisplay(readRect(element, list), format ? *format : std::string(), factor, offset);
    label->setTag(int64_t(did));
    label->setFontColor(textColor(element, list));
    label->setTransparency(true);
    label->setMouseEnabled(false);
    applyRange(label, element, list);
    return addControl(parent, label, did);
}

CView* XMLGUIEditorBase::createStaticText(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const std::string* given = getStyledAttribute(element, list, "text");
    std::string text = given ? *given : std::string();
    if (text.size() >= 10 && text.compare(0, 10, "user_label") == 0) {
        int key = 0;
        scanInt(text.substr(10), key);
        text = "StaticUserText";
        getSlotItemText(parseTarget(element), key, text);
    }
    const std::string* command = getStyledAttribute(element, list, "command");
    const CRect r = readRect(element, list);
    CTextLabel* label = nullptr;
    if (!command) {
        label = new CTextLabel(r, text.c_str());
        if (const std::string* url = getStyledAttribute(element, list, "url"))
            label->setURL(*url);
    } else {
        label = new CTextLabel3(r, text.c_str());
    }
    int supportsHL = 0;
    getStyledIntAttribute(element, list, "supportsHL", supportsHL);
    if (supportsHL == 1)
        label->setHighlightLightness(highlightLuminance);
    label->setFontColor(textColor(element, list));
    CColor back = kUnsetColor;
    if (const std::string* value = getStyledAttribute(element, list, "color_back"))
        parseColor(*value, back);
    label->setBackColor(back);
    label->setFrameColor(kUnsetColor);
    // The display colours set all three again; transparency follows the back colour read first.
    applyDisplaySettings(label, element, list);
    int transparent = back == kUnsetColor ? 1 : 0;
    getStyledIntAttribute(element, list, "transparent", transparent);
    label->setTransparency(transparent != 0);
    int mouse = 1;
    getStyledIntAttribute(element, list, "mouseEnabled", mouse);
    label->setMouseEnabled(mouse == 1);
    parent->addView(label);
    label->dropReference();
    return label;
}


CView* XMLGUIEditorBase::createNumericTextBox(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    double factor = 1, offset = 0;
    leadingDouble(getStyledAttribute(element, none, "factor"), factor);
    leadingDouble(getStyledAttribute(element, none, "offset"), offset);
    const std::string* format = getStyledAttribute(element, none, "format");
    auto* edit = new CNumEdit(readRect(element, none), this, int64_t(did), format ? *format : std::string(), nullptr,
                              factor, offset);
    double lo = 0, hi = 1;
    getStyledDoubleAttribute(element, none, "vmin", lo);
    getStyledDoubleAttribute(element, none, "vmax", hi);
    edit->setMax(hi);
    edit->setMin(lo);
    applyDisplaySettings(edit, element, none);
    return addControl(parent, edit, did);
}

CView* XMLGUIEditorBase::createTextBox(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    auto* edit = new CTextEdit(readRect(element, none), this, int64_t(did), attr(element, "text"));
    applyDisplaySettings(edit, element, none);
    return addControl(parent, edit, did);
}
