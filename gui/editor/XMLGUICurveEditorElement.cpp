// "KV01CurveEditorContainer": a curve editor (gui/curveeditors) with its editing
// view ("KV01CurveEditor" child, styled attributes), its role controls and its
// loop-point controls. Children are placed relative to the container; the container
// is a custom-data client and slot listener of its "target" and joins its parent
// once its children exist.
#include "XMLGUIEditor.h"

#include "BuilderReading.h"
#include "DummyCControl.h"
#include "KV01CurveEditor.h"
#include "KV01CurveEditorEditor.h"
#include "ViewTree.h"

#include <cstdlib>
#include <ostream>

#include <tinyxml.h>

using namespace tessiv::editor;

namespace {

// Tells the build loop in createCurveEditorContainer how to treat a child. Plain children are
// built and nothing more; Bound ones can also join the on/off group and take a role; ExpandButton
// differs from Bound only in the call that makes the view. Settings and LoopPoint do not go
// through createView: one hands values to the container, the other gets its control from it.
enum class CurveChild { Plain, Bound, ExpandButton, Settings, LoopPoint };

// Outside the builder, which a nesting may pass through at every third level: the
// table's initialiser would take room in each of those frames.
[[gnu::noinline]] const std::map<std::string, CurveChild>& curveEditorKinds()
{
    // Filled once, on the first call, and only read afterwards. The key is the element name
    // exactly as written in the XML, and a name without an entry builds nothing inside the
    // container.
    static const std::map<std::string, CurveChild> kinds = {
        {"StaticImage", CurveChild::Plain},
        {"KV01RadioButtons", CurveChild::Bound},
        {"KV01CheckButtons", CurveChild::Bound},
        {"KV01OnOffButton", CurveChild::Bound},
        {"KV01Knob", CurveChild::Bound},
        {"KV03Knob", CurveChild::Bound},
        {"KV01MultiStateButton", CurveChild::Bound},
        {"StaticText", CurveChild::Bound},
        {"OptionMenu", CurveChild::Bound},
        {"Button", CurveChild::Bound},
        {"KV01Button", CurveChild::Bound},
        {"KV01TextButton", CurveChild::Bound},
        {"KV01ExpandViewButton", CurveChild::ExpandButton},
        {"VisibilityContainer", CurveChild::Plain},
        {"KV01CurveEditor", CurveChild::Settings},
        {"KV01CurveEditorLoopPointControl", CurveChild::LoopPoint},
    };
    return kinds;
}

// kNone marks a loop end that is not set and prints as a word, so it cannot be mistaken for a
// point index.
std::string loopIndex(int32_t index)
{
    return index == KV01CurveEditor::KV01CurveEditorEditor::kNone ? "none" : std::to_string(index);
}

} // namespace

// Appends the curve-specific fields to a view's description. A null view or one of another type
// fails both casts and adds nothing, so callers need not check the type first.
void describeCurveEditorView(CView* view, std::ostream& out)
{
    if (auto* curve = dynamic_cast<KV01CurveEditor::KV01CurveEditorEditor*>(view)) {
        out << " timeWidth=" << treeNumber(curve->getTimeWidth()) << " points=" << curve->pointCount()
            << " loop=" << loopIndex(curve->getLoopStartIndex()) << "," << loopIndex(curve->getLoopEndIndex())
            << " indicators=" << (curve->getLoopIndicatorsShown() ? 1 : 0);
    } else if (auto* container = dynamic_cast<KV01CurveEditor*>(view)) {
        // Empty values get a placeholder so that the fields stay in place: a container with no key
        // and no loop controls gives " key=- loopStart=none loopEnd=none".
        out << " key=" << (container->getCustomDataKey().empty() ? "-" : container->getCustomDataKey());
        for (auto [label, control] : {std::pair{" loopStart=", container->getLoopStartControl()},
                                      std::pair{" loopEnd=", container->getLoopEndControl()}}) {
            out << label;
            if (control)
                out << treeNumber(control->getValue());
            else
                out << "none";
        }
    }
}

