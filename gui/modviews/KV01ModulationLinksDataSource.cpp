/*
 * Builds and queries a tree of coded entries: nodes leads from a code to its tree node, and the
 * text maps hold what is shown or stored for it. Filling starts with makeRoot, which drops the
 * earlier tree and maps, and goes on with addNode or categoryFor. A filtered getChildren asks
 * categoryStatus about each child that has children itself, and fillMenuFromList turns the answers
 * into nested menus by calling itself. The maps hold bare pointers into the tree, so both must
 * change together.
 */
#include "KV01ModulationLinksDataSource.h"

#include "COptionMenu2.h"
#include "KV01ModulationLinksDataSourceFilter.h"

#include <TVK/ParameterInfo.h>

#include <algorithm>

KV01ModulationLinksDataSource::KV01ModulationLinksDataSource(const std::string& name) : name(name) {}

KV01ModulationLinksDataSource::~KV01ModulationLinksDataSource() = default;

bool KV01ModulationLinksDataSource::hasChildren(std::uint32_t code) const
{
    const auto it = nodes.find(code);
    return it != nodes.end() && it->second->getNumChildren() > 0;
}

bool KV01ModulationLinksDataSource::getChildren(std::uint32_t code, std::vector<ModulationListEntry>& out,
                                                const KV01ModulationLinksDataSourceFilter* filter) const
{
    const auto it = nodes.find(code);
    if (it == nodes.end())
        return false;
    std::vector<tessiv::TreeNode*> children;
    it->second->getChildren(children);
    for (const tessiv::TreeNode* child : children) {
        ModulationListEntry entry;
        entry.code = static_cast<std::uint32_t>(child->getTag());
        entry.name = child->getName();
        if (!filter) {
            out.push_back(entry);
            continue;
        }
        // A category without children counts as a leaf here, so the filter is asked about its own
        // code.
        if (child->getNumChildren() == 0) {
            if (filter->check(this, entry.code)) {
                out.push_back(entry);
            } else if (showDisabled) {
                entry.enabled = false;
                out.push_back(entry);
            }
            continue;
        }
        // Without showDisabled the status is 0 or 1; the tests for 2 and 3 matter only while
        // rejected entries are listed.
        const int status = categoryStatus(child, *filter);
        if (status == 1 || (showDisabled && status == 3)) {
            out.push_back(entry);
        } else if (showDisabled && status == 2) {
            entry.enabled = false;
            out.push_back(entry);
        }
    }
    return true;
}

int KV01ModulationLinksDataSource::categoryStatus(const tessiv::TreeNode* node,
                                                  const KV01ModulationLinksDataSourceFilter& filter) const
{
    std::vector<tessiv::TreeNode*> children;
    node->getChildren(children);
    // While rejected entries stay hidden one accepted leaf is enough, so the walk stops at the
    // first. Leaves rejected, accepted, rejected need two filter calls and give 1.
    if (!showDisabled) {
        for (const tessiv::TreeNode* child : children) {
            if (child->getNumChildren() == 0) {
                if (filter.check(this, static_cast<std::uint32_t>(child->getTag())))
                    return 1;
            } else if (const int status = categoryStatus(child, filter); status != 0) {
                return status;
            }
        }
        return 0;
    }
    int status = 0;
    bool passed = false;
    for (const tessiv::TreeNode* child : children) {
        if (child->getNumChildren() == 0) {
            if (filter.check(this, static_cast<std::uint32_t>(child->getTag()))) {
                status = 1;
                passed = true;
            } else {
                status = 2;
            }
        } else {
            status = categoryStatus(child, filter);
            if (status == 3)
                passed = true;
        }
    }
    if ((status == 2 || status == 3) && passed)
        status = 3;
    return status;
}

namespace {

bool reverseLookUp(const std::map<std::uint32_t, std::string>& map, const std::string& text, std::uint32_t& out)
{
    // A std::map runs in ascending key order, so a text stored at codes 4 and 9 gives 4.
    for (const auto& [code, value] : map) {
        if (value == text) {
            out = code;
            return true;
        }
    }
    return false;
}

} // namespace

std::uint16_t KV01ModulationLinksDataSource::allModulationFlags()
{
    std::vector<std::uint16_t> flags;
    listModulationSourceCategories(flags);
    std::uint16_t all = 0;
    for (const std::uint16_t f : flags)
        all = static_cast<std::uint16_t>(all | f);
    return all;
}

bool KV01ModulationLinksDataSource::getLabel(std::uint32_t code, std::string& out) const
{
    return lookUp(labels, code, out);
}

bool KV01ModulationLinksDataSource::getCodeName(std::uint32_t code, std::string& out) const
{
    return lookUp(codeNames, code, out);
}

bool KV01ModulationLinksDataSource::getDisplayName(std::uint32_t code, std::string& out) const
{
    return lookUp(displayNames, code, out);
}

bool KV01ModulationLinksDataSource::codeForLabel(const std::string& text, std::uint32_t& outCode) const
{
    return reverseLookUp(labels, text, outCode);
}

bool KV01ModulationLinksDataSource::codeForName(const std::string& text, std::uint32_t& outCode) const
{
    return reverseLookUp(codeNames, text, outCode);
}

// Stores the bare pointer once however often it is added, so one notification reaches it once and
// one removeListener takes it out. The list does not own it.
void KV01ModulationLinksDataSource::addListener(ModulationListListener* listener)
{
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void KV01ModulationLinksDataSource::removeListener(ModulationListListener* listener)
{
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end())
        listeners.erase(it);
}

