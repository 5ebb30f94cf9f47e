// "KV01StepEditorContainer": the step editor's panel, built with its own child table:
// ordinary controls (bound by "role", following the on/off state by "enabledByOnOff"),
// shapes, the editing view from the "KV01StepEditor" child and the loop-point controls
// from "KV01StepEditorLoopPointControl" children. Children are placed relative to the
// panel.
#include "XMLGUIEditor.h"

#include "BuilderReading.h"
#include "DummyCControl.h"
#include "KV01CurveEditor.h"
#include "KV01ExpandingViewsContainer.h"
#include "KV01StepEditor.h"

#include <TVK/XMLText.h>
#include <tinyxml.h>

#include <ostream>

using namespace tessiv::editor;

namespace {

// Builds a step editor panel from XML, either from a node met while a GUI is read or from a text
// holding one element. The panel's settings are read first, because the container is constructed
// from them; its child elements are then walked in document order. The editing view and the loop
// points are made by the container itself, while listed children go through the view builders and
// may then be bound to a role or to the on/off state. During that walk the member
// absoluteCoordinates is raised, and it gets its former value back before the panel is attached. A
// loop point that is replaced must leave the control maps before its successor is made.
enum class StepChild { Control, Plain, ExpandButton };

} // namespace

// A null view, or one of another type, writes nothing, since the cast gives null for both.
void XMLGUIEditor::describeStepEditor(CView* view, std::ostream& out)
{
    if (auto* steps = dynamic_cast<KV01StepEditor::KV01StepEditorEditor*>(view))
        out << " " << steps->describe();
}

