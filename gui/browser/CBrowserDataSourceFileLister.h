// A fixed file tree for a classic browsing view: every entry of one extension below a
// root folder, listed once at construction on the calling thread and never changed,
// so its queries need no lock. Item 0 is the root; folders made on the way to a file
// have no path. The main text of an item's info is its name.
#pragma once

#include "CBrowserDataSource.h"
#include "ListingTree.h"

#include <TVK/TreeNode.h>

#include <memory>
#include <string>

class CBrowserDataSourceFileLister : public CBrowserDataSource {
public:
    // extension such as "*.wav"; one character or none lists nothing.
    CBrowserDataSourceFileLister(void* userData, const std::string& rootPath, const std::string& extension);
    ~CBrowserDataSourceFileLister() override;

    bool hasChildren(uint64_t item) override;
    bool getChildren(uint64_t item, std::vector<BrowserDataItem>& children, BrowserDataSourceFilter* filter) override;
    bool getItemInfo(uint64_t item, BrowserItemInfo& info) override;
    bool getFilePath(uint64_t item, std::string& path) override;
    uint32_t getMaxDepth() override;

private:
    std::unique_ptr<tessiv::TreeNode> m_root;
    browserlisting::NodeMap m_nodesById;
    uint32_t m_maxDepth = 0;
    browserlisting::PathMap m_pathsById;
};
