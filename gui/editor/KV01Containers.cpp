// The product's containers that dispatch their own children: the KV01 view container
// (roles, on/off views, colour and image changes), the visibility container (views
// shown by controller rules) and the expanding panels.
#include "XMLGUIEditor.h"

#include "CDrawShape.h"
#include "KV01ExpandingViewsContainer.h"
#include "KV01ScrollViewPageController.h"
#include "KV01ViewContainer1.h"
#include "VisibilityContainer.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <tinyxml.h>

namespace {

// What a container does with a child of a given name. Control children can take a role, Container
// and Other children are views without one, Shape children become drawing shapes instead of views,
// Rule children build no view and turn into colour or image changes, and Plain children are built
// and then left alone.
enum class ChildKind { Plain, Control, Container, Shape, Other, Rule };

void toArray(const CRect& r, double (&out)[4])
{
    out[0] = r.left;
    out[1] = r.top;
    out[2] = r.right;
    out[3] = r.bottom;
}

// "low|high", or one text for both ends; an empty end stays -1.
void readRange(const std::string& value, double& low, double& high)
{
    // "2|8" gives 2 and 8, "5" gives 5 for both ends. A split into any number of parts but two
    // hands the whole value to both reads.
    std::vector<std::string> parts;
    splitString(value, "|", parts);
    const std::string first = parts.size() == 2 ? parts[0] : value;
    const std::string second = parts.size() == 2 ? parts[1] : value;
    low = high = -1;
    stringToDouble(first.c_str(), &low);
    stringToDouble(second.c_str(), &high);
}

// "familyname=F;name=N;slot=value|…": each group's target with its slots; the first
// item of a key and the first group of a target win.
template <typename Slots, typename Convert>
std::map<std::pair<std::string, std::string>, Slots> readChangeTargets(const std::string& defines, Convert convert)
{
    // "familyname=A;name=b;back=x" becomes the key (A, b) with the slot back holding convert("x").
    // Slots and targets keep the first entry because emplace does not overwrite, while a repeated
    // familyname or name within one group takes the last value.
    std::map<std::pair<std::string, std::string>, Slots> targets;
    std::vector<std::string> groups;
    splitString(defines, "|", groups);
    for (const std::string& group : groups) {
        std::vector<std::string> items;
        splitString(group, ";", items);
        std::string family, name;
        bool named = false;
        Slots slots;
        for (const std::string& item : items) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
            named = true;
            if (key == "familyname")
                family = value;
            else if (key == "name")
                name = value;
            else
                slots.emplace(key, convert(value));
        }
        // A group counts once it has one item with "=", even if family and name stay empty. A
        // group with none is dropped, so a text without any "=" gives an empty map and
        // addChangeRule adds nothing.
        if (named)
            targets.emplace(std::make_pair(family, name), std::move(slots));
    }
    return targets;
}

// The child tables live outside the builders that walk them: their initialisers would
// otherwise take a large part of every nesting level's stack frame.
[[gnu::noinline]] const std::map<std::string, ChildKind>& viewContainer1Kinds()
{
    // Built once, on the first call, and shared by reference afterwards. createViewContainer1
    // skips a child whose name is not listed here without building it, so a new element type needs
    // an entry as well as a builder.
    static const std::map<std::string, ChildKind> kinds = {
        {"StaticImage", ChildKind::Plain},
        {"KV01RadioButtons", ChildKind::Control},
        {"KV01OnOffButton", ChildKind::Control},
        {"KV01Knob", ChildKind::Control},
        {"KV01Slider", ChildKind::Control},
        {"KV03Knob", ChildKind::Control},
        {"KV01MultiStateButton", ChildKind::Control},
        {"KV01TextButton", ChildKind::Control},
        {"StaticText", ChildKind::Control},
        {"OptionMenu", ChildKind::Control},
        {"PresetMenu", ChildKind::Control},
        {"HoldButton", ChildKind::Control},
        {"Rect", ChildKind::Plain},
        {"RoundedRect", ChildKind::Plain},
        {"Line", ChildKind::Plain},
        {"KV01ModulationLinksContainer", ChildKind::Plain},
        {"VisibilityContainer", ChildKind::Container},
        {"Label", ChildKind::Control},
        {"KV01CloseButton", ChildKind::Control},
        {"DisplayStringOption", ChildKind::Control},
        {"KV01CheckButtons", ChildKind::Control},
        {"KV01OptionMenuPool", ChildKind::Control},
        {"KV01Button", ChildKind::Control},
        {"KV01OptionMenuMIDIDevice", ChildKind::Control},
        {"TextEditor", ChildKind::Container},
        {"KV01CurveEditorContainer", ChildKind::Container},
        {"KV01AssignmentMapContainer", ChildKind::Container},
        {"KV01ViewContainerManager", ChildKind::Plain},
        {"KV01ViewConfigurationSet", ChildKind::Plain},
        {"KV01ViewContainer", ChildKind::Container},
        {"GUIMacro", ChildKind::Plain},
        {"KV01ViewContainer1", ChildKind::Container},
        {"ScrollView", ChildKind::Container},
        {"KV01ScrollViewPageController", ChildKind::Container},
        {"TabView", ChildKind::Container},
        {"KV01BrowserContainer", ChildKind::Container},
        {"GUIContainer", ChildKind::Container},
        {"Picture8Data", ChildKind::Container},
        {"ColorChange", ChildKind::Rule},
        {"ImageChange", ChildKind::Rule},
    };
    return kinds;
}

