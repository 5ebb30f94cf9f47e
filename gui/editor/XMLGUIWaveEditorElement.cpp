// "KV01WaveEditorContainer": a wave editor (gui/curveeditors) with its editing view
// ("KV01WaveEditor" child, styled attributes) and its role controls. It is a custom-data
// client of one key per instance and of the shared instance-state key, a slot listener,
// and, by name, a browser load target and an assignment-map target. Children are placed
// as written (no build origin); the container joins its parent once they exist.
#include "XMLGUIEditor.h"

#include "CFontDesc.h"
#include "KV01WaveEditor.h"
#include "ViewTree.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>

#include <tinyxml.h>

namespace {

// Tells how a child element of the container is treated: Plain is created and left alone, Bound is
// created and then hooked up through its role, on/off and rule attributes, Shape goes to
// createShape, and Settings holds the values from which the editing view is made.
enum class WaveChild { Plain, Bound, Shape, Settings };

// An unsigned decimal part of "targets_multi": digits only, within 32 bits.
bool readUnsigned(const std::string& text, uint32_t& out)
{
    // Ten characters are enough for 4294967295, the largest 32-bit value, and ten nines still fit
    // easily in the 64-bit sum below, so the loop cannot overflow before the range test. Longer
    // text is refused even if it is just leading zeros.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        // Signs and spaces are refused too, so "-1" or " 5" fails as a whole instead of being read
        // in part.
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint64_t(c - '0');
    }
    // Catches ten-digit text above the range: "4294967296" passes the loop and stops here. On
    // failure out keeps what the caller had in it.
    if (v > UINT32_MAX)
        return false;
    out = uint32_t(v);
    return true;
}

} // namespace

// Appends debug text according to the view's dynamic type. A view of neither type, or null, adds
// nothing to the stream.
void describeWaveEditorView(CView* view, std::ostream& out)
{
    if (auto* wave = dynamic_cast<KV01WaveEditor::KV01WaveEditorEditor*>(view)) {
        out << wave->describe();
    } else if (auto* container = dynamic_cast<KV01WaveEditor*>(view)) {
        // An empty pool name is written as "-", so the field keeps a visible value.
        out << " pool=" << (container->getPoolName().empty() ? "-" : container->getPoolName())
            << " mode=" << container->getSettings().editorMode << " instances=" << container->getInstanceCount()
            << " loopLabels=" << (container->getLoopLabelsEnabled() ? 1 : 0);
    }
}