void KV01ModulationLinksDataSource::notifyListeners()
{
    // A listener may unregister itself while it is told.
    const std::vector<ModulationListListener*> told = listeners;
    for (ModulationListListener* listener : told)
        listener->listChanged(this);
}

// Only stores the flag; a caller that wants views to follow has to call notifyListeners itself.
void KV01ModulationLinksDataSource::setMode(bool on) { showDisabled = on; }

bool KV01ModulationLinksDataSource::getMode() const { return showDisabled; }

// Reads the name on the tree node, which can differ from the label: a destination's node may carry
// a replaced name.
bool KV01ModulationLinksDataSource::getNodeName(std::uint32_t code, std::string& out) const
{
    const auto it = nodes.find(code);
    if (it == nodes.end())
        return false;
    out = it->second->getName();
    return true;
}

// Node pointers and codes from an earlier filling are invalid after this call.
tessiv::TreeNode* KV01ModulationLinksDataSource::makeRoot(std::uint32_t code)
{
    clearContent();
    root = std::make_unique<tessiv::TreeNode>(static_cast<std::int32_t>(code), nullptr);
    nodes[code] = root.get();
    return root.get();
}

// The parent must not be null and the code should be new: a second node with the same code takes
// over the map entry, and the first stays in the tree but can no longer be found by code.
tessiv::TreeNode* KV01ModulationLinksDataSource::addNode(tessiv::TreeNode* parent, std::uint32_t code,
                                                         const std::string& nodeName)
{
    auto* node = new tessiv::TreeNode(static_cast<std::int32_t>(code), parent);
    node->setName(nodeName);
    parent->addChild(node);
    nodes[code] = node;
    return node;
}

// An unknown code is ignored, and so is the root's, which goes only through clearContent.
void KV01ModulationLinksDataSource::removeNode(std::uint32_t code)
{
    const auto it = nodes.find(code);
    if (it == nodes.end() || it->second == root.get())
        return;
    tessiv::TreeNode* node = it->second;
    // The subtree's codes leave the maps before its nodes go.
    std::vector<tessiv::TreeNode*> pending{node};
    while (!pending.empty()) {
        tessiv::TreeNode* n = pending.back();
        pending.pop_back();
        // Only the maps of this class are cleaned here; a derived list erases the code from its
        // own.
        const auto c = static_cast<std::uint32_t>(n->getTag());
        nodes.erase(c);
        labels.erase(c);
        codeNames.erase(c);
        displayNames.erase(c);
        std::vector<tessiv::TreeNode*> children;
        n->getChildren(children);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    // The parent lets go of the node before the delete, so that it keeps no pointer to a destroyed
    // child.
    if (tessiv::TreeNode* parent = node->getParent())
        parent->removeChild(node);
    delete node;
}

void KV01ModulationLinksDataSource::clearContent()
{
    nodes.clear();
    labels.clear();
    codeNames.clear();
    displayNames.clear();
    root.reset();
}

// Needs makeRoot to have run, as the walk starts at root. With none of the labels present and
// counter at 5, "A;B" makes A as 5 and B below it as 6 and leaves counter at 7; the same path
// again makes nothing.
tessiv::TreeNode* KV01ModulationLinksDataSource::categoryFor(const std::string& path, std::uint32_t& counter)
{
    tessiv::TreeNode* current = root.get();
    if (path.empty())
        return current;
    std::vector<std::string> parts;
    splitString(path, ";", parts);
    for (const std::string& part : parts) {
        std::uint32_t code = 0;
        // The label is looked up in the whole list, not just below current, so a part used
        // elsewhere moves the walk there. The nodes test matters because nodes[code] would insert
        // a null pointer for a missing code.
        if (codeForLabel(part, code) && nodes.count(code)) {
            current = nodes[code];
            continue;
        }
        code = counter++;
        current = addNode(current, code, part);
        labels[code] = part;
    }
    return current;
}

void fillMenuFromList(const CRect& rect, std::uint32_t selectedCode, std::uint32_t code, const std::string& title,
                      const KV01ModulationLinksDataSource* list, const KV01ModulationLinksDataSourceFilter* filter,
                      COptionMenu* parentMenu, bool expand, const std::vector<std::uint32_t>* usedCodes)
{
    if (!list || !parentMenu)
        return;
    if (!expand) {
        parentMenu->addEntry(title, -1, CMenuItem::kDisabled);
        return;
    }
    std::vector<ModulationListEntry> entries;
    list->getChildren(code, entries, filter);
    auto* menu = new COptionMenu2(rect, nullptr, 0, nullptr, nullptr, 0x601);
    std::int32_t index = 0;
    for (const ModulationListEntry& entry : entries) {
        if (list->hasChildren(entry.code)) {
            fillMenuFromList(rect, selectedCode, entry.code, entry.name, list, filter, menu, true, usedCodes);
            // The nested call has added its own entry to this menu, so the position is read back
            // from the menu. A leaf, a sub-menu and a leaf give the leaves the indices 0 and 2.
            index = menu->getNbEntries();
            continue;
        }
        const bool used =
            usedCodes && std::find(usedCodes->begin(), usedCodes->end(), entry.code) != usedCodes->end();
        menu->addEntry(entry.name, -1, used || !entry.enabled ? CMenuItem::kDisabled : 0);
        menu->addIndexMapping(index, entry.code);
        if (entry.code == selectedCode) {
            menu->setValueAndIndex(static_cast<float>(index));
            menu->setCurrent(index, true);
            parentMenu->setCurrent(-1, true);
        }
        ++index;
    }
    parentMenu->addSubMenuEntry(menu, title);
    // Gives up the reference from new, now that the parent holds the menu; done before
    // addSubMenuEntry, it could destroy the menu too early.
    menu->dropReference();
}