// Values already in s serve as defaults for the flags and for the outer loop line's colour, while
// the lists, useLoopIndicators and the rectangles are assigned outright. Pass a freshly
// constructed s unless earlier values are meant to show through.
void XMLGUIEditor::readStepEditorSettings(const TiXmlElement& element, KV01StepEditorSettings& s)
{
    StyleList list;
    collectStyles(element, list);
    s.size = readRect(element, list);
    const CRect area = readRect(element, list, "stepsArea");
    // stepsArea is given relative to the editor's own rectangle and is shifted here by its top
    // left corner. With size starting at (10, 20), an area of (5, 5, 105, 55) becomes (15, 25,
    // 115, 75). This is why size has to be read first.
    s.stepsArea = CRect(area.left + s.size.left, area.top + s.size.top, area.right + s.size.left,
                        area.bottom + s.size.top);
    // Flags are on only for 1 (useLoopIndicators: for anything above 0).
    auto flag = [&](const char* name, bool& out) {
        // v starts from the current setting, and out is assigned just when the read returns 0, so
        // with any other result the default stays. A value of 2 turns the flag off, as 0 does.
        int v = out ? 1 : 0;
        if (getStyledIntAttribute(element, list, name, v) == 0)
            out = v == 1;
    };
    auto colour = [&](const char* name, CColor& out) { readColorAttribute(element, list, name, out); };
    getStyledUShortAttribute(element, list, "minNumSteps", s.minNumSteps);
    getStyledUShortAttribute(element, list, "maxNumSteps", s.maxNumSteps);
    getStyledUShortAttribute(element, list, "numSteps", s.numSteps);
    getStyledShortAttribute(element, list, "vmin", s.vmin);
    getStyledShortAttribute(element, list, "vmax", s.vmax);
    getStyledShortAttribute(element, list, "vdefault", s.vdefault);
    flag("loopingEnabled", s.loopingEnabled);
    colour("backgroundColor", s.backgroundColor);
    colour("xAxisColor", s.xAxisColor);
    getStyledIntAttribute(element, list, "xAxisLineType", s.xAxisLineType);
    flag("valueLines", s.valueLines);
    colour("valueLinesColor", s.valueLinesColor);
    getStyledIntAttribute(element, list, "valueLinesType", s.valueLinesType);
    flag("stepLines", s.stepLines);
    colour("stepLinesColor", s.stepLinesColor);
    getStyledIntAttribute(element, list, "stepLinesType", s.stepLinesType);
    colour("fillColor", s.fillColor);
    colour("fillColorHint", s.fillColorHint);
    colour("activeFillColor", s.activeFillColor);
    colour("loopingSectionFillColor", s.loopingSectionFillColor);
    getStyledIntAttribute(element, list, "stepDivisionHintCount", s.stepDivisionHintCount);
    getStyledDoubleAttribute(element, list, "stepDivisionHintLuminanceChange", s.stepDivisionHintLuminanceChange);
    flag("useMouseWheel", s.useMouseWheel);
    flag("useKeys", s.useKeys);
    // Unlike the flags above, this starts at 0 and not at the value held in s, so without the
    // attribute the indicators are off whatever the settings' default says.
    int indicators = 0;
    getStyledIntAttribute(element, list, "useLoopIndicators", indicators);
    s.useLoopIndicators = indicators > 0;
    colour("loopIndicatorLineColor", s.loopIndicatorLineColor);
    // The outer line colour follows the main one unless it has its own attribute. The copy has to
    // stay between the two reads: earlier it would miss the main colour, later it would overwrite
    // the outer one.
    s.loopIndicatorLineColorOut = s.loopIndicatorLineColor;
    colour("loopIndicatorLineColorOut", s.loopIndicatorLineColorOut);
    getStyledDoubleAttribute(element, list, "loopIndicatorLineWidth", s.loopIndicatorLineWidth);
    getStyledIntAttribute(element, list, "loopIndicatorLineType", s.loopIndicatorLineType);
    readLoopIndicatorHandles(element, list, s);
    // Converts one list item by its leading digits: "12abc" gives 12 and text without digits gives
    // 0. A negative item wraps, so "-1" becomes 4294967295.
    auto unsignedPart = [](const std::string& t) { return uint32_t(std::strtoul(t.c_str(), nullptr, 10)); };
    s.loopIndicatorsInvisibleLoopModeValues =
        readIntegerList(getStyledAttribute(element, list, "loopIndicatorsInvisibleLoopModeValuesI"));
    colour("stepMode0_fillColor", s.stepMode0FillColor);
    colour("stepMode0_loopingSectionFillColor", s.stepMode0LoopingSectionFillColor);
    colour("stepMode1_fillColor", s.stepMode1FillColor);
    colour("stepMode1_fillColorHint", s.stepMode1FillColorHint);
    colour("stepMode1_loopingSectionFillColor", s.stepMode1LoopingSectionFillColor);
    flag("bitMode", s.bitMode);
    getStyledIntAttribute(element, list, "bitModeNumRows", s.bitModeNumRows);
    getStyledDoubleAttribute(element, list, "bitModeRowHeight", s.bitModeRowHeight);
    flag("bitModeOffBorder", s.bitModeOffBorder);
    colour("bitModeOffBorderColor", s.bitModeOffBorderColor);
    colour("bitModeOffFillColor", s.bitModeOffFillColor);
    colour("bitModeOffLoopingSectionFillColor", s.bitModeOffLoopingSectionFillColor);
    flag("bitModeOnBorder", s.bitModeOnBorder);
    colour("bitModeOnBorderColor", s.bitModeOnBorderColor);
    colour("bitModeOnFillColor", s.bitModeOnFillColor);
    colour("bitModeOnLoopingSectionFillColor", s.bitModeOnLoopingSectionFillColor);
    colour("bitModeFontColor", s.bitModeFontColor);
    // Either attribute alone is enough to have the font built. With neither, bitModeFont keeps
    // what the settings came with instead of being replaced by a general default.
    if (getStyledAttribute(element, list, "bitModefont") || getStyledAttribute(element, list, "bitModefont_size"))
        s.bitModeFont = getStyledFont(element, list, "bitMode");
    flag("bitModeExclusiveOffBorder", s.bitModeExclusiveOffBorder);
    colour("bitModeExclusiveOffBorderColor", s.bitModeExclusiveOffBorderColor);
    colour("bitModeExclusiveOffFillColor", s.bitModeExclusiveOffFillColor);
    colour("bitModeExclusiveOffLoopingSectionFillColor", s.bitModeExclusiveOffLoopingSectionFillColor);
    flag("bitModeExclusiveOnBorder", s.bitModeExclusiveOnBorder);
    colour("bitModeExclusiveOnBorderColor", s.bitModeExclusiveOnBorderColor);
    colour("bitModeExclusiveOnFillColor", s.bitModeExclusiveOnFillColor);
    colour("bitModeExclusiveOnLoopingSectionFillColor", s.bitModeExclusiveOnLoopingSectionFillColor);
    colour("bitModeExclusiveFontColor", s.bitModeExclusiveFontColor);
    // The lists have no presence check: what s held before is replaced by whatever the reader
    // makes of the attribute, even when there is none.
    s.bitModeBitValuePerRow = readIntegerList(getStyledAttribute(element, list, "bitModeBitValuePerRow"));
    s.bitModeNamePerRow = readList<std::string>(getStyledAttribute(element, list, "bitModeNamePerRow"),
                                                [](const std::string& t) { return t; });
    s.bitModeExclusiveRows =
        readList<uint32_t>(getStyledAttribute(element, list, "bitModeExclusiveRows"), unsignedPart);
    s.bitModeExclusiveGroup =
        readList<uint32_t>(getStyledAttribute(element, list, "bitModeExclusiveGroup"), unsignedPart);
    flag("bitModeExclusiveOverwrite", s.bitModeExclusiveOverwrite);
    flag("bitModeExclusiveOverwriteReverse", s.bitModeExclusiveOverwriteReverse);
    flag("drawRects", s.drawRects);
}

