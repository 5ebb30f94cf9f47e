// Named panels and what places them: "KV01ViewContainer" (a panel the view-container
// manager knows by name, possibly filled from another GUI file), "KV01ExpandViewButton"
// (a button with the panel it shows and hides) and "KV01ViewConfigurationSet" (the
// named layouts that move panels between hosts).
#include "XMLGUIEditor.h"

#include "CScrollView.h"
#include "GUIContainer.h"
#include "KV01ExpandViewButton.h"
#include "KV01ViewContainer.h"
#include "KV01ViewContainerManager.h"
#include "SubstituteDefines.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// An absent attribute and an empty one both come back as null, so callers need one test for "not
// given". The pointer belongs to the element and lives no longer than it does.
const char* text(const TiXmlElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    return value && *value ? value : nullptr;
}

// "key=value;…": items of exactly two parts; the first of a key stays.
std::map<std::string, std::string> readDefinesText(const std::string& value)
{
    // With "A=1;B;C=2=3" the result holds A alone: "B" splits into one part and "C=2=3" into
    // three, and both are passed over without a message.
    std::map<std::string, std::string> out;
    std::vector<std::string> items;
    splitString(value, ";", items);
    for (const std::string& item : items) {
        std::vector<std::string> pair;
        splitString(item, "=", pair);
        if (pair.size() == 2)
            out.emplace(pair[0], pair[1]);
    }
    return out;
}

// The text up to and including the first find becomes replace.
bool rewrite(std::string& name, const char* find, const char* replace)
{
    // Callers fetch find and replace through text(), so an empty attribute arrives as null and
    // leaves the name alone. What stands before the match goes too: "Osc1_Main" with find "1_" and
    // replace "Osc2_" becomes "Osc2_Main".
    if (!find || !replace)
        return false;
    const size_t at = name.find(find);
    if (at == std::string::npos)
        return false;
    name = replace + name.substr(at + std::strlen(find));
    return true;
}

} // namespace