// Fills s from the "KV01WaveEditor" child and the styles collected for it. The small lambdas bind
// element and list, so each setting below is one line that names the attribute and the field it
// goes to.
void XMLGUIEditor::readWaveEditorSettings(const TiXmlElement& element, KV01WaveEditorSettings& s)
{
    StyleList list;
    collectStyles(element, list);
    s.rect = readRectPlain(element);
    s.waveArea = readRect(element, list, "waveArea");
    auto colour = [&](const char* name, CColor& out) { readColorAttribute(element, list, name, out); };
    auto number = [&](const char* name, double& out) { getStyledDoubleAttribute(element, list, name, out); };
    auto integer = [&](const char* name, int32_t& out) { getStyledIntAttribute(element, list, name, out); };
    auto flag = [&](const char* name, bool& out, bool positive) { readStyledFlag(element, list, name, out, positive); };
    auto size = [&](const char* name, uint64_t& out) { getStyledSizeAttribute(element, list, name, out); };
    // Reads one indicator's whole group of attributes by adding suffixes to a prefix. With
    // "activeIndicator" the rectangle comes from the bare prefix, the shape from
    // "activeIndicatorShape", the fill from "activeIndicatorFillColor" and so on; a new suffix
    // here applies to both indicators.
    auto indicator = [&](const char* prefix, CRect& rect, int32_t& shape, CColor& fill, CColor& frame,
                         double& frameWidth, CColor& line, int32_t& lineStyle, double& lineWidth) {
        const std::string p = prefix;
        rect = readRect(element, list, prefix);
        integer((p + "Shape").c_str(), shape);
        colour((p + "FillColor").c_str(), fill);
        colour((p + "FrameColor").c_str(), frame);
        number((p + "FrameWidth").c_str(), frameWidth);
        colour((p + "LineColor").c_str(), line);
        integer((p + "LineStyle").c_str(), lineStyle);
        number((p + "LineWidth").c_str(), lineWidth);
    };

    number("leftMargin", s.leftMargin);
    colour("backgroundColor", s.backgroundColor);
    number("curveWidth", s.curveWidth);
    integer("curveLineStyle", s.curveLineStyle);
    colour("curveColor", s.curveColor);
    colour("verticalLineColor", s.verticalLineColor);
    number("verticalLineWidth", s.verticalLineWidth);
    integer("verticalLineStyle", s.verticalLineStyle);
    number("defaultZoomFactor", s.defaultZoomFactor);
    flag("loopingEnabled", s.loopingEnabled, false);
    colour("loopingSectionColor", s.loopingSectionColor);
    // The looping colours start as copies of the normal ones and are then offered their own
    // attributes. This has to stay after curveColor and verticalLineColor have been read, or the
    // copies would hold the defaults instead of the file's colours.
    s.loopingCurveColor = s.curveColor;
    colour("loopingCurveColor", s.loopingCurveColor);
    s.loopingVerticalLineColor = s.verticalLineColor;
    colour("loopingVerticalLineColor", s.loopingVerticalLineColor);
    colour("scrollbarColor", s.scrollbarColor);
    colour("scrollbarFrameColor", s.scrollbarFrameColor);
    colour("scrollbarBackgroundColor", s.scrollbarBackgroundColor);
    integer("xAxisLineStyle", s.xAxisLineStyle);
    colour("xAxisColor", s.xAxisColor);
    number("scrollbarHeight", s.scrollbarHeight);
    integer("zoomOperation", s.zoomOperation);
    number("zoomFactor", s.zoomFactor);
    flag("useLoopIndicators", s.useLoopIndicators, true);
    colour("loopIndicatorLineColor", s.loopIndicatorLineColor);
    number("loopIndicatorLineWidth", s.loopIndicatorLineWidth);
    integer("loopIndicatorLineType", s.loopIndicatorLineType);
    size("fileMaxFramesToDisplay", s.fileMaxFramesToDisplay);
    flag("fixedLoopSection", s.fixedLoopSection, false);
    size("defaultLoopStart", s.defaultLoopStart);
    size("defaultLoopLength", s.defaultLoopLength);
    flag("drawFades", s.drawFades, false);
    integer("fadesType", s.fadesType);
    number("fadesAlpha", s.fadesAlpha);
    flag("supportsDrop", s.supportsDrop, false);
    colour("inactiveSectionColor", s.inactiveSectionColor);
    indicator("sectionIndicator", s.sectionIndicator, s.sectionIndicatorShape, s.sectionIndicatorFillColor,
              s.sectionIndicatorFrameColor, s.sectionIndicatorFrameWidth, s.sectionIndicatorLineColor,
              s.sectionIndicatorLineStyle, s.sectionIndicatorLineWidth);
    indicator("activeIndicator", s.activeIndicator, s.activeIndicatorShape, s.activeIndicatorFillColor,
              s.activeIndicatorFrameColor, s.activeIndicatorFrameWidth, s.activeIndicatorLineColor,
              s.activeIndicatorLineStyle, s.activeIndicatorLineWidth);
    flag("adjustZoomFactorOnWaveChange", s.adjustZoomFactorOnWaveChange, false);
    flag("useTypeLabel", s.useTypeLabel, false);
    if (const std::string* v = getStyledAttribute(element, list, "typeStrings")) {
        std::vector<std::string> parts;
        splitString(*v, ";", parts);
        // The attribute replaces the earlier table instead of adding to it. With an odd number of
        // parts the pairs cannot be matched up, and the table stays empty.
        s.typeStrings.clear();
        if (parts.size() % 2 == 0)
            for (size_t i = 0; i + 1 < parts.size(); i += 2)
                s.typeStrings[int32_t(std::strtol(parts[i].c_str(), nullptr, 10))] = parts[i + 1];
    }
}