// Fills s from the element and its styles. Texts that are missing leave the value s came with,
// while rectangles, integer lists and the sustain handle bitmap are assigned outright. The order
// of reading matters where one setting supplies the default of another.
void XMLGUIEditor::readCurveEditorSettings(const TiXmlElement& element, KV01CurveEditorSettings& s)
{
    StyleList list;
    collectStyles(element, list);
    s.viewRect = readRect(element, list);
    s.curveArea = readRect(element, list, "curveArea");
    // The curve area is written relative to the view, so it moves by the view's corner: an area
    // read at left 5, top 8 in a view at left 100, top 40 ends up at left 105, top 48. viewRect
    // must therefore be read first.
    s.curveArea.offset(s.viewRect.left, s.viewRect.top);
    auto text = [&](const char* name, std::string& out) {
        if (const std::string* v = getStyledAttribute(element, list, name))
            out = *v;
    };
    auto colour = [&](const char* name, CColor& out) { readColorAttribute(element, list, name, out); };
    auto number = [&](const char* name, double& out) { getStyledDoubleAttribute(element, list, name, out); };
    auto integer = [&](const char* name, int32_t& out) { getStyledIntAttribute(element, list, name, out); };
    auto flag = [&](const char* name, bool& out, bool positive) { readStyledFlag(element, list, name, out, positive); };
    auto bitmap = [&](const char* name) -> CBitmap* {
        const std::string* v = getStyledAttribute(element, list, name);
        return v ? loadBitmap(*v) : nullptr;
    };

    text("curveType", s.curveType);
    number("leftMargin", s.leftMargin);
    colour("backgroundColor", s.backgroundColor);
    colour("frameColor", s.frameColor);
    number("frameWidth", s.frameWidth);
    number("vmin", s.vmin);
    number("vmax", s.vmax);
    number("vmindisplay", s.vminDisplay);
    number("vmaxdisplay", s.vmaxDisplay);
    number("curveWidth", s.curveWidth);
    integer("curveLineStyle", s.curveLineStyle);
    colour("curveColor", s.curveColor);
    colour("curveColor_1", s.curveColor1);
    colour("verticalLineColor", s.verticalLineColor);
    number("verticalLineWidth", s.verticalLineWidth);
    integer("verticalLineStyle", s.verticalLineStyle);
    number("timeWidthDefault", s.timeWidthDefault);
    number("timeMax", s.timeMax);
    s.handle = readRect(element, list, "handle");
    colour("handleColor", s.handleColor);
    colour("handleColor_1", s.handleColor1);
    integer("handleType", s.handleType);
    flag("loopingEnabled", s.loopingEnabled, false);
    colour("loopingSectionColor", s.loopingSectionColor);
    // The looping colours start as copies of their ordinary counterparts, which must already have
    // been read. With curveColor given and loopingCurveColor missing, the looped part takes the
    // element's curveColor and not the default of the settings. The vertical line and handle
    // colours below work the same way.
    s.loopingCurveColor = s.curveColor;
    colour("loopingCurveColor", s.loopingCurveColor);
    s.loopingVerticalLineColor = s.verticalLineColor;
    colour("loopingVerticalLineColor", s.loopingVerticalLineColor);
    s.loopingHandleColor = s.handleColor;
    colour("loopingHandleColor", s.loopingHandleColor);
    flag("pointsAddingEnabled", s.pointsAddingEnabled, false);
    flag("pointsMovingEnabled", s.pointsMovingEnabled, false);
    flag("lineShapeChangeEnabled", s.lineShapeChangeEnabled, false);
    colour("scrollbarColor", s.scrollbarColor);
    integer("xAxisLineStyle", s.xAxisLineStyle);
    colour("xAxisColor", s.xAxisColor);
    number("scrollbarHeight", s.scrollbarHeight);
    integer("zoomOperation", s.zoomOperation);
    number("zoomFactor", s.zoomFactor);
    number("zoomMaxTime", s.zoomMaxTime);
    number("zoomMinTime", s.zoomMinTime);
    flag("useLoopIndicators", s.useLoopIndicators, true);
    colour("loopIndicatorLineColor", s.loopIndicatorLineColor);
    number("loopIndicatorLineWidth", s.loopIndicatorLineWidth);
    integer("loopIndicatorLineType", s.loopIndicatorLineType);
    readLoopIndicatorHandles(element, list, s);
    s.loopIndicatorsInvisibleLoopModeValues =
        readIntegerList(getStyledAttribute(element, list, "loopIndicatorsInvisibleLoopModeValuesI"));
    s.useMusicalTimeValues = readIntegerList(getStyledAttribute(element, list, "useMusicalTimeValuesI"));
    colour("sustainPointIndicatorLineColor", s.sustainPointIndicatorLineColor);
    number("sustainPointIndicatorLineWidth", s.sustainPointIndicatorLineWidth);
    integer("sustainPointIndicatorLineType", s.sustainPointIndicatorLineType);
    s.sustainPointIndicatorHandle = bitmap("sustainPointIndicatorHandle");
    // The helper writes through an int, so the field goes in and comes back by way of a local that
    // starts with its current value.
    int alignment = s.sustainPointIndicatorHandleAlignment;
    readStyledAlignment(element, list, alignment, "sustainPointIndicatorHandle_");
    s.sustainPointIndicatorHandleAlignment = alignment;
    flag("mouseEnabled", s.mouseEnabled, false);
    flag("useScrollbar", s.useScrollbar, false);
    colour("textEdit_backColor", s.textEditBackColor);
    colour("textEdit_fontColor", s.textEditFontColor);
    // Either attribute alone is enough to replace the font; with neither, the one already in s
    // stays.
    if (getStyledAttribute(element, list, "textEdit_font") || getStyledAttribute(element, list, "textEdit_font_size"))
        s.textEditFont = getStyledFont(element, list, "textEdit_");
    // Inside the editing view: never shifted by a build origin.
    const bool savedAbsolute = absoluteCoordinates;
    absoluteCoordinates = true;
    s.textEditRect = readRect(element, list, "textEditRelative");
    // The flag is a member shared by the whole build. createCurveEditorContainer has it on while
    // it reads this element and needs it still on for the children that follow.
    absoluteCoordinates = savedAbsolute;
}

