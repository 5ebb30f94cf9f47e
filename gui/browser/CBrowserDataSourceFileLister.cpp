/*
 * Scans the disk and builds the whole tree in the constructor; after that the queries just read
 * two maps, one from item id to node and one from id to path. The scan fills a sorted set, which
 * browserlisting::buildListingTree() turns into nodes below the root. When a filter is given, a
 * folder is judged by searching below it and an entry without children is put to the filter
 * directly.
 */
#include "CBrowserDataSourceFileLister.h"

#include <TVK/FolderScan.h>

#include <set>

CBrowserDataSourceFileLister::CBrowserDataSourceFileLister(void* userData, const std::string& rootPath,
                                                           const std::string& extension)
    : CBrowserDataSource(userData), m_root(std::make_unique<tessiv::TreeNode>(0, nullptr))
{
    const std::string root = browserlisting::withoutTrailingSlash(rootPath);
    std::set<vktstring> listed;
    scanFolderForExtension(root, extension, listed);
    // Item 0 is entered by hand because the build maps just the nodes it creates, and it starts
    // numbering at 1.
    m_nodesById[0] = m_root.get();
    browserlisting::ListingTarget target{m_root.get(), &m_nodesById, &m_pathsById, 1, 0, true};
    browserlisting::buildListingTree(listed, browserlisting::rootPrefixLength(root), target);
    m_maxDepth = target.maxDepth;
}

CBrowserDataSourceFileLister::~CBrowserDataSourceFileLister() = default;

bool CBrowserDataSourceFileLister::hasChildren(uint64_t item)
{
    const auto found = m_nodesById.find(item);
    return found != m_nodesById.end() && found->second->getNumChildren() > 0;
}

// Appends to children without emptying it first; an unknown item returns false and leaves it
// untouched.
bool CBrowserDataSourceFileLister::getChildren(uint64_t item, std::vector<BrowserDataItem>& children,
                                               BrowserDataSourceFilter* filter)
{
    const auto found = m_nodesById.find(item);
    if (found == m_nodesById.end())
        return false;
    std::vector<tessiv::TreeNode*> nodes;
    found->second->getChildren(nodes);
    for (const tessiv::TreeNode* node : nodes) {
        // Tags are signed 32-bit values; going through uint32_t keeps an id such as 3000000000
        // from being sign-extended into a huge 64-bit number that the maps lack.
        const uint64_t id = static_cast<uint32_t>(node->getTag());
        // Through the virtual folder test, so a derived source's answer counts.
        const bool shown = !filter ? true
                           : hasChildren(id) ? browserlisting::holdsAcceptedItem(this, *node, filter)
                                             : filter->accept(this, id);
        if (shown)
            children.push_back({id, node->getName()});
    }
    return true;
}

bool CBrowserDataSourceFileLister::getItemInfo(uint64_t item, BrowserItemInfo& info)
{
    const auto found = m_nodesById.find(item);
    if (found == m_nodesById.end())
        return false;
    info.texts[0] = found->second->getName();
    return true;
}

bool CBrowserDataSourceFileLister::getFilePath(uint64_t item, std::string& path)
{
    const auto found = m_pathsById.find(item);
    if (found == m_pathsById.end())
        return false;
    path = found->second;
    return true;
}

uint32_t CBrowserDataSourceFileLister::getMaxDepth()
{
    return m_maxDepth;
}
