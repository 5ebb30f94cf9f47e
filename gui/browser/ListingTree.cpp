/*
 * Turns a sorted set of full paths into a tree of named, numbered nodes, and answers filtered
 * questions about such a tree. buildListingTree() cuts the root's prefix off each path, finds or
 * creates the folders on the way and adds a node for the entry itself. filteredChildren() and
 * containsAcceptedItem() read the tree through a callback that copies one level at a time, so a
 * lister can lock inside it; holdsAcceptedItem() walks the nodes directly and needs a tree that
 * stays unchanged meanwhile.
 */
#include "ListingTree.h"

#include <TVK/Strings.h>

#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace browserlisting {

namespace {

// Sibling lookup by (parent, name); the views point into the nodes' own names, which
// stay put while the build runs.
struct SiblingKey {
    const tessiv::TreeNode* parent;
    std::string_view name;
    bool operator==(const SiblingKey&) const = default;
};

struct SiblingHash {
    std::size_t operator()(const SiblingKey& key) const
    {
        const std::size_t h = std::hash<std::string_view>{}(key.name);
        return h ^ (std::hash<const void*>{}(key.parent) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

} // namespace

std::size_t rootPrefixLength(const std::string& rootPath)
{
    // For "/data" the prefix is 6, which takes in the slash that follows; for "/" it is 1, as the
    // slash is already there.
    if (!rootPath.empty() && rootPath.back() == '/')
        return rootPath.size();
    return rootPath.size() + 1;
}

std::string withoutTrailingSlash(std::string path)
{
    // The size test keeps "/" itself from becoming an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string relativeName(const tessiv::TreeNode* node, const tessiv::TreeNode* stop)
{
    std::vector<const std::string*> chain{&node->getName()};
    // The climb also ends at an unnamed ancestor, such as a top node that was given no name.
    for (const tessiv::TreeNode* up = node->getParent(); up && up != stop && !up->getName().empty();
         up = up->getParent()) {
        chain.push_back(&up->getName());
    }
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        text += **it;
        if (std::next(it) != chain.rend())
            text += '/';
    }
    return text;
}

bool buildListingTree(const std::set<vktstring>& listed, std::size_t prefixLength, ListingTarget& target,
                      const FolderScanStop& stop)
{
    std::unordered_map<SiblingKey, tessiv::TreeNode*, SiblingHash> siblings;
    std::vector<vktstring> parts;
    auto create = [&](tessiv::TreeNode* parent, const std::string& name) {
        auto* node = new tessiv::TreeNode(static_cast<int32_t>(static_cast<uint32_t>(target.nextId)), parent);
        node->setName(name);
        parent->addChild(node);
        (*target.nodes)[target.nextId] = node;
        ++target.nextId;
        // The key must view the node's own name: the name passed in lives in parts, which is
        // emptied for the next path.
        const SiblingKey key{parent, node->getName()};
        // Matters when two siblings share a name: with lastMatch, later paths go below the newest
        // of them, otherwise below the first.
        if (target.lastMatch)
            siblings[key] = node;
        else
            siblings.emplace(key, node);
        return node;
    };

    // With prefix 3, the paths "/r/a/x.wav", "/r/a/y.wav" and "/r/b.wav" numbered from 1 give a =
    // 1, x.wav = 2, y.wav = 3 and b.wav = 4; the path map gets 2, 3 and 4, and maxDepth becomes 2.
    for (const vktstring& path : listed) {
        // On a stop the nodes built so far remain under target.start, for the caller to drop.
        if (stop.requested())
            return false;
        if (path.size() <= prefixLength)
            continue;
        vktstring relative = path.substr(prefixLength);
        toForwardSlashes(relative, relative);
        parts.clear();
        splitString(relative, "/", parts);
        if (parts.size() > target.maxDepth)
            target.maxDepth = static_cast<uint32_t>(parts.size());

        tessiv::TreeNode* parent = target.start;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto found = siblings.find(SiblingKey{parent, parts[i]});
            parent = found != siblings.end() ? found->second : create(parent, parts[i]);
        }
        // Taken before create(), which advances the counter.
        const uint64_t id = target.nextId;
        create(parent, parts.back());
        (*target.paths)[id] = path;
    }
    return true;
}

// A child counts as a folder when it has children, so an empty folder is put to the filter like a
// file.
void copyChildren(const tessiv::TreeNode& node, std::vector<ListedChild>& out)
{
    std::vector<tessiv::TreeNode*> nodes;
    node.getChildren(nodes);
    out.reserve(nodes.size());
    for (const tessiv::TreeNode* child : nodes)
        out.push_back({static_cast<uint32_t>(child->getTag()), child->getName(), child->getNumChildren() > 0});
}

bool filteredChildren(BrowserDataSource* source, const ChildLister& childrenOf, uint64_t item,
                      std::vector<BrowserDataItem>& children, BrowserDataSourceFilter* filter)
{
    std::vector<ListedChild> found;
    if (!childrenOf(item, found))
        return false;
    for (ListedChild& child : found) {
        const bool shown = !filter ? true
                           : child.folder ? containsAcceptedItem(source, childrenOf, child.id, filter)
                                          : filter->accept(source, child.id);
        if (shown)
            children.push_back({child.id, std::move(child.name)});
    }
    return true;
}

bool containsAcceptedItem(BrowserDataSource* source, const ChildLister& childrenOf, uint64_t item,
                          BrowserDataSourceFilter* filter)
{
    std::vector<ListedChild> found;
    childrenOf(item, found);
    for (const ListedChild& child : found)
        if (child.folder ? containsAcceptedItem(source, childrenOf, child.id, filter)
                         : filter->accept(source, child.id))
            return true;
    return false;
}

bool holdsAcceptedItem(BrowserDataSource* source, const tessiv::TreeNode& folder, BrowserDataSourceFilter* filter)
{
    for (std::size_t i = 0; i < folder.getNumChildren(); ++i) {
        const tessiv::TreeNode& child = *folder.getChild(static_cast<uint32_t>(i));
        if (child.getNumChildren() > 0 ? holdsAcceptedItem(source, child, filter)
                                       : filter->accept(source, static_cast<uint32_t>(child.getTag())))
            return true;
    }
    return false;
}

} // namespace browserlisting