// Fills s from the element and its styles; an attribute that is not given leaves the default
// already in s. The identifier and the contextual target are read from the element alone, so a
// style cannot supply them. The caller may still replace s.size when the panel comes from a file.
void XMLGUIEditor::readViewContainerSettings(CViewContainer* parent, const TiXmlElement& element,
                                             const StyleList& list, KV01ViewContainerSettings& s)
{
    s.frame = parent && parent->getFrame() ? parent->getFrame() : frame;
    s.size = readRect(element, list);
    if (const std::string* value = getStyledAttribute(element, list, "backgroundColor"))
        parseColor(*value, s.backgroundColor);
    if (const char* value = element.Attribute("identifier"))
        s.identifier = value;
    if (const char* value = element.Attribute("contextualTarget"))
        s.contextualTarget = value;
    // Switches are read as integers and count as on only at exactly 1; the zeros set here are the
    // "off" for an absent attribute.
    int changer = 0, fillBefore = 0;
    getStyledIntAttribute(element, list, "contextualChanger", changer);
    s.contextualChanger = changer == 1;
    s.contextualChangerRect = readRelativeRect(element, list, "contextualChanger");
    // The font is replaced only when a font or a size is given, otherwise the one in the settings
    // stays.
    if (getStyledAttribute(element, list, "contextualChangerDisplay_font")
        || getStyledAttribute(element, list, "contextualChangerDisplay_font_size"))
        s.changerFont = getStyledFont(element, list, "contextualChangerDisplay_");
    if (const std::string* value = getStyledAttribute(element, list, "contextualChangerDisplay_fontColor"))
        parseColor(*value, s.changerFontColor);
    // The highlight colour is first derived from the font colour, so this must follow the parsing
    // of that colour. An explicit fontColorHL then overrides the derived one.
    s.changerFontColorHL = s.changerFontColor;
    adjustColorLightness(s.changerFontColorHL, highlightLuminance);
    if (const std::string* value = getStyledAttribute(element, list, "contextualChangerDisplay_fontColorHL"))
        parseColor(*value, s.changerFontColorHL);
    if (const std::string* value = getStyledAttribute(element, list, "contextualChangerDisplay_fontColorDisabled"))
        parseColor(*value, s.changerFontColorDisabled);
    int alignment = 0;
    readStyledAlignment(element, list, alignment, "contextualChangerDisplay_");
    s.changerTextAlignment = alignment;
    getStyledDoubleAttribute(element, list, "contextualChangerDisplay_margin", s.changerTextMargin);
    if (const std::string* value = getStyledAttribute(element, list, "contextualChangerMappings")) {
        std::vector<std::string> parts;
        splitString(*value, ";", parts);
        // Parts are taken in pairs, so "a;b;c;d" maps a to b and c to d. An odd count drops the
        // whole list, since the pairing could not be told.
        if (parts.size() % 2 == 0)
            for (size_t i = 0; i < parts.size(); i += 2)
                s.contextualChangerMappings.emplace(parts[i], parts[i + 1]);
    }
    if (const std::string* value = getStyledAttribute(element, list, "contextualFillColor"))
        parseColor(*value, s.contextualFillColor);
    if (const std::string* value = getStyledAttribute(element, list, "contextualFrameColor"))
        parseColor(*value, s.contextualFrameColor);
    getStyledDoubleAttribute(element, list, "contextualFrameWidth", s.contextualFrameWidth);
    // "stroked" gives 0 and "strokedFilled" 2; any other given word gives 1. Without the attribute
    // the default stays.
    if (const std::string* value = getStyledAttribute(element, list, "contextualDrawStyle"))
        s.contextualDrawStyle = *value == "stroked" ? 0 : *value == "strokedFilled" ? 2 : 1;
    getStyledIntAttribute(element, list, "contextualFillBefore", fillBefore);
    s.contextualFillBefore = fillBefore == 1;
    if (const std::string* value = getStyledAttribute(element, list, "aliases")) {
        // The list may be broken over several lines in the XML, so the breaks are removed from a
        // copy before the split. Each alias is prefixed with the identifier, which must have been
        // read by now: identifier "Main" with "A;B" gives "Main_A" and "Main_B".
        std::string names = *value;
        removeLineBreaks(names);
        std::vector<std::string> parts;
        splitString(names, ";", parts);
        for (const std::string& alias : parts)
            s.aliases.push_back(s.identifier + "_" + alias);
    }
}

