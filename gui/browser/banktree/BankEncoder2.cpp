/*
 * Keeps the bank programs as a tree of nodes, with one map from id to node and another from leaf
 * id to program entry. A refill runs beginRebuild, then addBank per bank, then endRebuild, and
 * listeners hear of it at both ends. Reads take the recursive lock and find their node through
 * findNode. Ids are handed out afresh in each refill, so an id taken before one may name another
 * item after it.
 */
#include "BankEncoder2.h"

#include <Bank.h>
#include <BankManager.h>

#include <TVK/Strings.h>
#include <TVK/TreeNode.h>

#include <algorithm>

using tessiv::TreeNode;
using tessiv::Vexa::Bank;

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

BankEncoder2::BankEncoder2()
    : CBrowserDataSource(nullptr)
{
    resetTree();
}

BankEncoder2::~BankEncoder2()
{
    // The loop runs over a copy, so a listener may take itself off m_listeners while it is being
    // told.
    const std::vector<TreeDataSourceListener*> listeners = m_listeners;
    for (TreeDataSourceListener* listener : listeners)
        listener->treeSourceDestroyed(this);
}

// The id map holds plain pointers into the tree and has to be emptied along with it. Ids 0 and 1
// both lead to the root, so with m_lastId at 1 the first node made gets id 2.
void BankEncoder2::resetTree()
{
    m_root.reset();
    m_nodesById.clear();
    m_root = std::make_unique<TreeNode>(0, nullptr);
    m_root->setName("CASTINE");
    m_nodesById[0] = m_root.get();
    m_nodesById[1] = m_root.get();
    m_lastId = 1;
    m_maxDepth = 1;
}

void BankEncoder2::beginRebuild()
{
    Guard guard(m_lock);
    // Set before the listeners are told, so one that reads child counts or names from its callback
    // already gets the empty answers. The recursive lock lets such a call through on this thread.
    m_busy = true;
    for (TreeDataSourceListener* listener : std::vector<TreeDataSourceListener*>(m_listeners))
        listener->treeWillChange(this);
    // Entries go with their tree: an id that becomes a folder must not keep a program.
    m_programEntries.clear();
    resetTree();
}

void BankEncoder2::endRebuild()
{
    Guard guard(m_lock);
    // Cleared first, so listeners can read the new tree from within treeChanged.
    m_busy = false;
    for (TreeDataSourceListener* listener : std::vector<TreeDataSourceListener*>(m_listeners))
        listener->treeChanged(this);
}

bool BankEncoder2::isBusy()
{
    Guard guard(m_lock);
    return m_busy;
}

// Leaves m_lastId at the id of the node just made; addBank relies on this when it files the
// program entry. The caller holds the lock.
TreeNode* BankEncoder2::newNode(TreeNode* parent, const std::string& name)
{
    ++m_lastId;
    auto* node = new TreeNode(static_cast<int32_t>(m_lastId), parent);
    node->setName(name);
    parent->addChild(node);
    m_nodesById[m_lastId] = node;
    return node;
}

void BankEncoder2::addBank(const Bank* bank, bool isOwnBank)
{
    if (!bank)
        return;
    Guard guard(m_lock);
    int32_t index = 0;
    TreeNode* bankNode = nullptr;
    for (const auto& [key, program] : bank->programs) {
        if ((program.exportFlag == 0 && !isOwnBank) || program.programType != 1)
            continue;
        // The bank node waits for the first program that passes the filter, so a bank without one
        // does not show up in the tree.
        if (!bankNode)
            bankNode = newNode(m_root.get(), bank->name);
        std::vector<vktstring> components;
        splitString(key, "/", components);
        if (components.empty())
            continue;
        // The 2 stands for the root and the bank node: "Keys/Warm" has two components and gives a
        // depth of 4.
        m_maxDepth = std::max(m_maxDepth, static_cast<uint32_t>(components.size() + 2));
        TreeNode* node = bankNode;
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            // The search runs on to the last child, so among siblings of the same name the last
            // one is taken.
            TreeNode* found = nullptr;
            for (std::size_t c = 0; c < node->getNumChildren(); ++c)
                if (node->getChild(static_cast<uint32_t>(c))->getName() == components[i])
                    found = node->getChild(static_cast<uint32_t>(c));
            node = found ? found : newNode(node, components[i]);
        }
        TreeNode* leaf = newNode(node, components.back());

        BankProgramEntry entry;
        entry.index = index;
        entry.bankId = bank->id;
        entry.fromOwnBank = isOwnBank;
        entry.type = program.programType;
        entry.key = key;
        for (const auto& [target, path] : program.guiTargets) {
            vktstring full;
            toForwardSlashes(bank->folder + "/" + path, full);
            entry.guiFiles[target] = full;
        }
        entry.category = program.category;
        // m_lastId is still the leaf's id, because no node is made after it. In a fresh tree a
        // first program "Keys/Warm" gives the bank id 2, "Keys" 3 and "Warm" 4, and the entry goes
        // under 4.
        m_programEntries[m_lastId] = entry;
        (void)leaf;
        ++index;
    }
}

