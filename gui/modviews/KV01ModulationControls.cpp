// The assign menus of modulation destinations and sources. Both are faceless option
// menus made on the fly as children of the carrier's container; the carrier is their
// loose-focus receiver and hands the choice back through applyMenuChoice. Each menu
// and sub-menu maps its entry indices to list codes in its own translator.
#include "KV01ModulationSourceControl.h"
#include "KV01ModulationTargetControl.h"

#include "COptionMenu2.h"
#include "CFrame.h"
#include "CViewContainer.h"
#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceFilter.h"
#include "KV01ModulationLinksDataSourceLists.h"
#include "ModulationLinksHandle.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kMenuStyle = 512;
constexpr std::uint32_t kNoneDestination = 1;

COptionMenu2* newMenu(const CRect& rect) { return new COptionMenu2(rect, nullptr, 0, nullptr, nullptr, kMenuStyle); }

// The menu at the point: the mixin keeps one reference, the container takes the
// creator's.
COptionMenu2* attachMenu(CControl* owner, const CPoint& where, CViewContainer* container)
{
    auto* menu = newMenu(CRect(where.x, where.y, where.x + 100, where.y + 20));
    menu->addReference();
    menu->setPopupOnly(true);
    menu->setLooseFocusReceiver(owner);
    container->addView(menu);
    return menu;
}

void popUp(COptionMenu2* menu, CFrame* frame)
{
    if (frame)
        frame->setFocusView(menu);
    menu->takeFocus();
}

// Before the next menu: one left behind by a dismissed popup leaves its container.
void dropMenu(COptionMenu2*& menu)
{
    COptionMenu2* old = std::exchange(menu, nullptr);
    if (!old)
        return;
    old->setLooseFocusReceiver(nullptr);
    if (auto* parent = dynamic_cast<CViewContainer*>(old->getParentView()))
        parent->removeView(old, true, false);
    old->dropReference();
}

// The destructor's release: the container may be tearing its children down, so the
// menu stays where it is.
void forgetMenu(COptionMenu2*& menu)
{
    COptionMenu2* old = std::exchange(menu, nullptr);
    if (!old)
        return;
    old->setLooseFocusReceiver(nullptr);
    old->dropReference();
}

// After the carrier applied what the menu reports. A press on the popup takes the
// focus from the menu before the release chooses: that first report has no choice and
// takes the menu out of its container, and the receiver stays for the release's. A
// spent choice leaves the menu without receiver, so that no later focus change
// applies it again.
void closeMenu(COptionMenu2* menu, bool& closing)
{
    std::int32_t index = -1;
    if (menu->getLastResult(index))
        menu->setLooseFocusReceiver(nullptr);
    auto* parent = dynamic_cast<CViewContainer*>(menu->getParentView());
    if (!parent)
        return;
    // Clearing the focus tells the receiver again.
    closing = true;
    if (CFrame* frame = menu->getFrame(); frame && frame->getFocusView() == menu)
        frame->setFocusView(nullptr);
    closing = false;
    parent->removeView(menu, true, false);
}

// The code of the entry chosen last. False when nothing was chosen, or the release
// fell on a separator, a title or a disabled entry: the drawn popups report those
// too, and the nearest mapped code would stand in for them.
bool chosenCode(COptionMenu2* menu, std::uint32_t& code)
{
    std::int32_t index = -1;
    COptionMenu* holder = menu->getLastResult(index);
    auto* translator = dynamic_cast<COptionTranslator*>(holder);
    if (!translator || index < 0 || index >= holder->getNbEntries())
        return false;
    const CMenuItem* item = holder->getEntry(index);
    if (!item || item->isSeparator() || item->isTitle() || !item->isEnabled())
        return false;
    code = translator->codeForIndex(index);
    return true;
}

std::string labelOf(const KV01ModulationLinksDataSource& list, const ModulationListEntry& entry)
{
    std::string label;
    return list.getLabel(entry.code, label) ? label : entry.name;
}