[[gnu::noinline]] const std::map<std::string, ChildKind>& visibilityContainerKinds()
{
    // Only Control entries can act as controllers, but children of every kind listed here can
    // follow a rule. The kinds are independent of the table above: KV01AssignmentMapContainer is
    // Container there and Other here.
    static const std::map<std::string, ChildKind> kinds = {
        {"KV01Slider", ChildKind::Control},
        {"KV01OnOffButton", ChildKind::Control},
        {"KV01Button", ChildKind::Control},
        {"Button", ChildKind::Control},
        {"OnOffButton", ChildKind::Control},
        {"KV01Knob", ChildKind::Control},
        {"KV03Knob", ChildKind::Control},
        {"KV01RadioButtons", ChildKind::Control},
        {"KV01MultiStateButton", ChildKind::Control},
        {"OptionMenu", ChildKind::Control},
        {"PresetMenu", ChildKind::Control},
        {"KV01OptionMenuPool", ChildKind::Control},
        {"KV01OptionMenuMIDIDevice", ChildKind::Control},
        // A rule can follow whether the slot's program has keyswitches.
        {"KSMenu", ChildKind::Control},
        {"StaticImage", ChildKind::Other},
        {"KV01AssignmentMapContainer", ChildKind::Other},
        {"KV01ViewContainer1", ChildKind::Other},
        {"KV01WaveEditorContainer", ChildKind::Other},
        {"StaticText", ChildKind::Control},
        {"KV01TextButton", ChildKind::Control},
        {"KV01ModSourceTextButton", ChildKind::Control},
        {"KV01CheckButtons", ChildKind::Control},
        {"KV01ExpandViewButton", ChildKind::Control},
        {"KV01TransportButton", ChildKind::Control},
        {"Label", ChildKind::Control},
        {"Line", ChildKind::Shape},
        {"Rect", ChildKind::Shape},
        {"RoundedRect", ChildKind::Shape},
        {"Ellipse", ChildKind::Shape},
        {"Shape", ChildKind::Shape},
    };
    return kinds;
}

} // namespace

void XMLGUIEditor::applyColorMap(KV01ColorChangeListener* listener)
{
    // No colour scheme is chosen in the editor yet: a listener keeps its own colours.
    (void)listener;
}

void XMLGUIEditor::unregisterListener(KV01ColorChangeListener* listener)
{
    removeColorChangeListener(listener);
}

// Walks the registered listeners and needs both names to match exactly. Several listeners may
// share the pair, and all of them get the map; no match is no error.
void XMLGUIEditor::applyColorMap(const std::string& familyName, const std::string& name,
                                 const std::map<std::string, CColor>& colors)
{
    for (KV01ColorChangeListener* listener : getColorChangeListeners())
        if (listener->familyName == familyName && listener->colorName == name)
            listener->applyColorMap(colors);
}

void XMLGUIEditor::applyImageMap(const std::string& familyName, const std::string& name,
                                 const std::map<std::string, std::string>& images)
{
    for (KV01ColorChangeListener* listener : getColorChangeListeners())
        if (listener->familyName == familyName && listener->colorName == name)
            listener->applyImageMap(images);
}

// The list holds plain pointers that applyDropListener dereferences, so a listener must stay alive
// while it is listed. It must also be added before the containers that name it are built.
void XMLGUIEditor::addNamedDropListener(CDropListener* listener)
{
    if (listener)
        m_namedDropListeners.push_back(listener);
}