// Works in a fixed order: gather the settings, construct the container, register its names and
// data keys, build the children, then evaluate the on/off state and rules before the parent gets
// it. Without a parent nothing is read or registered and the result is null.
KV01WaveEditor* XMLGUIEditor::createWaveEditorContainer(CViewContainer* parent, TiXmlElement& element)
{
    if (!parent)
        return nullptr;
    const DID did = parseTarget(element);
    KV01WaveEditorContainerSettings settings;
    // The parent may have no frame yet; the editor's own frame stands in then.
    settings.frame = parent->getFrame() ? parent->getFrame() : frame;
    settings.rect = readRectPlain(element);
    // This is a member and not a local, so it also governs the createView and createShape calls
    // for the children. It must be reset before leaving: a new early return further down would
    // leave it on for whatever is built next.
    absoluteCoordinates = true;
    StyleList list;
    collectStyles(element, list);
    auto styledColour = [&](const char* name, CColor& out) {
        if (const std::string* v = getStyledAttribute(element, list, name))
            parseColor(*v, out);
    };
    // Treats an empty attribute like a missing one, so font="" or waveEditorPoolName="" leaves the
    // default in place.
    auto text = [&](const char* name) -> const char* {
        const char* v = element.Attribute(name);
        return v && *v ? v : nullptr;
    };
    // Writes to out only after a successful parse, so a malformed number keeps the default. It
    // looks at the element alone, not at the styles.
    auto integer = [&](const char* name, int32_t& out) {
        int v = out;
        if (text(name) && element.QueryIntAttribute(name, &v) == TIXML_SUCCESS)
            out = v;
    };
    settings.tabRect = readRectPlain(element, "tab");
    styledColour("backgroundColor", settings.backgroundColor);
    settings.disabledRect = readRectPlain(element, "disabled");
    styledColour("disabledColor", settings.disabledColor);
    integer("tabType", settings.tabType);
    settings.loopInRect = readRectPlain(element, "loopIn");
    settings.loopOutRect = readRectPlain(element, "loopOut");
    int alignment = settings.alignment;
    readAlignment(element, alignment);
    settings.alignment = alignment;
    settings.font = kFont12;
    // Either attribute is enough to ask for an element font; with neither, kFont12 stays.
    if (text("font") || text("font_size"))
        settings.font = getElementFont(element);
    styledColour("loop_color_text", settings.loopTextColor);
    // The highlight colour is derived in three steps: copy the text colour just read, shift its
    // lightness, then let an explicit "loop_color_text_hl" replace the result. Moving the copy
    // above the reading of "loop_color_text" would derive it from the default colour.
    settings.loopTextHighlightColor = settings.loopTextColor;
    adjustColorLightness(settings.loopTextHighlightColor, highlightLuminance);
    styledColour("loop_color_text_hl", settings.loopTextHighlightColor);
    styledColour("loopEdit_color_text", settings.loopEditTextColor);
    styledColour("loopEdit_backColor", settings.loopEditBackColor);
    styledColour("loop_backColor", settings.loopBackColor);
    if (text("loop_roundedRatio")) {
        // Parsed into a local, so that text which is no number leaves the configured ratio
        // untouched.
        double ratio = 0;
        if (element.QueryDoubleAttribute("loop_roundedRatio", &ratio) == TIXML_SUCCESS)
            settings.loopRoundedRatio = float(ratio);
    }
    int32_t mode = -1;
    integer("editorMode", mode);
    // Accepts -1, 0 and 1. Anything else, such as "2", falls back to -1, which is also the value
    // for a missing attribute.
    settings.editorMode = mode >= -1 && mode <= 1 ? mode : -1;
    if (const char* v = text("waveEditorPoolName"))
        settings.poolName = v;
    if (const char* v = text("instanceLabelFormat"))
        settings.instanceLabelFormat = v;
    integer("instanceLabelStartIndexDisplay", settings.instanceLabelStartIndex);
    if (const char* v = text("sizeLabelFormat"))
        settings.sizeLabelFormat = v;

    // The constructor takes the settings here, so values from the container's own attributes must
    // be in place by now. No return lies between this line and parent->addView below, so the new
    // object reaches its parent on each path.
    auto* container = new KV01WaveEditor(settings, this);
    // ---- names and pools ----
    if (!settings.poolName.empty()) {
        // Only editors with a pool name enter this list, so unnamed ones take no part in the
        // saving and restoring of states or in the search for pool listeners.
        m_waveEditors.push_back(container);
        // Listeners that asked for this pool before the editor existed were parked under its name.
        // They are attached now and then erased, so a later editor with the same name does not
        // receive them; addPoolListener likewise settles on the first editor of a name.
        const auto [first, last] = m_pendingPoolListeners.equal_range(settings.poolName);
        for (auto it = first; it != last; ++it)
            container->addPoolListener(it->second);
        m_pendingPoolListeners.erase(settings.poolName);
    }
    if (const char* name = text("browserTargetItemLoad"))
        addBrowserTarget(name, container);
    if (const char* name = text("assignmentMapTarget"))
        addAssignmentMapTarget(name, container);

    // ---- custom data ----
    bool slotListener = false;
    // A key has to be known on both sides: the container keeps it as an instance key, and the
    // editor registers the container as a client for it.
    auto registerKey = [&](const std::string& key) {
        container->addInstanceKey(key);
        addCustomDataClient(did, parent, key, container);
    };
    if (const char* targets = text("targets")) {
        std::vector<std::string> keys;
        splitString(std::string(targets), ";", keys);
        for (const std::string& key : keys)
            registerKey(key);
        // A "targets" list switches to multi-instance mode even with one key; three keys give an
        // instance count of 3. It also takes precedence over "target", which is read only when the
        // list is absent.
        container->setMultiInstance(true);
        container->setInstanceCount(int32_t(keys.size()));
        addSlotListener(did, parent, container);
        slotListener = true;
    } else {
        if (const char* target = text("target"))
            registerKey(target);
        addSlotListener(did, parent, container);
        slotListener = true;
    }
    // The form is prefix, first and last number: "wave;0;3" registers wave0, wave1, wave2 and
    // wave3 and sets four instances. Text with another number of parts, or with a bound that
    // readUnsigned refuses, is skipped without a message.
    if (const char* multi = text("targets_multi")) {
        std::vector<std::string> parts;
        splitString(std::string(multi), ";", parts);
        uint32_t first = 0, last = 0;
        if (parts.size() == 3 && readUnsigned(parts[1], first) && readUnsigned(parts[2], last)) {
            // The counter is 64 bits wide so the loop can end when last is 4294967295; a 32-bit
            // counter would wrap to 0 and never exceed it.
            for (uint64_t i = first; i <= last; ++i)
                registerKey(parts[0] + std::to_string(i));
            if (last < first) {
                // Left open by the description; decided: no key, one instance.
                container->setMultiInstance(false);
                container->setInstanceCount(1);
                logWarning("KV01WaveEditorContainer: \"targets_multi\" \"", multi,
                           "\" ends before it starts; no instance key registered");
            } else if (last != first) {
                // Reached for ranges of two or more numbers. When first equals last, the one key
                // is registered above and the instance settings stay as they are.
                container->setMultiInstance(true);
                // Widened before adding 1, because 0 to 4294967295 counts 4294967296, which 32
                // bits cannot hold; the result is then capped to what int32_t can take.
                container->setInstanceCount(int32_t(std::min<uint64_t>(uint64_t(last) - first + 1, INT32_MAX)));
                if (!slotListener)
                    addSlotListener(did, parent, container);
            }
        }
    }

    // ---- children ----
    static const std::map<std::string, WaveChild> kinds = {
        {"StaticImage", WaveChild::Plain},
        {"KV01RadioButtons", WaveChild::Bound},
        {"KV01CheckButtons", WaveChild::Bound},
        {"KV01OnOffButton", WaveChild::Bound},
        {"KV01Knob", WaveChild::Bound},
        {"KV03Knob", WaveChild::Bound},
        {"KV01MultiStateButton", WaveChild::Bound},
        {"StaticText", WaveChild::Bound},
        {"OptionMenu", WaveChild::Bound},
        {"Button", WaveChild::Bound},
        {"KV01Button", WaveChild::Bound},
        {"KV01TextButton", WaveChild::Bound},
        {"KV01TextDisplay", WaveChild::Bound},
        {"Line", WaveChild::Shape},
        {"Rect", WaveChild::Shape},
        {"RoundedRect", WaveChild::Shape},
        {"Ellipse", WaveChild::Shape},
        {"Shape", WaveChild::Shape},
        {"KV01WaveEditor", WaveChild::Settings},
    };
    // Children are built in document order. An element name that is not in the table is skipped,
    // its own children included.
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const auto kind = kinds.find(child->ValueStr());
        if (kind == kinds.end())
            continue;
        switch (kind->second) {
        case WaveChild::Plain:
            createView(child, container);
            break;
        case WaveChild::Shape:
            createShape(container, *child);
            break;
        case WaveChild::Settings: {
            // A fresh settings object for each such child, so values from an earlier one cannot
            // leak into the next.
            KV01WaveEditorSettings s;
            readWaveEditorSettings(*child, s);
            container->createEditingView(s);
            break;
        }
        case WaveChild::Bound: {
            CView* view = createView(child, container);
            // createView may return null or a view that is no control. Roles, the on/off list and
            // controller rules need a control, so such a view is left without them.
            auto* control = dynamic_cast<CControl*>(view);
            if (!control)
                break;
            // Stays 0 if the attribute is missing or no number; the control joins the on/off list
            // for exactly 1, not for other non-zero values.
            int enabledByOnOff = 0;
            child->QueryIntAttribute("enabledByOnOff", &enabledByOnOff);
            if (enabledByOnOff == 1)
                container->addOnOffView(control);
            // "controller" is the one role that needs a second attribute, controller_name, and
            // without it that role binds nothing. Other role names go to the container unchanged.
            auto bind = [&](const std::string& role) {
                if (role == "controller") {
                    const char* name = child->Attribute("controller_name");
                    if (name)
                        container->addController(control, name);
                } else {
                    container->bindRoleControl(role, control);
                }
            };
            // A non-empty "role" wins and "roles" is then ignored. With roles="a;b" the same
            // control is bound twice, once under each name.
            if (const char* role = child->Attribute("role"); role && *role) {
                bind(role);
            } else if (const char* roles = child->Attribute("roles"); roles && *roles) {
                std::vector<std::string> parts;
                splitString(std::string(roles), ";", parts);
                for (const std::string& part : parts)
                    bind(part);
            }
            StyleList childStyles;
            collectStyles(*child, childStyles);
            // Only reads the rule; rules are evaluated together once the loop has built the
            // remaining children.
            readControllerRule(*child, childStyles, *container, control, nullptr);
            break;
        }
        }
    }
    // Not back to the earlier value: siblings built after the editor get the origin again.
    absoluteCoordinates = false;
    // Both calls must follow the loop, since the on/off views and the rules are gathered there
    // child by child.
    container->updateOnOffState();
    container->evaluateAllRules();
    parent->addView(container);
    return container;
}