// Takes no lock itself: callers hold it for as long as they use the node, since a refill discards
// the tree.
const TreeNode* BankEncoder2::findNode(uint64_t item) const
{
    auto it = m_nodesById.find(item);
    return it == m_nodesById.end() ? nullptr : it->second;
}

uint32_t BankEncoder2::getChildCount(uint32_t id)
{
    Guard guard(m_lock);
    const TreeNode* node = m_busy ? nullptr : findNode(id);
    return node ? static_cast<uint32_t>(node->getNumChildren()) : 0;
}

bool BankEncoder2::getName(uint32_t id, std::string& name)
{
    Guard guard(m_lock);
    const TreeNode* node = m_busy ? nullptr : findNode(id);
    if (!node)
        return false;
    name = node->getName();
    return true;
}

// 0 can stand for "no child" because only the root has that id, and the root is nobody's child.
uint32_t BankEncoder2::getChildId(uint32_t id, uint32_t index)
{
    Guard guard(m_lock);
    const TreeNode* node = m_busy ? nullptr : findNode(id);
    const TreeNode* child = node ? node->getChild(index) : nullptr;
    return child ? static_cast<uint32_t>(child->getTag()) : 0;
}

void BankEncoder2::addListener(TreeDataSourceListener* listener)
{
    Guard guard(m_lock);
    // A listener entered twice would be told twice of each change, so duplicates are dropped, as
    // is null.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void BankEncoder2::removeListener(TreeDataSourceListener* listener)
{
    Guard guard(m_lock);
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

bool BankEncoder2::getItemName(uint64_t item, std::string& name)
{
    return getName(static_cast<uint32_t>(item & 0xFFFFFFFFu), name);
}

bool BankEncoder2::hasChildren(uint64_t item)
{
    Guard guard(m_lock);
    const TreeNode* node = m_busy ? nullptr : findNode(item);
    return node && node->getNumChildren() > 0;
}

// Runs under the lock getChildren holds. A node with children counts only through what lies below
// it; the filter is asked about childless nodes alone, and the first hit ends the walk.
bool BankEncoder2::hasAcceptedDescendant(uint64_t item, BrowserDataSourceFilter* filter)
{
    const TreeNode* node = findNode(item);
    if (!node)
        return false;
    for (std::size_t i = 0; i < node->getNumChildren(); ++i) {
        const auto id = static_cast<uint64_t>(node->getChild(static_cast<uint32_t>(i))->getTag());
        if (hasChildren(id) ? hasAcceptedDescendant(id, filter) : filter->accept(this, id))
            return true;
    }
    return false;
}

// Appends to the list without clearing it. False means an unknown item or a running refill; a
// known item without children gives true and adds nothing.
bool BankEncoder2::getChildren(uint64_t item, std::vector<BrowserDataItem>& children, BrowserDataSourceFilter* filter)
{
    Guard guard(m_lock);
    const TreeNode* node = m_busy ? nullptr : findNode(item);
    if (!node)
        return false;
    for (std::size_t i = 0; i < node->getNumChildren(); ++i) {
        const TreeNode* child = node->getChild(static_cast<uint32_t>(i));
        const auto id = static_cast<uint64_t>(child->getTag());
        const bool shown = !filter               ? true
                           : hasChildren(id) ? hasAcceptedDescendant(id, filter)
                                                 : filter->accept(this, id);
        if (shown)
            children.push_back(BrowserDataItem{id, child->getName()});
    }
    return true;
}

bool BankEncoder2::getItemInfo(uint64_t item, BrowserItemInfo& info)
{
    BankProgramEntry entry;
    std::string name;
    {
        // Entry and name are copied out so that this lock is released before the bank catalogue is
        // asked.
        Guard guard(m_lock);
        const TreeNode* node = findNode(item);
        auto it = m_programEntries.find(item);
        if (!node || it == m_programEntries.end())
            return false;
        entry = it->second;
        name = node->getName();
    }
    tessiv::Vexa::BankManager* banks = tessiv::Vexa::BankManager::existing();
    const Bank* bank = banks ? banks->getBank(entry.bankId) : nullptr;
    if (!bank)
        return false;
    info.texts = {name, bank->vendor, bank->product, bank->name, entry.category};
    return true;
}

bool BankEncoder2::getFilePath(uint64_t item, std::string&)
{
    Guard guard(m_lock);
    return findNode(item) && m_programEntries.count(item);
}

bool BankEncoder2::getProgramEntry(uint64_t item, BankProgramEntry& entry)
{
    Guard guard(m_lock);
    auto it = m_programEntries.find(item);
    if (!findNode(item) || it == m_programEntries.end())
        return false;
    entry = it->second;
    return true;
}

uint32_t BankEncoder2::getMaxDepth()
{
    Guard guard(m_lock);
    return m_maxDepth;
}
