// Labels, static texts and text boxes.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CDragLabel.h"
#include "CFontDesc.h"
#include "CTextLabel2.h"
#include "CNumEdit.h"
#include "CTextEdit.h"
#include "CTextLabel.h"
#include "TextLabels.h"

using namespace tessiv::editor;

// Builds the text elements: labels, static texts, drag labels and edit boxes. Each builder reads
// its element, constructs the view and then applies colours, font, transparency and alignment
// through shared helpers. Labels and static texts take their attributes from styles as well, while
// the other builders look at the element alone. Bound controls finish in addControl with their
// binding, whereas a static text is added straight to its parent.
CView* XMLGUIEditorBase::createLabel(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    const std::string* format = getStyledAttribute(element, list, "format");
    // Factor 1, offset 0 and power 1 are neutral, so a label without these attributes shows its
    // value unscaled.
    double factor = 1, offset = 0, power = 1;
    leadingDouble(getStyledAttribute(element, list, "factor"), factor);
    leadingDouble(getStyledAttribute(element, list, "offset"), offset);
    leadingDouble(getStyledAttribute(element, list, "pow"), power);
    auto* label = new CTextLabel2(readRect(element, list), nullptr, format ? *format : std::string(), nullptr, 0,
                                  float(factor), float(offset), float(power));
    label->setTag(int64_t(did));
    // The editor's back and border colours unless given: opaque unless "transparent".
    applyStyledDisplayColors(label, element, list);
    setStyledDisplayFont(label, element, list);
    applyStyledTransparency(label, element, list);
    // A label shows values as they come: no range of its own.
    applyStyledDefaultValue(label, element, list);
    applyStyledAlignment(label, element, list);
    return addControl(parent, label, did);
}

CView* XMLGUIEditorBase::createStaticText(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const std::string* given = getStyledAttribute(element, list, "text");
    std::string text = given ? *given : std::string();
    // A text such as "user_label3" is a reference and not a caption: the digits after the
    // ten-character prefix give key 3, and a bare "user_label" gives key 0. The length test also
    // keeps substr(10) within the string.
    if (text.size() >= 10 && text.compare(0, 10, "user_label") == 0) {
        int key = 0;
        scanInt(text.substr(10), key);
        // Set before the lookup, so this placeholder is what shows if no text is written over it.
        text = "StaticUserText";
        getSlotItemText(parseTarget(element), key, text);
    }
    const std::string* command = getStyledAttribute(element, list, "command");
    const CRect r = readRect(element, list);
    CTextLabel* label = nullptr;
    if (!command) {
        label = new CTextLabel(r, text.c_str());
        // A url is read for the plain label alone; once a command is given, it is not looked at.
        if (const std::string* url = getStyledAttribute(element, list, "url"))
            label->setURL(*url);
    } else {
        // The command only picks the class; data0 names a view-configuration set.
        auto* linked = new CTextLabel3(r, text.c_str());
        if (const std::string* data0 = getStyledAttribute(element, list, "data0")) {
            linked->setData0(*data0);
            // The link is made just for this command and just if the set can be found now. A set
            // defined later in the GUI is not picked up here, so it has to come before its texts.
            if (*command == "KV01ViewConfigurationSet")
                if (KV01ViewConfigurationSet* set = viewContainerManager.findConfigurationSet(*data0))
                    set->addListener(linked);
        }
        label = linked;
    }
    int supportsHL = 0;
    getStyledIntAttribute(element, list, "supportsHL", supportsHL);
    // Highlighting is opt-in for static texts: without supportsHL="1" the label's own lightness
    // setting stays untouched.
    if (supportsHL == 1)
        label->setHighlightLightness(highlightLuminance);
    setStyledDisplayFont(label, element, list);
    label->setFontColor(textColor(element, list));
    CColor back = kUnsetColor;
    if (const std::string* value = getStyledAttribute(element, list, "color_back"))
        parseColor(*value, back);
    label->setBackColor(back);
    label->setFrameColor(kUnsetColor);
    // The display colours set all three again; transparency follows the back colour read first.
    applyStyledDisplayColors(label, element, list);
    // A text without a back colour is transparent by default, and one with a back colour is
    // opaque. An explicit "transparent" overrides either, which is why the default is worked out
    // before the attribute is read.
    int transparent = back == kUnsetColor ? 1 : 0;
    getStyledIntAttribute(element, list, "transparent", transparent);
    if (transparent != 0)
        label->setTransparency(true);
    applyStyledAlignment(label, element, list);
    int mouse = 1;
    getStyledIntAttribute(element, list, "mouseEnabled", mouse);
    label->setMouseEnabled(mouse == 1);
    // Added without a binding, as its text is fixed here and no value will arrive for it.
    parent->addView(label);
    return label;
}