// The first listener with the wanted name wins. A name that matches none leaves the container as
// it was, without a log line.
void XMLGUIEditor::applyDropListener(CViewContainer* container, const TiXmlElement& element, const StyleList& styles)
{
    const std::string* name = getStyledAttribute(element, styles, "dropListener");
    if (!name)
        return;
    for (CDropListener* listener : m_namedDropListeners)
        if (*name == listener->getDropListenerName()) {
            container->setDropListener(listener);
            return;
        }
}

template <typename Settings>
void XMLGUIEditor::readContainerSettings(CViewContainer* parent, const TiXmlElement& element, const StyleList& list,
                                         Settings& settings) const
{
    // A parent that gives no frame falls back to the editor's own, so containers can also be built
    // inside one that is not attached yet.
    settings.frame = parent->getFrame() ? parent->getFrame() : frame;
    settings.size = readRect(element, list);
    readColorAttribute(element, list, "backgroundColor", settings.backgroundColor);
}

// The template's body is in this .cpp file, so callers in other source files can link only against
// the types instantiated here. A new Settings type needs a line of its own.
template void XMLGUIEditor::readContainerSettings(CViewContainer*, const TiXmlElement&, const StyleList&,
                                                  KV01ViewContainer1Settings&) const;
template void XMLGUIEditor::readContainerSettings(CViewContainer*, const TiXmlElement&, const StyleList&,
                                                  VisibilityContainerSettings&) const;
template void XMLGUIEditor::readContainerSettings(CViewContainer*, const TiXmlElement&, const StyleList&,
                                                  KV01ScrollViewPageControllerSettings&) const;

// Works in three stages: settings and constructor, then the children with their rules and roles,
// then finishSetup and the add to parent. The children are thus built before this function adds
// the container to parent, unlike in createVisibilityContainer.
CView* XMLGUIEditor::createViewContainer1(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    KV01ViewContainer1Settings settings;
    readContainerSettings(parent, element, list, settings);
    // The container's own rect is read above under the caller's coordinate mode. From here the
    // editor-wide flag is absolute for the disabled rects and the children, and it has to be put
    // back before the return, or the elements the caller reads next would use the wrong mode.
    const bool savedAbsolute = absoluteCoordinates;
    absoluteCoordinates = true;
    settings.disabledRect = readRect(element, list, "disabled");
    settings.disabled2Rect = readRect(element, list, "disabled2");
    readColorAttribute(element, list, "disabledColor", settings.disabledColor);
    if (const char* target = element.Attribute("target"))
        settings.target = target;
    auto* container = new KV01ViewContainer1(settings, this);
    applyDropListener(container, element, list);
    if (!settings.target.empty())
        addCustomDataClient(parseTarget(element), parent, settings.target, container);

    const std::map<std::string, ChildKind>& kinds = viewContainer1Kinds();
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        const auto kind = kinds.find(name);
        if (kind == kinds.end())
            continue;
        if (kind->second == ChildKind::Rule) {
            addChangeRule(container, *child);
            continue;
        }
        // Builders that come later log the element and build nothing.
        CView* view = createView(child, container);
        if (!view || kind->second == ChildKind::Plain)
            continue;
        // Preset to 0 because QueryIntAttribute leaves the value alone when the attribute is
        // missing or no number. Only exactly 1 makes the view follow the on/off state.
        int enabledByOnOff = 0;
        child->QueryIntAttribute("enabledByOnOff", &enabledByOnOff);
        if (enabledByOnOff == 1)
            container->addEnabledByOnOff(view);
        // The cast gives null for a view that is listed as Control but is no CControl; its role is
        // then ignored.
        if (const char* role = child->Attribute("role"); role && kind->second == ChildKind::Control)
            if (auto* control = dynamic_cast<CControl*>(view))
                container->bindRoleControl(role, control);
    }
    // Has to follow the loop, so that the role controls, the on/off views and the change rules are
    // all in place.
    container->finishSetup();
    parent->addView(container);
    absoluteCoordinates = savedAbsolute;
    return container;
}

