// Elements that shape the product GUI rather than show one control: GUI containers,
// GUI macros, the view-container manager's bindings and the editor's properties.
#include "XMLGUIEditor.h"

#include "BankManager.h"
#include "CDrawShape.h"
#include "CPopupOverlay.h"
#include "CScrollView.h"
#include "CTextLabel.h"
#include "GUIContainer.h"
#include "KV01ModulationLinksContainer.h"
#include "KV01ModulatorsContainer.h"
#include "KV01OptionMenuMIDIDevice.h"
#include "KV01OptionMenuPool.h"
#include "KV01ViewContainer.h"
#include "KV01ViewContainerManager.h"
#include "Setup.h"
#include "SubstituteDefines.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <sstream>

namespace {

// A missing or non-numeric attribute leaves the 0, so callers cannot tell it from a written "0".
int intAttribute(const TiXmlElement& element, const char* name)
{
    int value = 0;
    element.QueryIntAttribute(name, &value);
    return value;
}

// The "Define" children with both "name" and "value"; the first of a name stays.
SFZDefines readDefines(const TiXmlElement& element, const std::string& prefix)
{
    // The prefix becomes part of the key: with "$" a Define named "size" replaces "$size" in the
    // file's text, while an empty prefix takes the name just as it is written.
    SFZDefines defines;
    for (const TiXmlElement* d = element.FirstChildElement("Define"); d; d = d->NextSiblingElement("Define")) {
        const char* name = d->Attribute("name");
        const char* value = d->Attribute("value");
        if (name && value)
            defines.emplace(prefix + name, value);
    }
    return defines;
}

// The file's text with the defines put in, parsed; false when unreadable or not XML.
bool readGUIFile(GUIFileGuard& guard, const std::string& path, const SFZDefines& defines, TiXmlDocument& doc)
{
    std::string text;
    // The guard is charged with the size as read, before defines can change it, and it can refuse
    // the file before any parsing starts. Callers see a refusal as an ordinary load failure.
    if (!readRegularFile(path, text) || !guard.take(text.size(), path))
        return false;
    if (!defines.empty())
        substituteDefines(text, defines, nullptr);
    return tessiv::parseXMLText(doc, std::move(text), "GUI file " + path, tessiv::XMLEncoding::Detect,
                                kEditorXMLBounds);
}

// "a=b;c=d": each part with exactly one '=' enters its pair; a key already there stays.
void readPairs(const std::string& value, std::map<std::string, std::string>& out)
{
    std::vector<std::string> parts;
    splitString(value, ";", parts);
    for (const std::string& part : parts) {
        std::vector<std::string> pair;
        splitString(part, "=", pair);
        // Parts such as "a" or "a=b=c" are dropped. `out` is not cleared, so pairs from an earlier
        // property also win over later ones: "x=1;x=2" leaves x at "1", and a later "x=3" changes
        // nothing.
        if (pair.size() == 2)
            out.emplace(pair[0], pair[1]);
    }
}

} // namespace

XMLGUIEditor::GUIContainer::GUIContainer(const CRect& size, CFrame* f, DID followed, CView* parent, CBitmap* background)
    : CViewContainer(size, f, background), frame(f), parentView(parent), followedDataId(followed),
      serial(nextSerial())
{
}

// Counts up before returning, so the first serial is 1 and 0 can stand for "older than any
// container". The atomic counter keeps serials distinct even when containers are built on several
// threads.
uint64_t XMLGUIEditor::GUIContainer::nextSerial()
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

// `className` must not be null, as it is turned into a std::string.
bool XMLGUIEditor::GUIContainer::isTypeOf(const char* className) const
{
    return std::string(className) == "GUIContainer" || CViewContainer::isTypeOf(className);
}

