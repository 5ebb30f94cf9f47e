// "KV01BrowserContainer": a file or preset browser (gui/kv01) with its "KV01Browser"
// view, the role controls around it and its tag lists, and the data source its
// "sourceType" names. Children are placed relative to the container (no build origin).
// The editor owns the folder listers its browsers use and deletes them once the views
// are gone; one preset source, shared by every preset browser of the editor, lives
// until the editor closes.
#include "XMLGUIEditor.h"

#include "BrowserDataSourceFileLister.h"
#include "BuilderReading.h"
#include "CControl.h"
#include "DatabaseManager.h"
#include "DragDropSettings.h"
#include "KV01BrowserContainer.h"
#include "KV01TagSelectionViewContainer.h"
#include "KV03BrowserDataSourceFileLister.h"
#include "PresetBrowserDataSource.h"
#include "Setup.h"

#include <TVK/Strings.h>

#include <cstdlib>
#include <ostream>
#include <set>

#include <tinyxml.h>

namespace {


// None stands for a missing as well as an unknown "sourceType"; such a container is built but gets
// no data source.
enum class SourceKind { None, FileLister, MultiRootLister, Presets };

// Ids given to the sources when they are made. Each lister of a kind gets the same one, so they
// tell kinds apart and not individual browsers.
constexpr uint64_t kFileListerId = 123;
constexpr uint64_t kMultiRootListerId = 234;
constexpr uint64_t kPresetSourceId = 232;

SourceKind sourceKindOf(const char* type)
{
    // A null type is read as an empty text and ends at None. The comparison is exact, including
    // upper and lower case.
    const std::string t = type ? type : "";
    if (t == "fileLister")
        return SourceKind::FileLister;
    if (t == "fileLister03")
        return SourceKind::MultiRootLister;
    if (t == "presets")
        return SourceKind::Presets;
    return SourceKind::None;
}

std::vector<std::string> split(const std::string& text, const char* separator)
{
    std::vector<std::string> parts;
    splitString(text, separator, parts);
    return parts;
}

// One kind;level;domain;key group of "sourceTypePrefs": kind 1 a folder, 2 a pattern.
struct PrefsGroup {
    int32_t kind = 0;
    int32_t level = 0;
    int32_t domain = 0;
    std::string key;
};

// The usable groups of a ';'-separated text; a part count that is no multiple of four
// gives none. Numbers that do not parse count as 0.
std::vector<PrefsGroup> readPrefsGroups(const std::string& text)
{
    std::vector<PrefsGroup> groups;
    const std::vector<std::string> parts = split(text, ";");
    // "1;0;1;samples" is one folder group with level 0, domain 1 and key "samples"; a fifth part
    // would void the whole text, since the groups could no longer be told apart.
    if (parts.size() % 4 != 0)
        return groups;
    for (size_t i = 0; i < parts.size(); i += 4) {
        PrefsGroup g;
        g.kind = int32_t(std::strtol(parts[i].c_str(), nullptr, 10));
        g.level = int32_t(std::strtol(parts[i + 1].c_str(), nullptr, 10));
        g.domain = int32_t(std::strtol(parts[i + 2].c_str(), nullptr, 10));
        g.key = parts[i + 3];
        // A kind that does not parse became 0 and drops its group, whereas a level or domain that
        // does not parse became 0 and is accepted. One bad group does not affect the others.
        if ((g.kind == 1 || g.kind == 2) && (g.level == 0 || g.level == 1) && (g.domain == 0 || g.domain == 1) &&
            !g.key.empty())
            groups.push_back(std::move(g));
    }
    return groups;
}

// A control's "prefs": exactly level;domain;key, both flags 0 or 1 (base 10, whole
// text), the key not empty.
bool readControlPrefs(const char* text, int32_t& level, int32_t& domain, std::string& key)
{
    if (!text)
        return false;
    const std::vector<std::string> parts = split(text, ";");
    if (parts.size() != 3 || parts[2].empty())
        return false;
    auto flag = [](const std::string& part, int32_t& out) {
        // strtol on an empty text yields 0 with the end pointer at the terminator, which the test
        // below would take for a valid 0.
        if (part.empty())
            return false;
        char* end = nullptr;
        const long v = std::strtol(part.c_str(), &end, 10);
        if (*end != '\0' || (v != 0 && v != 1))
            return false;
        out = int32_t(v);
        return true;
    };
    // The level may already be written when the domain fails, so callers may use the outputs only
    // when the result is true.
    if (!flag(parts[0], level) || !flag(parts[1], domain))
        return false;
    key = parts[2];
    return true;
}

// Spaces, '|' and '%' escaped, so a tree line stays one word per field.
std::string escaped(const std::string& text)
{
    // '%' is escaped as well, so that the text can be decoded without doubt: "a b|c" gives
    // "a%20b%7Cc" and "50%" gives "50%25".
    std::string out;
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else if (c == '|')
            out += "%7C";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

} // namespace

// Root text, rows (state, depth and name each) and selection of a browser view; the
// laid-out tags (text and cell relative to the view) and the selection of a tag list.
void describeBrowserView(CView* view, std::ostream& out)
{
    using TagView = KV01TagSelectionViewContainer::KV01TagSelection::KV01TagSelectionInnerView;
    // The view's type decides what is written: a tag list container, its inner tag view or a
    // browser. Any other view, and null, adds nothing to the stream.
    if (auto* list = dynamic_cast<KV01TagSelectionViewContainer*>(view)) {
        out << " tagType=" << list->getSettings().tagType;
        return;
    }
    if (auto* tags = dynamic_cast<TagView*>(view)) {
        out << " tags=";
        const char* separator = "";
        for (const TagCell& cell : tags->getCells()) {
            out << separator << cell.tag << ":" << escaped(tags->tagText(cell.tag)) << "@" << cell.left << ","
                << cell.top << "," << cell.right << "," << cell.bottom;
            separator = "|";
        }
        out << " selected=";
        for (int64_t tag : tags->getSelectedTags())
            out << tag << ";";
        return;
    }
    auto* browser = dynamic_cast<KV01BrowserContainer::KV01Browser*>(view);
    if (!browser)
        return;
    const std::vector<BrowserRow>& rows = browser->getRows();
    // Row 0 is the root. Its name goes to "root" and the list starts at row 1, yet the count
    // includes it: a root with two entries gives rows=3. Without rows the root is written as "-".
    out << " rows=" << rows.size() << " root=" << (rows.empty() ? "-" : escaped(rows.front().name)) << " list=";
    for (size_t i = 1; i < rows.size(); ++i)
        out << (i > 1 ? "|" : "") << int(rows[i].state) << "," << int(rows[i].depth) << "," << escaped(rows[i].name);
    out << " selection=";
    for (uint64_t row : browser->getSelection())
        out << row << ";";
    out << " filter=" << (browser->hasNameFilter() ? 1 : 0) << " expandAll=" << (browser->isExpandAll() ? 1 : 0);
}

// Overwrites only what the element or its styles provide, so the defaults that the caller's
// settings start with remain for most absent attributes. Colours and the entries font may come
// from a style; plain texts, numbers and flags must stand on the element.
void XMLGUIEditor::readBrowserSettings(const TiXmlElement& element, KV01BrowserSettings& s)
{
    StyleList list;
    collectStyles(element, list);
    s.size = readRect(element, StyleList{});
    auto colour = [&](const char* name, CColor& out) { readColorAttribute(element, list, name, out); };
    auto text = [&](const char* name) -> const char* { return element.Attribute(name); };
    // Numbers come from the element itself, not its styles.
    auto integer = [&](const char* name, int32_t& out) { getStyledIntAttribute(element, StyleList{}, name, out); };
    auto number = [&](const char* name, double& out) { getStyledDoubleAttribute(element, StyleList{}, name, out); };
    auto flag = [&](const char* name, bool& out) {
        int v = 0;
        // An absent flag keeps its default, but one that is present and not 1 gives false, even
        // when it is no number at all.
        if (text(name))
            out = element.QueryIntAttribute(name, &v) == TIXML_SUCCESS && v == 1;
    };

    colour("backgroundColor", s.backgroundColor);
    integer("scrollbarSize", s.scrollbarSize);
    colour("scrollbarColor", s.scrollbarColor);
    colour("scrollbarBackgroundColor", s.scrollbarBackgroundColor);
    colour("scrollbarFrameColor", s.scrollbarFrameColor);
    // No entries font given: the view draws with the toolkit's default.
    if (getStyledAttribute(element, list, "entries_font") || getStyledAttribute(element, list, "entries_font_size"))
        s.entriesFont = getStyledFont(element, list, "entries_");
    colour("entries_fontColor", s.entriesFontColor);
    number("entries_indent", s.entriesIndent);
    number("entries_height", s.entriesHeight);
    number("entries_heightSpacing", s.entriesHeightSpacing);
    colour("selected_backgroundColor", s.selectedBackgroundColor);
    colour("selected_fontColor", s.selectedFontColor);
    if (const char* name = text("image_opened"); name && *name)
        s.imageOpened = loadBitmap(name);
    if (const char* name = text("image_closed"); name && *name)
        s.imageClosed = loadBitmap(name);
    flag("doubleClickSelection", s.doubleClickSelection);
    if (const char* v = text("rootName"))
        s.rootName = v;
    flag("hovering", s.hovering);
    colour("hovered_backgroundColor", s.hoveredBackgroundColor);
    colour("hovered_fontColor", s.hoveredFontColor);
    if (const char* v = text("target"))
        s.target = v;

    // The drag and drop attributes are read by a reader shared with other elements, through its
    // own settings type. Three values are seeded from the browser's settings so that their
    // defaults survive the round trip; the others come back with the defaults of DragDropSettings
    // when their attributes are absent.
    DragDropSettings drag;
    drag.dragFontColor = s.dragFontColor;
    drag.itemsLimit = s.multipleItemsLimit;
    drag.operations = s.dndOperations;
    readDragDropAttributes(element, drag);
    s.dragEnabled = drag.dragEnabled;
    s.dropEnabled = drag.dropEnabled;
    s.allowMultipleItemsDrag = drag.multipleDrag;
    s.dragType = drag.dragType;
    s.dropTypes = drag.dropTypes;
    s.dragFont = drag.dragFont;
    s.dragFontColor = drag.dragFontColor;
    s.multipleItemsLimit = drag.itemsLimit;
    s.dndOperations = drag.operations;

    flag("allowMultipleItemsSelection", s.allowMultipleItemsSelection);
    // This list is separated by '|', unlike the ';' lists elsewhere.
    if (const char* v = text("autoExpandSingleLevelRoots"))
        s.autoExpandSingleLevelRoots = split(v, "|");
}

// Returns null for presets and for an unknown type. The source attributes are read from the
// element passed in, which is the container's and not that of the browser view.
std::unique_ptr<BrowserDataSource> XMLGUIEditor::makeBrowserLister(const TiXmlElement& element, bool fillAtOnce)
{
    const SourceKind kind = sourceKindOf(element.Attribute("sourceType"));
    const char* prefs = element.Attribute("sourceTypePrefs");
    const char* extra = element.Attribute("sourceTypeExtra");
    std::unique_ptr<BrowserDataSource> lister;
    if (kind == SourceKind::FileLister) {
        std::string root, pattern = "*";
        std::vector<std::string> filters;
        // Kind 1 fills the root folder and kind 2 the pattern. Until a preference changes them,
        // the root is empty and the pattern is "*".
        if (prefs)
            for (const PrefsGroup& g : readPrefsGroups(prefs))
                getStringPref(g.level, g.domain, g.key, g.kind == 1 ? root : pattern);
        if (extra) {
            filters = split(extra, ";");
            // Extension filters replace the pattern, even one just read from the preferences, so
            // this step has to follow the loop above.
            if (!filters.empty())
                pattern.clear();
        }
        lister = std::make_unique<BrowserDataSourceFileLister>(kFileListerId, root, pattern, filters, fillAtOnce);
    } else if (kind == SourceKind::MultiRootLister) {
        // '|' separates the roots, and ';' the parts within one root: prefs "1;0;0;a|1;0;0;b" with
        // extra "wav|aif" describe two roots, the first with filter "wav", the second with "aif".
        const std::vector<std::string> prefGroups = split(prefs ? prefs : "", "|");
        const std::vector<std::string> extraGroups = split(extra ? extra : "", "|");
        const char* names = element.Attribute("rootNames");
        const std::vector<std::string> rootNames = split(names ? names : "", "|");
        std::vector<FileListerRoot> roots;
        // Preferences and filters are paired by position, so their counts must match. If they do
        // not, the lister is still made, but without roots.
        if (prefGroups.size() == extraGroups.size())
            for (size_t i = 0; i < prefGroups.size(); ++i) {
                FileListerRoot root;
                // Ids count from 1 in the order of the groups. A root without a name of its own is
                // labelled with the same number, so an unnamed second root is "FOLDER 2".
                root.id = uint32_t(i + 1);
                root.name = i < rootNames.size() && !rootNames[i].empty() ? rootNames[i] : "FOLDER " + std::to_string(i + 1);
                root.extensionFilters = split(extraGroups[i], ";");
                std::string pattern = "*";
                bool patterned = false;
                for (const PrefsGroup& g : readPrefsGroups(prefGroups[i])) {
                    if (g.kind == 1) {
                        getStringPref(g.level, g.domain, g.key, root.path);
                    } else {
                        getStringPref(g.level, g.domain, g.key, pattern);
                        patterned = true;
                    }
                }
                // Here a pattern group replaces the extension filters, the reverse of the
                // single-root lister, where the filters win.
                if (patterned)
                    root.extensionFilters = {pattern};
                roots.push_back(std::move(root));
            }
        lister = std::make_unique<KV03BrowserDataSourceFileLister>(kMultiRootListerId, "", roots, fillAtOnce);
    }
    // The editor becomes the lister's source of preferences, so the lister must not outlive it.
    if (lister)
        lister->setPrefsSource(this);
    return lister;
}

// Makes the source on the first request and returns the same pointer afterwards. Without a
// database manager the result is null and nothing is remembered, so a later call tries again.
tessiv::Vexa::PresetBrowserDataSource* XMLGUIEditor::sharedPresetSource()
{
    if (m_presetSource)
        return m_presetSource;
    std::set<int32_t> named;
    if (m_setup)
        m_setup->getPresetDatabaseProducts(named);
    std::vector<int32_t> products;
    // With no products named, the editor's own product is used. A lone -1 leaves the list empty,
    // and any other set is passed on whole.
    if (named.empty())
        products.push_back(productIdOf());
    else if (!(named.size() == 1 && *named.begin() == -1))
        products.assign(named.begin(), named.end());
    if (auto* manager = tessiv::Vexa::DatabaseManager::instance())
        m_presetSource = manager->createPresetBrowserDataSource(kPresetSourceId, products);
    return m_presetSource;
}

// Call it once the browser views are gone, as their containers were given plain pointers to these
// sources. The listers go on each call; the shared preset source goes only when presets is true
// and otherwise serves the next build.
void XMLGUIEditor::releaseBrowserSources(bool presets)
{
    m_browserSources.clear();
    if (!presets || !m_presetSource)
        return;
    // A manager that is already gone took its sources with it.
    if (auto* manager = tessiv::Vexa::DatabaseManager::existing())
        manager->destroyPresetBrowserDataSource(m_presetSource);
    // With the pointer cleared, the next call of sharedPresetSource makes a new source instead of
    // returning the destroyed one.
    m_presetSource = nullptr;
}

KV01BrowserContainer* XMLGUIEditor::createBrowserContainer(CViewContainer* parent, TiXmlNode* node)
{
    TiXmlElement* element = node ? node->ToElement() : nullptr;
    if (!element || !parent)
        return nullptr;
    KV01BrowserContainerSettings settings;
    settings.frame = parent->getFrame() ? parent->getFrame() : frame;
    settings.size = readRect(*element, StyleList{});
    StyleList list;
    collectStyles(*element, list);
    readColorAttribute(*element, list, "backgroundColor", settings.backgroundColor);
    if (const char* v = element->Attribute("browserName"))
        settings.browserName = v;
    const SourceKind kind = sourceKindOf(element->Attribute("sourceType"));
    const char* subType = element->Attribute("sourceSubType");
    // Kept for the listers' sake: they always list on the worker when a browser asks.
    const bool fillAtOnce = !subType || std::string(subType) != "1";

    absoluteCoordinates = true;
    auto* container = new KV01BrowserContainer(settings, this);
    // Only listeners registered so far can be found, so the element that names the drop listener
    // has to be built before this container. The first match is taken; without one, the container
    // gets no drop listener from here.
    if (const char* name = element->Attribute("dropListener"))
        for (CDropListener* listener : m_namedDropListeners)
            if (listener && listener->getDropListenerName() == std::string(name)) {
                container->setDropListener(listener);
                break;
            }
    parent->addView(container);

    // A plain pointer to the lister made last; m_browserSources owns it. If several browser views
    // each make one, this last one is handed to the container.
    BrowserDataSource* lister = nullptr;
    auto bind = [&](TiXmlElement& child, CView* view) {
        // A null view, from a builder that made nothing, fails this cast as well, so the calls
        // below need no check of their own.
        auto* control = dynamic_cast<CControl*>(view);
        if (!control)
            return;
        if (const char* role = child.Attribute("role"))
            container->bindRoleControl(role, control);
        int32_t level = 0, domain = 0;
        std::string key;
        // Role and preference are independent: a control can have one, both or neither. A
        // malformed "prefs" text is ignored as a whole.
        if (readControlPrefs(child.Attribute("prefs"), level, domain, key))
            container->bindPrefsControl(control, level, domain, key);
    };
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        if (name == "KV01Browser") {
            KV01BrowserSettings browser;
            readBrowserSettings(*child, browser);
            // Only a browser view with a "target" attribute causes a lister to be made; presets
            // take the shared source further down instead.
            if (child->Attribute("target") && (kind == SourceKind::FileLister || kind == SourceKind::MultiRootLister)) {
                if (std::unique_ptr<BrowserDataSource> made = makeBrowserLister(*element, fillAtOnce)) {
                    lister = made.get();
                    m_browserSources.push_back(std::move(made));
                }
            }
            container->createBrowser(browser);
        } else if (name == "TextBox") {
            bind(*child, createTextBox(container, *child));
        } else if (name == "KV01ExpandingViews") {
            createExpandingViews(container, *child);
        } else if (name == "KV01OnOffButton") {
            bind(*child, createKV01OnOffButton(container, *child));
        } else if (name == "KV01TagSelectionViewContainer") {
            // The builder's result is cast, so only a real tag list is handed to the container as
            // one.
            if (auto* tags = dynamic_cast<KV01TagSelectionViewContainer*>(createKV01TagSelection(container, *child)))
                container->addTagSelectionView(tags);
        } else if (name == "KV01TextButton") {
            bind(*child, createKV01TextButton(container, *child));
        } else if (name == "StaticText") {
            bind(*child, createStaticText(container, *child));
        }
    }
    // Not back to the earlier value: siblings built after the container get the origin again.
    absoluteCoordinates = false;

    BrowserDataSource* source = nullptr;
    BrowserDataTagSource* tags = nullptr;
    if (kind == SourceKind::Presets) {
        // One object serves as both the data and the tag source here. The folder listers provide
        // no tags, so with them the tag source stays null.
        if (tessiv::Vexa::PresetBrowserDataSource* presets = sharedPresetSource()) {
            source = presets;
            tags = presets;
        }
    } else {
        source = lister;
    }
    // Without a source the container is still returned and stays in the parent, but the editor is
    // not registered as its selection handler.
    if (!source)
        return container;
    // Comes after the loop, so the browser view, the role controls and the tag lists are in place
    // when the source arrives.
    container->setDataSource(source, tags);
    container->addSelectionHandler(this);
    return container;
}