// Turns one ColorChange or ImageChange element into a change held by the container: value gives
// the range, defines gives the targets with their slots. An element that lacks either attribute,
// or has no usable group, adds nothing.
void XMLGUIEditor::addChangeRule(KV01ViewContainer1* container, const TiXmlElement& element)
{
    const char* value = element.Attribute("value");
    const char* defines = element.Attribute("defines");
    if (!value || !defines)
        return;
    double low = -1, high = -1;
    readRange(value, low, high);
    if (element.ValueStr() == "ColorChange") {
        auto targets = readChangeTargets<std::map<std::string, CColor>>(defines, [this](const std::string& text) {
            CColor colour{0, 0, 0, 0};
            parseColor(text, colour);
            return colour;
        });
        if (targets.empty())
            return;
        container->addColorChange(low, high, targets);
    } else {
        auto targets =
            readChangeTargets<std::map<std::string, std::string>>(defines, [](const std::string& text) { return text; });
        if (targets.empty())
            return;
        container->addImageChange(low, high, targets);
    }
    // Reached only after a change was added, so a container without rules gets no manager from
    // here. The editor passes itself because it has the listener list that its applyColorMap and
    // applyImageMap walk.
    container->setColorChangeManager(this);
}

// Adds the container to parent first and fills it afterwards, so a KV01WaveEditorContainer, which
// is built into parent, comes after it. A child is built, registered if it is a controller, and
// then has its rule read.
CView* XMLGUIEditor::createVisibilityContainer(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    VisibilityContainerSettings settings;
    readContainerSettings(parent, element, list, settings);
    const bool savedAbsolute = absoluteCoordinates;
    absoluteCoordinates = true;
    readColorAttribute(element, list, "backgroundColorDisabled", settings.backgroundColorDisabled);
    auto* container = new VisibilityContainer(settings, this);
    // Only an explicit 0 changes the drawing order; a missing attribute keeps 1 and with it the
    // container's own default.
    int shapesMode = 1;
    getStyledIntAttribute(element, list, "shapesMode", shapesMode);
    if (shapesMode == 0)
        container->setDrawShapesBeforeChildren(false);
    applyDropListener(container, element, list);
    parent->addView(container);

    const std::map<std::string, ChildKind>& kinds = visibilityContainerKinds();
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const auto kind = kinds.find(child->ValueStr());
        if (kind == kinds.end())
            continue;
        CView* view = nullptr;
        CDrawShape* shape = nullptr;
        if (kind->second == ChildKind::Shape)
            shape = createShape(container, *child);
        else if (child->ValueStr() == "KV01WaveEditorContainer")
            view = createView(child, parent); // beside the container; its rules stay here
        else
            view = createView(child, container);
        if (!view && !shape)
            continue;
        StyleList childStyles;
        collectStyles(*child, childStyles);
        // Here role and controller_name can come from a style, while createViewContainer1 reads
        // role from the element alone.
        const std::string* role = getStyledAttribute(*child, childStyles, "role");
        if (role && *role == "controller" && kind->second == ChildKind::Control)
            if (auto* control = dynamic_cast<CControl*>(view)) {
                const std::string* name = getStyledAttribute(*child, childStyles, "controller_name");
                container->addController(control, name ? *name : std::string());
            }
        readControllerRule(*child, childStyles, *container, view, shape);
    }
    absoluteCoordinates = savedAbsolute;
    // Runs once after the loop, because a rule may stand before the controller it depends on; an
    // earlier evaluation would miss controllers not yet added.
    container->evaluateAllRules();
    return container;
}

// Reads the settings that both instantiated types share. The rect is returned as well as stored,
// so that the caller can derive its scroll area from it.
template <typename Settings>
CRect XMLGUIEditor::readExpandingViewsSettings(CViewContainer* parent, const TiXmlElement& element,
                                               const StyleList& list, Settings& settings) const
{
    settings.frame = parent->getFrame() ? parent->getFrame() : frame;
    const CRect r = readRect(element, list);
    toArray(r, settings.rect);
    readColorAttribute(element, list, "backgroundColor", settings.backgroundColor);
    readColorAttribute(element, list, "scrollbarBackgroundColor", settings.scrollbarBackgroundColor);
    readColorAttribute(element, list, "scrollbarFrameColor", settings.scrollbarFrameColor);
    readColorAttribute(element, list, "scrollbarColor", settings.scrollbarColor);
    return r;
}

template CRect XMLGUIEditor::readExpandingViewsSettings(CViewContainer*, const TiXmlElement&, const StyleList&,
                                                        KV01ExpandingViewsSettings&) const;
template CRect XMLGUIEditor::readExpandingViewsSettings(CViewContainer*, const TiXmlElement&, const StyleList&,
                                                        KV01ExpandingViews01Settings&) const;