// Pages and panel states (PagedViews.cpp).
void describePagedView(CView* view, std::ostream& out);
// Time width, breakpoints and loop of a curve view (XMLGUICurveEditorElement.cpp).
void describeCurveEditorView(CView* view, std::ostream& out);
// Instance, frames, zoom and markers of a wave view (XMLGUIWaveEditorElement.cpp).
void describeWaveEditorView(CView* view, std::ostream& out);
// Root text, rows and selection of a browser view (XMLGUIBrowserElement.cpp).
void describeBrowserView(CView* view, std::ostream& out);

// Adds to the view's line in the tree dump. The helpers at the top get every view and decide for
// themselves whether to write. The two cast chains after them are independent, so a view can add a
// part from each, but within a chain the first matching type wins.
void XMLGUIEditor::describeTreeView(CView* view, std::ostream& out) const
{
    describeStepEditor(view, out);
    describePagedView(view, out);
    describeCurveEditorView(view, out);
    describeWaveEditorView(view, out);
    describeBrowserView(view, out);
    // Modulator panels and their stack.
    if (auto* modulators = dynamic_cast<KV01ModulatorsContainer*>(view))
        out << " " << modulators->describe();
    else if (auto* modulator = dynamic_cast<KV01ModulatorContainer*>(view))
        out << " " << modulator->describe();
    if (auto* container = dynamic_cast<GUIContainer*>(view))
        out << " file=" << (container->shownFile.empty() ? "none" : container->shownFile);
    else if (auto* pool = dynamic_cast<KV01OptionMenuPool*>(view))
        out << " " << pool->describe();
    else if (auto* device = dynamic_cast<KV01OptionMenuMIDIDevice*>(view))
        out << " " << device->describe();
    else if (auto* panel = dynamic_cast<KV01ViewContainer*>(view)) {
        const CViewContainer* holder = panel->holder();
        // The cast of a null holder is null as well, so three cases remain apart below: a
        // KV01ViewContainer prints its identifier, another kind of container prints "other", and
        // no holder prints "none".
        const auto* named = dynamic_cast<const KV01ViewContainer*>(holder);
        out << " identifier=" << (panel->getIdentifier().empty() ? "-" : panel->getIdentifier())
            << " holder=" << (named ? named->getIdentifier() : holder ? "other" : "none")
            << " contextual=" << (panel->isContextualShown() ? "shown" : panel->getContextualVersion() ? "hidden" : "none");
    } else if (view == frame) {
        // Collected in a string first, so that the separating space is written only when the
        // manager has something to say.
        std::ostringstream manager;
        viewContainerManager.describe(manager);
        if (!manager.str().empty())
            out << " " << manager.str();
    }
    else if (auto* links = dynamic_cast<KV01ModulationLinksContainer::KV01ModulationLinks::KV01ModulationLinksInnerView*>(view))
        out << " " << links->describe();
    else if (auto* overlay = dynamic_cast<CPopupOverlay*>(view)) {
        const CTextLabel* label = overlay->getTextLabel();
        // A missing label and a label without text both print as shows="".
        out << " shows=\"" << (label && label->getText() ? label->getText() : "") << "\"";
    }
}