bool contains(const std::vector<std::uint32_t>& codes, std::uint32_t code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The "Remove" sub-menu: one entry per link, a separator, "Remove All"; then a
// separator in the main menu.
void addRemoveMenu(COptionMenu2* menu, const std::vector<std::pair<std::string, std::uint32_t>>& links)
{
    auto* remove = newMenu(menu->getViewSize());
    std::int32_t index = 0;
    for (const auto& [text, code] : links) {
        remove->addEntry(text);
        remove->addIndexMapping(index++, code);
    }
    remove->addSeparator();
    remove->addEntry(std::string("Remove All"));
    remove->addIndexMapping(index + 1, KV01ModulationTargetControl::kRemoveAllCode);
    menu->addSubMenuEntry(remove, "Remove");
    remove->dropReference();
    menu->addSeparator();
}

// The list's top level after the "Remove" part: titles between separators, categories
// through fillCategory, plain entries (but "None") mapped to their own index.
template <typename FillCategory>
void addTopLevel(COptionMenu2* menu, const KV01ModulationLinksDataSource& list,
                 const std::vector<ModulationListEntry>& entries, FillCategory fillCategory)
{
    std::int32_t index = menu->getNbEntries();
    for (const ModulationListEntry& entry : entries) {
        if (entry.isTitle) {
            menu->addSeparator();
            menu->addEntry(entry.name, -1, CMenuItem::kTitle);
            menu->addSeparator();
            index += 3;
        } else if (list.hasChildren(entry.code)) {
            fillCategory(entry);
            index = menu->getNbEntries();
        } else if (const std::string label = labelOf(list, entry); label != "None") {
            menu->addEntry(label, -1, entry.enabled ? 0 : CMenuItem::kDisabled);
            menu->addIndexMapping(index++, entry.code);
        }
    }
}

} // namespace

// ---- KV01ModulationTargetControl ----

KV01ModulationTargetControl::~KV01ModulationTargetControl() { forgetMenu(assignMenu); }

void KV01ModulationTargetControl::setDestinationsDataSource(KV01ModulationLinksDataSourceDestinations* list)
{
    destinationsDataSource = list;
}

void KV01ModulationTargetControl::setSourcesDataSource(KV01ModulationLinksDataSourceSources* list)
{
    sourcesDataSource = list;
}

void KV01ModulationTargetControl::setLinksHandle(ModulationLinksHandle* handle) { linksHandle = handle; }

void KV01ModulationTargetControl::releaseMenu() { dropMenu(assignMenu); }

void KV01ModulationTargetControl::openMenu(CControl* control, const CPoint& where, std::int64_t tag,
                                           CViewContainer* container, CFrame* frame)
{
    if (!destinationsDataSource || !sourcesDataSource || !linksHandle)
        return;
    releaseMenu();
    linkedSources.clear();
    std::int32_t destination = 0;
    if (!destinationsDataSource->getCodeForParameter(static_cast<std::uint16_t>(tag >> 16), destination))
        return;
    std::uint16_t flags = 0;
    if (!destinationsDataSource->getModFlags(static_cast<std::uint32_t>(destination), flags) || !container ||
        !control)
        return;

    assignMenu = attachMenu(control, where, container);
    const std::uint16_t excluded =
        excludedSourceFlags(linksHandle->getSourceFilterFlag(), linksHandle->getSourceFilterFlag2());
    const KV01ModulationLinksDataSourceSourcesModFlagsExFilter filter(flags, excluded);
    KV01ModulationLinksDataSourceSources& sources = *sourcesDataSource;
    sources.setMode(true);
    std::vector<ModulationListEntry> top;
    sources.getChildren(0, top, &filter);

    linksHandle->getSourcesOf(static_cast<std::uint32_t>(destination), linkedSources);
    if (!linkedSources.empty()) {
        std::vector<std::pair<std::string, std::uint32_t>> links;
        for (const std::uint32_t source : linkedSources) {
            std::string label;
            sources.getLabel(source, label);
            links.emplace_back(label, source);
        }
        addRemoveMenu(assignMenu, links);
    }
    addTopLevel(assignMenu, sources, top, [&](const ModulationListEntry& category) {
        fillMenu(category, sources, filter, assignMenu, category.enabled);
    });
    sources.setMode(true);
    popUp(assignMenu, frame);
}