// Builds a container from another GUI file: find and read it, put the defines into its text, parse
// it, then create the children of its GUI root. Returns null when the guard refuses the file, or
// when it cannot be read or has no GUI root. Those returns all come before the editor's coordinate
// state is touched, so none has to restore it. The new container has no parent yet; the caller
// places or releases it.
KV01ViewContainer* XMLGUIEditor::buildViewContainerFile(const TiXmlElement& element, const std::string& path,
                                                      KV01ViewContainerSettings& s)
{
    int xoffset = 0, yoffset = 0, paramOffset = 0;
    element.QueryIntAttribute("xoffset", &xoffset);
    element.QueryIntAttribute("yoffset", &yoffset);
    element.QueryIntAttribute("param_offset", &paramOffset);
    SFZDefines defines;
    // A define needs both attributes present, though either may be empty. These elements belong to
    // the including element, not to the included file.
    for (const TiXmlElement* d = element.FirstChildElement("Define"); d; d = d->NextSiblingElement("Define")) {
        const char* name = d->Attribute("name");
        const char* value = d->Attribute("value");
        if (name && value)
            defines.emplace(name, value);
    }
    // The path is tried as it stands, then under the GUI folder, and last under the fallback
    // folder. That last place is not tested, so a file found nowhere fails at the read below, with
    // the fallback path in the log. The folder names are joined without a separator and have to
    // bring their own.
    std::string file = path;
    if (!fileExists(file))
        file = fileExists(guiFolder + path) ? guiFolder + path : fallbackFolder + path;
    // The scope lasts to the end of the method, so files included by this one's children are built
    // while this one is still entered.
    GUIFileGuard::Scope building(guiFileGuard, file);
    if (!building.entered())
        return nullptr;
    std::string contents;
    // The document owns the root element used below and must outlive the creation of the children.
    TiXmlDocument document;
    if (!readRegularFile(file, contents)) {
        logError("KV01ViewContainer: cannot read ", file);
        return nullptr;
    }
    if (!guiFileGuard.take(contents.size(), file))
        return nullptr;
    // Defines are replaced in the raw text, before parsing, so they can stand anywhere in the
    // markup. The text is moved into the parser next and is not usable after that.
    if (!defines.empty())
        substituteDefines(contents, defines, nullptr);
    TiXmlElement* root = tessiv::parseXMLText(document, std::move(contents), "view file " + file,
                                              tessiv::XMLEncoding::Detect, kEditorXMLBounds)
                             ? document.FirstChildElement("GUI")
                             : nullptr;
    if (!root) {
        logError("KV01ViewContainer: no GUI in ", file);
        return nullptr;
    }
    // The root's rectangle is read in absolute mode; the children are then built in relative mode,
    // with the offsets as their origin. The earlier mode is kept to be put back at the end.
    const bool savedAbsolute = absoluteCoordinates;
    absoluteCoordinates = true;
    // The file's root decides the size, replacing the one read from the including element.
    s.size = readRectPlain(*root);
    auto* container = new KV01ViewContainer(s, &viewContainerManager);
    // The included views sit in the container's coordinates, moved by the offsets.
    const int32_t savedX = originX, savedY = originY;
    absoluteCoordinates = false;
    originX = xoffset;
    originY = yoffset;
    // The parameter offset adds up through nested files, while the origin is replaced: an include
    // with offset 100 holding one with offset 20 gives the inner controls 120. The same amount is
    // taken off after the children, so the siblings that follow see the old value.
    targetOffset += paramOffset;
    createChildren(root, container);
    targetOffset -= paramOffset;
    originX = savedX;
    originY = savedY;
    absoluteCoordinates = savedAbsolute;
    // An image on the including element is applied later, by createViewContainer, and so replaces
    // this one.
    if (const char* image = root->Attribute("image"); image && *image)
        if (CBitmap* bitmap = loadBitmap(image))
            container->setBackground(bitmap);
    return container;
}