// Sorts the path into three cases. A name starting with "*" and the old bank and program path give
// an empty container, registered by name to be filled later; any other path is a file that
// buildStaticGUIContainer loads at once. Null means that nothing was added to the parent.
XMLGUIEditor::GUIContainer* XMLGUIEditor::createGUIContainer(CViewContainer* parent, TiXmlElement& element)
{
    const char* pathText = element.Attribute("path");
    if (!pathText || !*pathText) {
        logError("invalid path for gui container!");
        return nullptr;
    }
    DID did = didTable.lookupDataId("DID_FILENAME");
    const int xoffset = intAttribute(element, "xoffset");
    const int yoffset = intAttribute(element, "yoffset");
    const int paramOffset = intAttribute(element, "param_offset");
    // A "param" binding replaces the default data id, which is the file name's.
    if (element.Attribute("param"))
        did = didTable.parseParamBinding(element, paramOffset, nullptr);
    const std::string path = pathText;
    std::string lower;
    toLowerCase(path, lower);
    CFrame* owner = parent->getFrame() ? parent->getFrame() : frame;
    const CRect parentSize = parent->getViewSize();

    std::string name;
    // Compared in lower case and with either slash, so the capitalisation does not matter. `path`
    // itself stays as written, and a "*" name is therefore registered with its case kept.
    if (lower == "$castinebank/$castineprogram/gui" || lower == "$castinebank\\$castineprogram\\gui") {
        const int32_t bankId = m_setup ? m_setup->defaultBankId : 0;
        tessiv::Vexa::BankManager::getControlSetName(bankId, name);
        logWarning("LEGACY Product detected:", bankId, " changing ", path, " to ", name);
    } else if (path[0] == '*') {
        name = path;
    } else {
        return buildStaticGUIContainer(parent, element, path, did, xoffset, yoffset, paramOffset);
    }
    CBitmap* image = nullptr;
    if (const char* text = element.Attribute("image"); text && *text)
        image = loadBitmap(text);
    // The last two values are the right and bottom edges, not a width and height. In a parent of
    // 800 by 600, offsets of 100 and 50 give a container of 700 by 550 that ends at the parent's
    // edges.
    const CRect size(xoffset, yoffset, parentSize.getWidth(), parentSize.getHeight());
    auto* container = new GUIContainer(size, owner, did, parent, image);
    // A later container of the same name takes over this entry, while the earlier one stays in its
    // parent's view tree.
    m_guiContainers[name] = container;
    container->setTransparency(true);
    // Empty until a slot's file fills it: seen only with a picture of its own.
    container->setVisible(image != nullptr);
    parent->addView(container);
    return container;
}

// Loads the file, sizes a container from its root element and builds the file's children into it
// before the container joins the parent. Failures before that point return null and leave the
// parent as it was.
XMLGUIEditor::GUIContainer* XMLGUIEditor::buildStaticGUIContainer(CViewContainer* parent, TiXmlElement& element,
                                                                  const std::string& path, DID did, int xoffset,
                                                                  int yoffset, int paramOffset)
{
    std::string resolved = path;
    // Looks for the path as given, then below guiFolder, then below fallbackFolder. The last is
    // taken without a check, so a file found nowhere is reported under its fallback path.
    if (!fileExists(resolved))
        resolved = fileExists(guiFolder + path) ? guiFolder + path : fallbackFolder + path;
    // Logged once entered: a file included thousands of times writes no line each.
    GUIFileGuard::Scope building(guiFileGuard, resolved);
    // `building` lives until the function returns, so it also spans the nested files that
    // createChildren loads further down.
    if (!building.entered())
        return nullptr;
    logInfo("Load static GUIContainer ", resolved);
    TiXmlDocument doc;
    if (!readGUIFile(guiFileGuard, resolved, readDefines(element, "$"), doc)) {
        logError("Load static GUIContainer failed! exists:", fileExists(resolved) ? 1 : 0);
        return nullptr;
    }
    TiXmlElement* root = doc.FirstChildElement("GUI");
    if (!root)
        return nullptr;
    StyleList list;
    collectStyles(*root, list);
    // A root without "w" or "h" keeps 0 here, which leaves the container without extent in that
    // direction.
    int w = 0, h = 0;
    getStyledIntAttribute(*root, list, "w", w);
    getStyledIntAttribute(*root, list, "h", h);
    const CRect parentSize = parent->getViewSize();
    // Sizes turn into edges before the clipping. With an offset of 100, a file 800 wide and a
    // parent 600 wide, the right edge drops from 900 to 600, so 500 remain visible; inside a
    // scroll view it stays at 900.
    double right = xoffset + w, bottom = yoffset + h;
    // A scroll view shows the whole file; any other parent clips it to its own size.
    if (!dynamic_cast<CScrollView*>(parent)) {
        right = std::min(right, parentSize.getWidth());
        bottom = std::min(bottom, parentSize.getHeight());
    }
    CBitmap* image = nullptr;
    if (const std::string* text = getStyledAttribute(*root, list, "image"))
        image = loadBitmap(*text);
    CFrame* owner = parent->getFrame() ? parent->getFrame() : frame;
    auto* container = new GUIContainer(CRect(xoffset, yoffset, right, bottom), owner, did, parent, image);
    container->shownFile = resolved;

    const std::string* colourText = nullptr;
    // Declared outside the branch because colourText points to it until the colour is parsed. The
    // including element's colour wins over the file's own, and with neither the container is
    // transparent.
    std::string own;
    if (const char* text = element.Attribute("backgroundColor")) {
        own = text;
        colourText = &own;
    } else {
        colourText = getStyledAttribute(*root, list, "backgroundColor");
    }
    if (colourText) {
        CColor colour{0, 0, 0, 0};
        parseColor(*colourText, colour);
        container->setBackgroundColor(colour);
    } else {
        container->setTransparency(true);
    }

    // Without a "slot" attribute the file's controls keep the slot of whatever encloses them.
    uint16_t slot = didTable.getDefaultSlot();
    // Read as unsigned and cut to 16 bits: "-1" names the active slot (0xFFFF).
    if (uint32_t value = 0; getStyledUnsignedAttribute(element, {}, "slot", value) == 0)
        slot = uint16_t(value);
    // The default slot and targetOffset are shared by the whole editor, so both are put back once
    // the children are built; otherwise the elements after this one would bind to the wrong slot
    // or parameter. Offsets add up: 20 inside a container with 100 gives 120. The x and y offsets
    // already sit in the container's rectangle, so originX and originY stay untouched, unlike in
    // createGUIMacro.
    const uint16_t previousSlot = didTable.getDefaultSlot();
    targetOffset += paramOffset;
    didTable.setDefaultSlot(slot);
    createChildren(root, container);
    didTable.setDefaultSlot(previousSlot);
    targetOffset -= paramOffset;

    // Recorded when the direct parent is itself a GUIContainer; with another view in between, no
    // list receives it.
    if (auto* enclosing = dynamic_cast<GUIContainer*>(parent))
        enclosing->childContainers.push_back(container);
    parent->addView(container);
    return container;
}