// Reads the container's settings, creates it, then walks the child elements and adds the result to
// the parent. From the point where absoluteCoordinates goes on there is no return before it goes
// off again; an early exit added in between would leave it on for the views built next.
KV01CurveEditor* XMLGUIEditor::createCurveEditorContainer(CViewContainer* parent, TiXmlElement& element)
{
    if (!parent)
        return nullptr;
    const DID did = parseTarget(element);
    KV01CurveEditorContainerSettings settings;
    // A parent that is not yet attached has no frame of its own, so the editor's frame stands in.
    settings.frame = parent->getFrame() ? parent->getFrame() : frame;
    settings.rect = readRectPlain(element);
    StyleList list;
    collectStyles(element, list);
    // Switched on only after the container's own rectangle has been read: that one still follows
    // the coordinate mode of the surrounding build, while the tab, the disabled area and the
    // children do not.
    absoluteCoordinates = true;
    settings.tabRect = readRectPlain(element, "tab");
    // Taken from the element alone, whereas disabledColor below is also looked up in the styles.
    if (const char* v = element.Attribute("backgroundColor"))
        parseColor(v, settings.backgroundColor);
    settings.disabledRect = readRectPlain(element, "disabled");
    if (const std::string* v = getStyledAttribute(element, list, "disabledColor"))
        parseColor(*v, settings.disabledColor);
    // QueryIntAttribute leaves its variable alone when the attribute is missing or not a number,
    // so the initial 0 is the default. The same holds for "out" and "enabledByOnOff" below.
    int tabType = 0;
    element.QueryIntAttribute("tabType", &tabType);
    settings.tabType = tabType;
    auto* container = new KV01CurveEditor(settings, this);
    applyDropListener(container, element, list);
    // The attribute's text is the custom data key, while the parsed did addresses both
    // registrations. Without a target the container gets neither.
    if (const char* target = element.Attribute("target")) {
        container->setCustomDataKey(target);
        addCustomDataClient(did, parent, target, container);
        addSlotListener(did, parent, container);
    }

    const std::map<std::string, CurveChild>& kinds = curveEditorKinds();
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const auto kind = kinds.find(child->ValueStr());
        // Even elements that buildView knows, such as KV01Keyboard, are passed over here unless
        // the table lists them.
        if (kind == kinds.end())
            continue;
        switch (kind->second) {
        case CurveChild::Plain:
            // The returned view is not kept, so "role" and "enabledByOnOff" have no effect on
            // these children.
            createView(child, container);
            break;
        case CurveChild::Settings: {
            const auto s = std::make_unique<KV01CurveEditorSettings>(); // large, and this frame nests
            readCurveEditorSettings(*child, *s);
            container->setEditorSettings(*s);
            break;
        }
        case CurveChild::LoopPoint: {
            const DID binding = parseTarget(*child);
            int out = 0;
            child->QueryIntAttribute("out", &out);
            // Only a value of 1 selects true; a missing "out", 0 or 2 all give false. The control
            // comes from the container and not from createView, so it is registered and hooked up
            // to modulation by hand.
            DummyCControl* control = container->setModulationDummy(int64_t(binding), out == 1);
            registerControl(container, control, binding);
            if (m_modulationContextMenu)
                hookUpModulation(control);
            break;
        }
        case CurveChild::Bound:
        case CurveChild::ExpandButton: {
            // buildView also makes this button but returns null for it. The direct call yields the
            // pointer that the on/off group and the role binding need.
            CView* view = kind->second == CurveChild::ExpandButton ? createExpandViewButton(container, *child, nullptr)
                                                                    : createView(child, container);
            // Leaves the switch only; the loop goes on with the next child.
            if (!view)
                break;
            int enabledByOnOff = 0;
            child->QueryIntAttribute("enabledByOnOff", &enabledByOnOff);
            if (enabledByOnOff == 1)
                container->addOnOffView(view);
            // An empty role counts as none. A view that is not a CControl stays in the container
            // but is not bound.
            if (const char* role = child->Attribute("role"); role && *role)
                if (auto* control = dynamic_cast<CControl*>(view))
                    container->bindRoleControl(role, control);
            break;
        }
        }
    }
    // Not back to the earlier value: siblings built after the editor get the origin again.
    absoluteCoordinates = false;
    // Runs after the loop because views join the on/off group one by one; an earlier call would
    // miss those added later.
    container->updateOnOffState();
    parent->addView(container);
    return container;
}