// ---- registries ----

void XMLGUIEditor::addAssignmentMapTarget(const std::string& name, AssignmentMapTarget* target)
{
    if (target)
        m_assignmentMapTargets.emplace(name, target);
}

// Lets listener and editor turn up in either order. If an editor with this pool name exists, the
// first one created gets the listener at once; otherwise the listener waits until
// createWaveEditorContainer builds one.
void XMLGUIEditor::addPoolListener(const std::string& poolName, KV01WaveEditorPoolListener* listener)
{
    if (!listener)
        return;
    for (KV01WaveEditor* wave : m_waveEditors)
        if (wave->getPoolName() == poolName) {
            wave->addPoolListener(listener);
            return;
        }
    m_pendingPoolListeners.emplace(poolName, listener);
}

// Records the current instance under each pool name. emplace does not overwrite, so with two
// editors of one name the first one's value is kept, and so is an entry the caller's map already
// held.
void XMLGUIEditor::getWaveEditorStates(std::map<std::string, int32_t>& states) const
{
    for (const KV01WaveEditor* wave : m_waveEditors)
        states.emplace(wave->getPoolName(), wave->getCurrentMulti());
}

// The counterpart of getWaveEditorStates: a value goes to the first editor of that name, the same
// one it was taken from. Names without an editor are passed over.
void XMLGUIEditor::restoreWaveEditorStates(const std::map<std::string, int32_t>& states)
{
    for (const auto& [name, instance] : states)
        for (KV01WaveEditor* wave : m_waveEditors)
            if (wave->getPoolName() == name) {
                wave->selectMulti(instance, true);
                break;
            }
}