// Builds the file's views straight into `parent`, with no container around them. Position and
// parameter offsets therefore have to travel in the shared build context while the children are
// created. The file is searched for in the same order as for a static container.
void XMLGUIEditor::createGUIMacro(CViewContainer* parent, TiXmlElement& element)
{
    const char* pathText = element.Attribute("path");
    if (!pathText || !*pathText) {
        logError("invalid path for gui container!");
        return;
    }
    const int xoffset = intAttribute(element, "xoffset");
    const int yoffset = intAttribute(element, "yoffset");
    const int paramOffset = intAttribute(element, "param_offset");
    // The names keep their "$" as written: one written without it never matches.
    const SFZDefines defines = readDefines(element, "");
    const std::string path = pathText;
    std::string resolved = path;
    if (!fileExists(resolved))
        resolved = fileExists(guiFolder + path) ? guiFolder + path : fallbackFolder + path;
    // Logged once entered: a file included thousands of times writes no line each.
    GUIFileGuard::Scope building(guiFileGuard, resolved);
    if (!building.entered())
        return;
    logInfo("Load GUIMacro ", resolved);
    TiXmlDocument doc;
    if (!readGUIFile(guiFileGuard, resolved, defines, doc)) {
        logError("Load GUIMacro failed: ", resolved);
        return;
    }
    TiXmlElement* root = doc.FirstChildElement("GUI");
    if (!root)
        return;
    // There is no container to carry a background, so the colour becomes a filled shape in the
    // parent. The attribute is read from the root directly, without the file's styles.
    if (const char* text = root->Attribute("backgroundColor")) {
        CRect area = readRect(*root, {});
        // originX and originY are raised further down, so the macro's own offset has to be added
        // by hand here.
        area.offset(xoffset, yoffset);
        auto* shape = new CDrawShape(area);
        shape->setShapeType(1);
        CColor colour{0, 0, 0, 0};
        parseColor(text, colour);
        shape->setFillColor(colour);
        shape->setDrawStyle(1);
        parent->addDrawShape(shape);
    }
    // Added to the running values rather than assigned, so nested macros accumulate: an offset of
    // 5 inside one of 10 builds at 15. The subtractions after createChildren must mirror these
    // lines, or the elements that follow would be shifted.
    originX += xoffset;
    originY += yoffset;
    targetOffset += paramOffset;
    createChildren(root, parent);
    targetOffset -= paramOffset;
    originY -= yoffset;
    originX -= xoffset;
}