// Builds a container of panels, where a panel has its own children plus views and sizes that
// belong to numbered states. Direct children that are no KV01ExpandingView, such as the
// controllers of the rules, are built straight into the container.
CView* XMLGUIEditor::createExpandingViews(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    KV01ExpandingViewsSettings settings;
    const CRect r = readExpandingViewsSettings(parent, element, list, settings);
    // The scroll area keeps left and bottom, starts at top 0 and ends 10 before the right edge: a
    // rect of 20, 30, 220, 330 gives 20, 0, 210, 330.
    toArray(CRect(r.left, 0, r.right - 10, r.bottom), settings.scrollArea);
    getStyledIntAttribute(element, list, "scrollbarSize", settings.scrollbarSize);
    getStyledIntAttribute(element, list, "numColumns", settings.numColumns);
    getStyledDoubleAttribute(element, list, "margin_x", settings.marginX);
    getStyledDoubleAttribute(element, list, "margin_y", settings.marginY);
    if (const char* name = element.Attribute("name"))
        settings.name = name;
    auto* container = new KV01ExpandingViewsContainer(settings);
    // The name is the key under which saveState and restoreState find the panel states. emplace
    // keeps the first container of a repeated name, and an unnamed one is not entered.
    if (!settings.name.empty())
        m_expandingViews.emplace(settings.name, container);

    // Children are placed in relative mode from a zero origin, unlike in the two containers above.
    // Mode and origin are editor members that nested builders also read, so all three are saved
    // here and restored after the loop.
    const bool savedAbsolute = absoluteCoordinates;
    const int32_t savedX = originX, savedY = originY;
    absoluteCoordinates = false;
    originX = originY = 0;
    CFrame* outerFrame = settings.frame;
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "KV01ExpandingView") {
            auto* control = dynamic_cast<CControl*>(createView(child, container));
            const char* role = child->Attribute("role");
            const char* name = child->Attribute("controller_name");
            if (control && role && std::string(role) == "controller" && name)
                container->addController(control, name);
            // Its own rule, as any child of a rule container has: an unseen controller
            // hides itself.
            StyleList childStyles;
            collectStyles(*child, childStyles);
            readControllerRule(*child, childStyles, *container, control, nullptr);
            continue;
        }
        auto* panel = new KV01ExpandingView(readRectPlain(*child), outerFrame, this);
        CColor back{0, 0, 0, 0};
        StyleList childStyles;
        collectStyles(*child, childStyles);
        if (const std::string* text = getStyledAttribute(*child, childStyles, "backgroundColor"))
            parseColor(*text, back);
        panel->setBackgroundColor(back);
        // The panel's rule goes to the outer container, where the controllers are registered, not
        // to the panel itself.
        readControllerRule(*child, childStyles, *container, panel, nullptr);
        // First walk: builds the children into the panel and hands it the control whose role is
        // viewStateChange, the one that switches its state.
        for (TiXmlElement* inner = child->FirstChildElement(); inner; inner = inner->NextSiblingElement()) {
            CView* view = createView(inner, panel);
            const char* role = inner->Attribute("role");
            if (auto* control = dynamic_cast<CControl*>(view); control && role && std::string(role) == "viewStateChange")
                panel->setExpandControl(control);
        }
        // Second walk over the same children, now for the views and sizes by state. A missing
        // viewState means state 0.
        for (TiXmlElement* inner = child->FirstChildElement(); inner; inner = inner->NextSiblingElement()) {
            int state = 0;
            inner->QueryIntAttribute("viewState", &state);
            if (inner->ValueStr() == "ExpandedView") {
                auto* expanded = new CViewContainer(readRectPlain(*inner), outerFrame);
                StyleList innerStyles;
                collectStyles(*inner, innerStyles);
                CColor colour{0, 0, 0, 0};
                if (const std::string* text = getStyledAttribute(*inner, innerStyles, "backgroundColor"))
                    parseColor(*text, colour);
                expanded->setBackgroundColor(colour);
                panel->addExpandedView(state, expanded);
                createChildren(inner, expanded);
            } else if (inner->ValueStr() == "ExpandedViewSize") {
                panel->setExpandedViewSize(state, readRectPlain(*inner));
            }
        }
        container->addExpandingView(panel);
    }
    absoluteCoordinates = savedAbsolute;
    originX = savedX;
    originY = savedY;
    // The order matters: the rules come first so that the layout works from the result they leave,
    // and the container reaches parent only when both are done.
    container->evaluateAllRules();
    container->layoutViews();
    parent->addView(container);
    return container;
}