void KV01ModulationTargetControl::fillMenu(const ModulationListEntry& category,
                                           const KV01ModulationLinksDataSourceSources& list,
                                           const KV01ModulationLinksDataSourceFilter& filter, COptionMenu* parent,
                                           bool expand)
{
    const std::string title = labelOf(list, category);
    if (!expand) {
        parent->addEntry(title, -1, CMenuItem::kDisabled);
        return;
    }
    std::vector<ModulationListEntry> children;
    list.getChildren(category.code, children, &filter);
    auto* menu = newMenu(parent->getViewSize());
    std::int32_t index = 0;
    for (const ModulationListEntry& child : children) {
        if (list.hasChildren(child.code)) {
            fillMenu(child, list, filter, menu, true);
            index = menu->getNbEntries();
            continue;
        }
        std::string text = labelOf(list, child);
        if (contains(linkedSources, child.code))
            text += " [SOURCE]";
        menu->addEntry(text, -1, child.enabled ? 0 : CMenuItem::kDisabled);
        menu->addIndexMapping(index++, child.code);
    }
    parent->addSubMenuEntry(menu, title);
    menu->dropReference();
}

void KV01ModulationTargetControl::applyMenuChoice(std::int64_t tag)
{
    COptionMenu2* menu = assignMenu;
    if (!menu || closing)
        return;
    std::uint32_t code = 0;
    std::int32_t destination = 0;
    // A parameter that stopped being a destination while the menu was open gets no
    // link to nothing.
    if (destinationsDataSource && sourcesDataSource && linksHandle && chosenCode(menu, code) &&
        destinationsDataSource->getCodeForParameter(static_cast<std::uint16_t>(tag >> 16), destination)) {
        const auto target = static_cast<std::uint32_t>(destination);
        std::vector<std::uint32_t> linked;
        linksHandle->getSourcesOf(target, linked);
        if (code == kRemoveAllCode) {
            for (const std::uint32_t source : linked)
                linksHandle->removeLink(source, target);
        } else if (contains(linked, code)) {
            linksHandle->removeLink(code, target);
        } else {
            linksHandle->addLink(code, target);
        }
    }
    closeMenu(menu, closing);
}

// ---- KV01ModulationSourceControl ----

KV01ModulationSourceControl::~KV01ModulationSourceControl() { forgetMenu(assignMenu); }

void KV01ModulationSourceControl::setDestinationsDataSource(KV01ModulationLinksDataSourceDestinations* list)
{
    destinationsDataSource = list;
}

void KV01ModulationSourceControl::setSourcesDataSource(KV01ModulationLinksDataSourceSources* list)
{
    sourcesDataSource = list;
}

void KV01ModulationSourceControl::setLinksHandle(ModulationLinksHandle* handle) { linksHandle = handle; }

void KV01ModulationSourceControl::setSourceName(const std::string& name) { sourceName = name; }

void KV01ModulationSourceControl::releaseMenu() { dropMenu(assignMenu); }