// Returns null for a missing node, a node that is not an element or a missing parent, before any
// builder state is touched. After these checks a panel is made in every case, even when the
// element has no children.
KV01StepEditor* XMLGUIEditor::createStepEditorContainer(CViewContainer* parent, TiXmlNode* node)
{
    TiXmlElement* element = node ? node->ToElement() : nullptr;
    if (!element || !parent)
        return nullptr;
    const DID did = parseTarget(*element);
    StyleList list;
    collectStyles(*element, list);
    KV01StepEditorContainerSettings settings;
    // A parent that is not yet attached has no frame to give, so the builder's own frame stands
    // in.
    settings.frame = parent->getFrame() ? parent->getFrame() : frame;
    // The panel's own rectangle is read in the coordinate mode the caller left, so that it lines
    // up with its siblings. It must stay above the switch below, whereas the tab, the disabled
    // area and the children belong after it.
    settings.size = readRect(*element, list);
    // Everything inside sits in the panel's own coordinates.
    const bool savedAbsolute = absoluteCoordinates;
    absoluteCoordinates = true;
    // Attributes read with this empty list have to stand on the element itself; a style can supply
    // those read with the collected list.
    const StyleList none;
    getStyledIntAttribute(*element, none, "tabType", settings.tabType);
    settings.tabRect = readRect(*element, list, "tab");
    readColorAttribute(*element, list, "backgroundColor", settings.backgroundColor);
    settings.disabledRect = readRect(*element, list, "disabled");
    int flag = 0;
    if (getStyledIntAttribute(*element, none, "frameSelectionSubMenus", flag) == 0)
        settings.frameSelectionSubMenus = flag == 1;
    getStyledIntAttribute(*element, none, "frameSelectionSubMenusDivider", settings.frameSelectionSubMenusDivider);
    // Cleared again so that a 1 left by frameSelectionSubMenus cannot be carried into
    // resizeOnOnOff.
    flag = 0;
    if (getStyledIntAttribute(*element, none, "resizeOnOnOff", flag) == 0)
        settings.resizeOnOnOff = flag == 1;
    getStyledDoubleAttribute(*element, none, "resizeH", settings.resizeH);
    getStyledDoubleAttribute(*element, none, "resizeW", settings.resizeW);
    readColorAttribute(*element, list, "disabledColor", settings.disabledColor);
    if (const char* target = element->Attribute("target"))
        settings.target = target;

    auto* container = new KV01StepEditor(settings, this);
    // Without a target there is no custom data to ask for, so that registration is left out.
    // Listening to the slot does not depend on it.
    if (!settings.target.empty())
        addCustomDataClient(did, parent, settings.target, container);
    addSlotListener(did, parent, container);

    // Decides what happens to a child after it is built; the table is made once, on the first
    // call. Plain children are created and then left alone, so role and enabledByOnOff have no
    // effect on them. StaticText counts as a control so that a caption can use both. An element
    // that is neither listed here nor handled by name in the loop is skipped without a message.
    static const std::map<std::string, StepChild> kinds = {
        {"StaticImage", StepChild::Plain},           {"KV01RadioButtons", StepChild::Control},
        {"KV01OnOffButton", StepChild::Control},     {"KV01Knob", StepChild::Control},
        {"KV03Knob", StepChild::Control},            {"KV01MultiStateButton", StepChild::Control},
        {"StaticText", StepChild::Control},          {"OptionMenu", StepChild::Control},
        {"KV01CheckButtons", StepChild::Control},    {"KV01TextButton", StepChild::Control},
        {"KV01ExpandViewButton", StepChild::ExpandButton}, {"Line", StepChild::Plain},
        {"Rect", StepChild::Plain},                  {"RoundedRect", StepChild::Plain},
        {"Ellipse", StepChild::Plain},               {"Shape", StepChild::Plain},
    };
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        if (name == "KV01StepEditor") {
            // Declared inside the loop, so nothing read for one editing view can leak into the
            // next.
            KV01StepEditorSettings view;
            readStepEditorSettings(*child, view);
            container->createEditor(view);
            continue;
        }
        if (name == "KV01StepEditorLoopPointControl") {
            const DID binding = parseTarget(*child);
            // A missing attribute leaves 0, the loop start. Just the value 1 selects the loop end;
            // 2, for instance, still means the start.
            int out = 0;
            child->QueryIntAttribute("out", &out);
            // The control it replaces is destroyed: its registration goes first.
            if (CControl* old = out == 1 ? static_cast<CControl*>(container->getLoopEndControl())
                                         : static_cast<CControl*>(container->getLoopStartControl()))
                forgetControl(old);
            DummyCControl* control = container->createLoopPointControl(int64_t(binding), out == 1);
            if (m_modulationContextMenu)
                hookUpModulation(control);
            registerControl(container, control, binding);
            continue;
        }
        const auto kind = kinds.find(name);
        if (kind == kinds.end())
            continue;
        CView* view = kind->second == StepChild::ExpandButton ? createExpandViewButton(container, *child, container)
                                                              : createView(child, container);
        // Views past this point are non-null and may take part in the on/off state and in roles.
        if (!view || kind->second == StepChild::Plain)
            continue;
        int enabledByOnOff = 0;
        child->QueryIntAttribute("enabledByOnOff", &enabledByOnOff);
        if (enabledByOnOff == 1)
            container->addEnabledByOnOff(view);
        // A role needs a CControl, so one given to another sort of view is ignored, while
        // enabledByOnOff above accepts any view.
        if (const char* role = child->Attribute("role"))
            if (auto* control = dynamic_cast<CControl*>(view))
                container->setRoleControl(role, control);
    }
    // Put back rather than cleared: the step editor may sit among siblings that are
    // read with the build origin.
    absoluteCoordinates = savedAbsolute;
    // Called after the loop, when the children exist and their roles are bound.
    container->rebuildFrameMenu();
    // With an expanding stack as parent no addView is made here; the container is told of the
    // stack instead. A caller must therefore not take a non-null result as proof that the panel is
    // already a child of parent.
    if (auto* stack = dynamic_cast<KV01ExpandingViewsContainer01*>(parent))
        container->setExpandingContainer(stack);
    else
        parent->addView(container);
    return container;
}