CView* XMLGUIEditorBase::createDragLabel(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    double factor = 1, offset = 0, power = 1;
    leadingDouble(getStyledAttribute(element, none, "factor"), factor);
    leadingDouble(getStyledAttribute(element, none, "offset"), offset);
    leadingDouble(getStyledAttribute(element, none, "pow"), power);
    const std::string* format = getStyledAttribute(element, none, "format");
    // Without a format this control uses "%f", unlike the label and the numeric box, which pass an
    // empty string.
    auto* label = new CDragLabel(readRect(element, none), this, int64_t(did), nullptr, format ? *format : "%f",
                                 float(factor), float(offset), float(power));
    int circleX = -1, radius = -1;
    getStyledIntAttribute(element, none, "editCircle_x", circleX);
    getStyledIntAttribute(element, none, "editCircle_radius", radius);
    // An x of -1 means that no circle was asked for, so radius and colour alone do nothing.
    if (circleX != -1) {
        CColor color = colorBorder;
        if (const std::string* given = getStyledAttribute(element, none, "editCircle_color"))
            parseColor(*given, color);
        const CRect& r = label->getViewSize();
        // The circle is offset from the view's left edge and centred vertically. For a view at
        // (100, 20) with height 30, x 5 and radius 10 give left 105 and top 25, hence the square
        // (105, 25, 125, 45).
        const double left = r.left + circleX, top = r.top + (r.getHeight() - 2.0 * radius) / 2;
        label->setEditCircle(CRect(left, top, left + 2.0 * radius, top + 2.0 * radius));
        label->setEditCircleColors(color, color);
    }
    if (highlightLuminance != 0)
        label->setHighlightLightness(highlightLuminance);
    applyDisplayColors(label, element);
    setStyledDisplayFont(label, element, none);
    applyTransparency(label, element);
    applyDefaultValue(label, element);
    applyRange(label, element);
    double step = 0;
    // A step that is missing, unreadable or 0 leaves the control's own step, since a step of 0
    // could never change the value.
    if (leadingDouble(getStyledAttribute(element, none, "step"), step) && step != 0)
        label->setStep(step);
    applyAlignment(label, element);
    return addControl(parent, label, did);
}

CView* XMLGUIEditorBase::createNumericTextBox(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    // This box takes a factor and an offset but no power, so a "pow" attribute has no effect on
    // it.
    double factor = 1, offset = 0;
    leadingDouble(getStyledAttribute(element, none, "factor"), factor);
    leadingDouble(getStyledAttribute(element, none, "offset"), offset);
    const std::string* format = getStyledAttribute(element, none, "format");
    auto* edit = new CNumEdit(readRect(element, none), this, int64_t(did), format ? *format : std::string(), nullptr,
                              factor, offset);
    // Always the default font: the element names none.
    edit->setFont(kFont11);
    applyRange(edit, element);
    applyDisplayColors(edit, element);
    applyTransparency(edit, element);
    applyAlignment(edit, element);
    return addControl(parent, edit, did);
}

// The font comes from the element here, while the numeric box has a fixed one. The text is an
// initial content and, unlike a static text, gets no "user_label" lookup.
CView* XMLGUIEditorBase::createTextBox(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    auto* edit = new CTextEdit(readRect(element, none), this, int64_t(did), attr(element, "text"));
    edit->setFont(getElementFont(element));
    applyDisplayColors(edit, element);
    applyTransparency(edit, element);
    applyAlignment(edit, element);
    return addControl(parent, edit, did);
}