// Makes a panel from inline children or from the file named by "path", then applies visibility,
// background and drop handling, and gives it to its parent. Returns null if the file could not be
// built or a contextual version has no owner. With a null parent an ordinary panel is returned
// unattached, for the caller to place.
KV01ViewContainer* XMLGUIEditor::createViewContainer(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    // On the heap and read elsewhere: the settings would take most of each nesting
    // level's frame.
    const auto settings = std::make_unique<KV01ViewContainerSettings>();
    KV01ViewContainerSettings& s = *settings;
    readViewContainerSettings(parent, element, list, s);
    const char* role = element.Attribute("role");
    // A contextual version is an alternative the parent panel holds on to; it is not added as a
    // child view.
    const bool contextualVersion = role && std::string(role) == "contextualVersion";
    int keepContextual = 0, anyClick = 0, contextView = 0, visible = 1;
    getStyledIntAttribute(element, list, "keepContextual", keepContextual);
    getStyledIntAttribute(element, list, "contextualOnAnyClick", anyClick);
    getStyledIntAttribute(element, list, "contextView", contextView);
    getStyledIntAttribute(element, list, "visible", visible);

    KV01ViewContainer* container = nullptr;
    const std::string* path = getStyledAttribute(element, list, "path");
    // Inline children and the visibilityChange attributes count only without a path. With one, the
    // element's children are read for Define elements and nothing else.
    if (!path) {
        container = new KV01ViewContainer(s, &viewContainerManager);
        const char* changeName = element.Attribute("visibilityChangeName");
        const char* direction = element.Attribute("visibilityChangeDirection");
        if (changeName && direction && std::string(direction) == "bottom")
            addExpandableView(changeName, container);
        // Children sit in the container's own coordinates.
        const bool savedAbsolute = absoluteCoordinates;
        absoluteCoordinates = true;
        createChildren(&element, container);
        absoluteCoordinates = savedAbsolute;
    } else if (!(container = buildViewContainerFile(element, *path, s))) {
        return nullptr;
    }
    // An absent attribute means visible, as the variable starts at 1; any given number other than
    // 1 hides the panel.
    container->setVisible(visible == 1);
    if (const std::string* pref = getStyledAttribute(element, list, "visibilityPref"))
        bindViewToPref(container, *pref);
    if (CBitmap* bitmap = loadStyledBitmap(element, list, "image"))
        container->setBackground(bitmap);
    applyDropListener(container, element, list);
    if (contextualVersion) {
        // The cast also fails for a null parent, so a contextual version without a parent takes
        // the dropping branch as well.
        if (auto* owner = dynamic_cast<KV01ViewContainer*>(parent)) {
            owner->setContextualVersion(container);
        } else {
            // Nothing would ever show or release it.
            logInfo("KV01ViewContainer ", s.identifier, ": a contextual version outside a KV01ViewContainer is dropped");
            container->dropReference();
            return nullptr;
        }
    } else if (parent) {
        parent->addView(container);
    }
    container->setKeepContextual(keepContextual == 1);
    container->setContextualOnAnyClick(anyClick == 1);
    container->setContextView(contextView == 1);
    return container;
}

