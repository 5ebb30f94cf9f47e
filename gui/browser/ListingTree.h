// Turns the sorted full paths of a folder listing into chains of tree items, shared by
// the file listers, and the filtered child walk of the tree sources.
//
// Each path loses its root prefix; backslashes become "/" and the rest splits at "/"
// (empty parts stay). Every component but the last is looked up among the children
// of the node above it and created when missing; the last always gets a new node,
// which alone records the listed path. Nodes take consecutive item ids as tags, in
// creation order. Lookups go through a name index, so a folder of many siblings costs
// no linear search per path.
#pragma once

#include "BrowserDataSource.h"

#include <TVK/FolderScan.h>
#include <TVK/TreeNode.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace browserlisting {

using NodeMap = std::map<uint64_t, tessiv::TreeNode*>;
using PathMap = std::map<uint64_t, std::string>;

// The characters a listed path loses before its relative part: the root path and the
// "/" after it (the root "/" is its own separator).
std::size_t rootPrefixLength(const std::string& rootPath);

// A root path without trailing "/" ("/" itself stays).
std::string withoutTrailingSlash(std::string path);

// The name chain of a node below `stop` (not included), outermost first, each name
// followed by "/" but the node's own: the walk ends at `stop`, at a node without
// parent (taken) or at a node with an empty name (not taken).
std::string relativeName(const tessiv::TreeNode* node, const tessiv::TreeNode* stop);

struct ListingTarget {
    tessiv::TreeNode* start = nullptr; // the chains start here; it must have no children
    NodeMap* nodes = nullptr;          // every created node under its id
    PathMap* paths = nullptr;          // the listed path of every last component
    uint64_t nextId = 1;               // advanced per created node
    uint32_t maxDepth = 0;             // raised to the deepest component count
    // Which same-named sibling a folder component reuses: the first (browser listers)
    // or the last one created (the classic lister).
    bool lastMatch = false;
};

// False when a stop flag ended the build; what was built so far stays in the target.
bool buildListingTree(const std::set<vktstring>& listed, std::size_t prefixLength, ListingTarget& target,
                      const FolderScanStop& stop = {});

// A child as the worker-filled listers hand it out: copied under the lister's lock,
// so the filter runs without it.
struct ListedChild {
    uint64_t id;
    std::string name;
    bool folder;
};

void copyChildren(const tessiv::TreeNode& node, std::vector<ListedChild>& out);

// An item's children copied, false when the lister has no such item.
using ChildLister = std::function<bool(uint64_t item, std::vector<ListedChild>& out)>;

// BrowserDataSource::getChildren over a lister's copied children.
bool filteredChildren(BrowserDataSource* source, const ChildLister& childrenOf, uint64_t item,
                      std::vector<BrowserDataItem>& children, BrowserDataSourceFilter* filter);

// A folder holds an accepted item somewhere below it (depth first).
bool containsAcceptedItem(BrowserDataSource* source, const ChildLister& childrenOf, uint64_t item,
                          BrowserDataSourceFilter* filter);

// The same over nodes that stay put while they are walked (no copies, no lock).
bool holdsAcceptedItem(BrowserDataSource* source, const tessiv::TreeNode& folder, BrowserDataSourceFilter* filter);

} // namespace browserlisting