void KV01ModulationSourceControl::openMenu(CControl* control, const CPoint& where, CViewContainer* container,
                                           CFrame* frame)
{
    if (!destinationsDataSource || !sourcesDataSource || !linksHandle)
        return;
    releaseMenu();
    sourceCode = 0;
    sourceModFlags = 0;
    sourcesDataSource->codeForName(sourceName, sourceCode);
    sourcesDataSource->getModFlags(sourceCode, sourceModFlags);
    if (sourceCode == 0 || !container || !control)
        return;

    assignMenu = attachMenu(control, where, container);
    const KV01ModulationLinksDataSourceDestinationsModFlagsFilter filter(sourceModFlags);
    KV01ModulationLinksDataSourceDestinations& destinations = *destinationsDataSource;
    std::vector<std::uint32_t> linked;
    linksHandle->getDestinationsOf(sourceCode, linked);
    if (!linked.empty()) {
        std::vector<std::pair<std::string, std::uint32_t>> links;
        for (const std::uint32_t destination : linked) {
            std::string name;
            if (!destinations.getDisplayName(destination, name))
                destinations.getLabel(destination, name);
            links.emplace_back(name, destination);
        }
        addRemoveMenu(assignMenu, links);
    }
    std::vector<ModulationListEntry> top;
    destinations.getChildren(0, top, &filter);
    addTopLevel(assignMenu, destinations, top,
                [&](const ModulationListEntry& category) { fillMenu(category, destinations, filter, assignMenu); });
    popUp(assignMenu, frame);
}

std::string KV01ModulationSourceControl::markedLabel(std::uint32_t destination, const std::string& label) const
{
    std::vector<std::uint32_t> linked;
    linksHandle->getSourcesOf(destination, linked);
    std::string text = label;
    bool first = true;
    // After a leading "HERE" the next other source shows its whole name, the rest
    // only what follows the first space ("CC 7" → "7").
    bool wholeName = false;
    for (const std::uint32_t source : linked) {
        std::uint16_t flags = 0;
        sourcesDataSource->getModFlags(source, flags);
        if ((flags & sourceModFlags) == 0)
            continue;
        std::string name;
        sourcesDataSource->getNodeName(source, name);
        if (first) {
            first = false;
            text += " [";
            if (source == sourceCode) {
                text += "HERE";
                wholeName = true;
            } else {
                text += name;
            }
            continue;
        }
        text += " ";
        if (source == sourceCode) {
            text += "HERE";
        } else if (wholeName) {
            text += name;
            wholeName = false;
        } else {
            const std::size_t space = name.find(' ');
            text += space == std::string::npos ? name : name.substr(space + 1);
        }
    }
    if (!first)
        text += "]";
    return text;
}

void KV01ModulationSourceControl::fillMenu(const ModulationListEntry& category,
                                           const KV01ModulationLinksDataSourceDestinations& list,
                                           const KV01ModulationLinksDataSourceFilter& filter, COptionMenu* parent)
{
    std::vector<ModulationListEntry> children;
    list.getChildren(category.code, children, &filter);
    auto* menu = newMenu(parent->getViewSize());
    std::int32_t index = 0;
    for (const ModulationListEntry& child : children) {
        if (list.hasChildren(child.code)) {
            fillMenu(child, list, filter, menu);
            index = menu->getNbEntries();
            continue;
        }
        menu->addEntry(markedLabel(child.code, labelOf(list, child)), -1, child.enabled ? 0 : CMenuItem::kDisabled);
        menu->addIndexMapping(index++, child.code);
    }
    parent->addSubMenuEntry(menu, labelOf(list, category));
    menu->dropReference();
}

void KV01ModulationSourceControl::applyMenuChoice()
{
    COptionMenu2* menu = assignMenu;
    if (!menu || closing)
        return;
    std::uint32_t code = 0;
    if (destinationsDataSource && sourcesDataSource && linksHandle && chosenCode(menu, code)) {
        if (code == KV01ModulationTargetControl::kRemoveAllCode) {
            std::vector<std::uint32_t> linked;
            linksHandle->getDestinationsOf(sourceCode, linked);
            for (const std::uint32_t destination : linked)
                linksHandle->removeLink(sourceCode, destination);
        } else {
            std::vector<std::uint32_t> linked;
            linksHandle->getSourcesOf(code, linked);
            if (contains(linked, sourceCode))
                linksHandle->removeLink(sourceCode, code);
            else if (sourceCode != 0 && code != kNoneDestination)
                linksHandle->addLink(sourceCode, code);
        }
    }
    closeMenu(menu, closing);
}