// Builds the panel from the element's first child, hides it, and makes the button that shows it.
// The panel comes first because the button takes it at construction. Returns null, with no button
// made, when there is no parent, no child, no view to hold the panel, or no panel of a known kind.
CView* XMLGUIEditor::createExpandViewButton(CViewContainer* parent, TiXmlElement& element,
                                            KV01ExpandViewParent* expandParent)
{
    TiXmlElement* first = element.FirstChildElement();
    if (!parent || !first || first->ValueStr().empty())
        return nullptr;
    // The panel goes into the expand parent if that is a view container, otherwise into the frame,
    // and not beside the button. It can then open beyond the bounds of the button's own parent.
    CViewContainer* home = dynamic_cast<CViewContainer*>(expandParent);
    if (!home)
        home = parent->getFrame() ? parent->getFrame() : frame;
    if (!home)
        return nullptr;
    const std::string& kind = first->ValueStr();
    CView* expanded = nullptr;
    if (kind == "GUIContainer")
        expanded = createGUIContainer(home, *first);
    else if (kind == "ScrollView")
        expanded = createScrollView(home, *first);
    else if (kind == "KV01ViewContainer")
        expanded = createViewContainer(home, *first);
    // A child of any other kind ends here too, since no branch above created a view for it.
    if (!expanded)
        return nullptr;

    StyleList list;
    collectStyles(element, list);
    int closeTag = -1, closeTag2 = -1, contract = 0, closer = 0;
    getStyledIntAttribute(element, list, "close_button_tag", closeTag);
    getStyledIntAttribute(element, list, "close_button_tag_2", closeTag2);
    // An absent tag binds nothing: a search for -1 would make every untagged control
    // of the panel a closer and take its changes from the editor.
    std::vector<CControl*> closers;
    // The controls are collected through all nesting levels of the panel, and bound further down
    // once the button exists. A panel that is not a view container has none.
    if (auto* container = dynamic_cast<CViewContainer*>(expanded)) {
        if (closeTag != -1)
            container->getControlsByTag(closeTag, closers, true);
        if (closeTag2 != -1)
            container->getControlsByTag(closeTag2, closers, true);
    }
    getStyledIntAttribute(element, list, "contract_on_remove", contract);
    // The panel starts closed, whatever "visible" its own element gave.
    expanded->setVisible(false);

    KV01ExpandViewButtonSettings s;
    s.size = readRect(element, list);
    getStyledFloatAttribute(element, list, "roundedRatio", s.roundedRatio);
    readColorAttribute(element, list, "color_disabled", s.disabledColor);
    readColorAttribute(element, list, "offColor", s.offColor);
    // Each highlight colour is set from its base colour before its own attribute is read, so the
    // order of these lines matters. The off and text highlights are lightened from the base; the
    // pushed highlight starts as a plain copy.
    s.offColorHL = s.offColor;
    adjustColorLightness(s.offColorHL, highlightLuminance);
    readColorAttribute(element, list, "offColorHL", s.offColorHL);
    // Whether the attribute was given is kept beside the colour, so the button can tell a chosen
    // pushed colour from the default one.
    s.hasPushedColor = readColorAttribute(element, list, "pushedColor", s.pushedColor);
    s.pushedColorHL = s.pushedColor;
    readColorAttribute(element, list, "pushedColorHL", s.pushedColorHL);
    s.contractOnRemove = contract == 1;
    if (getStyledAttribute(element, list, "font") || getStyledAttribute(element, list, "font_size"))
        s.font = getStyledFont(element, list);
    s.textColor = CColor{255, 255, 255, 0};
    readColorAttribute(element, list, "color_text", s.textColor);
    s.textColorHL = s.textColor;
    adjustColorLightness(s.textColorHL, highlightLuminance);
    readColorAttribute(element, list, "color_textHL", s.textColorHL);
    if (const std::string* value = getStyledAttribute(element, list, "text"))
        s.text = *value;
    s.image = loadStyledBitmap(element, list, "image");
    s.imageHL = loadStyledBitmap(element, list, "imageHL");

    auto* button = new KV01ExpandViewButton(s, expanded, expandParent);
    parent->addView(button);
    // The button takes the place of the listener these controls had, so their changes now reach
    // it.
    for (CControl* control : closers)
        control->setListener(button);
    getStyledIntAttribute(element, list, "expandedViewCloser", closer);
    // Only a panel that is a KV01ViewContainer can be told its closer; for other kinds the
    // attribute has no effect.
    if (closer == 1)
        if (auto* container = dynamic_cast<KV01ViewContainer*>(expanded))
            container->setExpandedViewCloser(button);
    if (const std::string* name = getStyledAttribute(element, list, "expandingViewButtonName"))
        m_namedExpandButtons.emplace(*name, button);
    return button;
}