// Removes a control from both lookup maps without destroying it. The search goes by pointer and
// covers each map to its end, because one control can stand under several keys. Call it while the
// control still exists: afterwards the maps would hold a dangling pointer, whose address a new
// control might even reuse.
void XMLGUIEditor::forgetControl(CControl* control)
{
    // erase returns the next valid iterator, so the loop advances with std::next just when nothing
    // was erased.
    for (auto it = controlsByDID.begin(); it != controlsByDID.end();)
        it = it->second == control ? controlsByDID.erase(it) : std::next(it);
    for (auto it = controlsByOwner.begin(); it != controlsByOwner.end();)
        it = it->second == control ? controlsByOwner.erase(it) : std::next(it);
}

// Gives null for text that does not parse, has no root element or has a root of another kind. The
// parsed document dies with this call, so views built from it must not keep pointers to its nodes
// or attribute strings.
CView* XMLGUIEditor::createModulatorView(CViewContainer* parent, const std::string& text)
{
    TiXmlDocument doc;
    if (!tessiv::parseXMLText(doc, text, "modulator view text", tessiv::XMLEncoding::Detect, kEditorXMLBounds))
        return nullptr;
    TiXmlElement* root = doc.FirstChildElement();
    if (!root)
        return nullptr;
    const std::string name = root->Value();
    if (name != "KV01StepEditorContainer" && name != "KV01CurveEditorContainer")
        return nullptr;
    // The flag applies to clients registered during this build. The earlier value is put back
    // instead of false, so a call made while it is already raised does not lower it for the outer
    // build.
    const bool handing = m_handNewClientsTheirBlocks;
    m_handNewClientsTheirBlocks = true;
    CView* view = nullptr;
    if (name == "KV01StepEditorContainer")
        view = createStepEditorContainer(parent, root);
    else
        view = createCurveEditorContainer(parent, *root);
    m_handNewClientsTheirBlocks = handing;
    return view;
}