// An element binds in one of two ways. "dataTarget" ties the manager to a data block and ends the
// call, so "param" is not looked at; otherwise "param" together with "configSetName" registers a
// set name under the parameter's index.
void XMLGUIEditor::bindViewContainerManager(const TiXmlElement& element)
{
    if (const char* target = element.Attribute("dataTarget")) {
        // The manager follows the modulation links block of that key.
        viewContainerManager.setDataTarget(target);
        viewContainerManager.setDataTargetBinding(parseTarget(element));
        // The manager is registered by address as a client for the same target it was just bound
        // to, so it has to outlive that registration.
        addCustomDataClient(parseTarget(element), nullptr, target, &viewContainerManager);
        return;
    }
    if (!element.Attribute("param"))
        return;
    // targetOffset takes part in the binding, so an element inside a file included with a
    // "param_offset" of 100 refers to parameters moved by 100.
    const DID did = didTable.parseParamBinding(element, targetOffset, nullptr);
    if (const char* name = element.Attribute("configSetName"))
        viewContainerManager.addConfigSetName(didIndex(did), name);
}

// Unknown names and elements lacking a name or value are ignored. Repeated properties combine
// differently: the order list grows, the pair maps keep their first entries, and the layers
// contents take the last value.
void XMLGUIEditor::applyProperty(const TiXmlElement& element)
{
    const char* nameText = element.Attribute("name");
    const char* valueText = element.Attribute("value");
    if (!nameText || !valueText)
        return;
    const std::string name = nameText, value = valueText;
    ModulationProperties& p = m_modulationProperties;
    if (name == "modulationDestinationsAlphaOrder") {
        // Exactly "1" turns the option on; any other text, "true" included, turns it off.
        p.alphaOrder = value == "1";
    } else if (name == "modulationDestinationsPrefixCategories") {
        p.prefixCategories = value == "1";
    } else if (name == "modulationDestinationsPrefixOrder") {
        std::vector<std::string> parts;
        splitString(value, ";", parts);
        // Appends to what is there: "A;B" followed by "C" gives A, B, C.
        p.prefixOrder.insert(p.prefixOrder.end(), parts.begin(), parts.end());
    } else if (name == "modulationDestinationsPrefixTitles") {
        readPairs(value, p.prefixTitles);
    } else if (name == "modulationDestinationsPrefixDisplayNames") {
        readPairs(value, p.prefixDisplayNames);
    } else if (name == "modulationDestinationsDisplayNameReplaces") {
        readPairs(value, p.displayNameReplaces);
    } else if (name == "modulationDestinationsLabelReplaces") {
        readPairs(value, p.labelReplaces);
    } else if (name == "modulationSourcesDisplayNames") {
        readPairs(value, p.sourceNames);
    } else if (name == "modulationDestinationsActing") {
        p.acting.read(value);
    } else if (name == "modulationLayersContents") {
        p.layersContents = value;
    } else if (name == "modulationLinksDataSources") {
        // Acts on "1" alone; another value does not undo an earlier "1". The context menu option
        // below works the same way.
        if (value == "1")
            createModulationLists();
    } else if (name == "modulationLinksContextMenu") {
        if (value == "1")
            m_modulationContextMenu = true;
    }
}