// Registers a named set of layouts, read from child elements or, with "copyOf", derived from a set
// registered before. Objects stay in unique pointers until their new owner accepts them, so a
// refused one is freed here. An element without a name does nothing.
void XMLGUIEditor::createViewConfigurationSet(const TiXmlElement& element)
{
    const char* name = text(element, "name");
    if (!name)
        return;
    const char* group = text(element, "parentGroupName");
    const char* copyOf = text(element, "copyOf");
    const char* containerName = text(element, "containerName");
    int createCopies = 0;
    element.QueryIntAttribute("createCopies", &createCopies);
    const char* prefix = text(element, "copiesPrefix");
    auto set = std::make_unique<KV01ViewConfigurationSet>(name, group ? group : "");

    if (!copyOf) {
        for (const TiXmlElement* c = element.FirstChildElement("KVViewConfiguration"); c;
             c = c->NextSiblingElement("KVViewConfiguration")) {
            const char* configurationName = text(*c, "name");
            // A configuration without a name is skipped, and so is an association lacking either
            // side; the rest of the set is still read.
            if (!configurationName)
                continue;
            auto configuration = std::make_unique<KVViewConfiguration>(configurationName, &viewContainerManager);
            int keep = 0;
            c->QueryIntAttribute("keepContextual", &keep);
            configuration->setKeepContextual(keep == 1);
            for (const TiXmlElement* a = c->FirstChildElement("KV01ViewAssoc"); a;
                 a = a->NextSiblingElement("KV01ViewAssoc")) {
                const char* host = text(*a, "container");
                const char* containee = text(*a, "containee");
                if (!host || !containee)
                    continue;
                const char* defines = a->Attribute("defines");
                configuration->addAssociation(host, containee, readDefinesText(defines ? defines : ""));
            }
            const std::string plain = configurationName;
            // Once the set has taken the configuration the unique pointer is empty, so the twin
            // below reads the associations through this plain pointer.
            KVViewConfiguration* added = configuration.get();
            // A refused configuration is freed at the end of this round, and no twin is made for
            // it.
            if (!set->addConfiguration(configuration.get()))
                continue;
            configuration.release();
            // With createCopies and the prefix "Alt_", a configuration "Browse" also yields
            // "Alt_Browse" with the same associations. The names "none" and "default" get no twin.
            if (plain != "none" && plain != "default" && createCopies != 0 && prefix) {
                auto twin = std::make_unique<KVViewConfiguration>(prefix + plain, &viewContainerManager);
                for (const KV01ViewAssoc& assoc : added->getAssociations())
                    twin->addAssociation(assoc.container, assoc.containee, assoc.defines);
                if (set->addConfiguration(twin.get()))
                    twin.release();
            }
        }
    } else {
        std::vector<std::string> skip;
        const char* skipText = element.Attribute("copySkip");
        splitString(std::string(skipText ? skipText : ""), ";", skip);
        // The source set has to be registered already, so its element must be handled before this
        // one. If it is not found, the new set is discarded and no default is queued.
        KV01ViewConfigurationSet* source = viewContainerManager.findConfigurationSet(copyOf);
        if (!source)
            return;
        const char* containeeFind = text(element, "containeeFind");
        const char* containeeReplace = text(element, "containeeReplace");
        const char* nameFind = text(element, "nameFind");
        const char* nameReplace = text(element, "nameReplace");
        std::vector<KVViewConfiguration*> configurations;
        source->getConfigurations(configurations);
        for (KVViewConfiguration* from : configurations) {
            // The skip list is compared with the names in the source set, before any rewriting.
            if (std::find(skip.begin(), skip.end(), from->getName()) != skip.end())
                continue;
            std::string newName = from->getName();
            rewrite(newName, nameFind, nameReplace);
            auto configuration = std::make_unique<KVViewConfiguration>(newName, &viewContainerManager);
            for (const KV01ViewAssoc& assoc : from->getAssociations()) {
                // Every host becomes containerName, except "NONE", which is kept as it is. With
                // containerName "Right", containeeFind "A1_" and containeeReplace "A2_", the pair
                // "Left" and "A1_Env" becomes "Right" and "A2_Env". The defines are passed on
                // unchanged.
                const std::string host =
                    assoc.container == "NONE" ? std::string("NONE") : std::string(containerName ? containerName : "");
                std::string containee = assoc.containee;
                rewrite(containee, containeeFind, containeeReplace);
                configuration->addAssociation(host, containee, assoc.defines);
            }
            if (set->addConfiguration(configuration.get()))
                configuration.release();
        }
    }
    // The name is copied now because the pointer is empty after a successful hand-over, and the
    // name is still needed below.
    const std::string setName = set->getName();
    // A set whose name is taken stays with its creator: it goes here.
    if (viewContainerManager.addConfigurationSet(set.get()))
        set.release();
    // The "default" layout is queued by set name, even if the set was refused because its name is
    // taken.
    viewContainerManager.addPendingConfiguration(setName, "default");
}

// Adds the listener to a set that is already registered. An unknown name is ignored without a
// message and nothing is kept for later, so the set has to be created first.
void XMLGUIEditor::linkToConfigurationSet(const std::string& setName, KV01ViewsConfigurationSetChangeListener* listener)
{
    if (KV01ViewConfigurationSet* set = viewContainerManager.findConfigurationSet(setName))
        set->addListener(listener);
}
