// One root folder as a browser tree: item 0 is the root, below it the folders and
// files a listing found, numbered from 1 in the byte order of their full paths
// (folders not first). Files are chosen by extension filters, or by one pattern when
// there are none.
//
// A new lister, or one after clear() or setRootPath(), has no contents; the browser
// then queues a listing on the worker thread, which calls refresh(). The fill builds
// the new tree aside and swaps it in under the lister's lock, so queries (any thread)
// see the old tree or the new one whole; it stays busy until its listeners have been
// told. It stops before the next entry once the worker dies or the lister is being
// destroyed, and then changes nothing and tells no one.
//
// Do not call setRootPath(), clear() or the destructor while holding a lock that
// the lister's listeners take: the destructor waits for a running fill.
#pragma once

#include "BrowserDataSource.h"
#include "ListingTree.h"

#include <TVK/TreeNode.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BrowserDataSourceFileLister : public BrowserDataSource {
public:
    // fillAtOnce is kept for the builder's sake: a lister always waits for the
    // browser's listing on the worker thread instead of walking on the caller's.
    BrowserDataSourceFileLister(uint64_t id, const std::string& rootPath, const std::string& filePattern,
                                const std::vector<std::string>& extensionFilters, bool fillAtOnce);
    // Stops a running fill and waits for the entry it is on.
    ~BrowserDataSourceFileLister() override;

    bool hasChildren(uint64_t item) override;
    bool getChildren(uint64_t item, std::vector<BrowserDataItem>& children, BrowserDataSourceFilter* filter) override;
    // Main text: root path, "/", the folders below the root each followed by "/", the
    // item's name; the info texts are left alone.
    bool getItemInfo(uint64_t item, BrowserItemInfo& info) override;
    bool getFilePath(uint64_t item, std::string& path) override;
    uint32_t getMaxDepth() override;

    // Lists the root folder and replaces the tree, then tells the listeners. Does
    // nothing while another fill runs. Without a root path nothing is listed, the tree
    // stays as it is, and the listeners are told.
    void fill(void* unused, const std::atomic<int32_t>* dieFlag = nullptr,
              const std::atomic<int32_t>* ownerStop = nullptr);
    // The browser's worker request: fill unless busy.
    void refresh(void* data, const std::atomic<int32_t>* dieFlag = nullptr,
                 const std::atomic<int32_t>* ownerStop = nullptr);
    // Drops the tree; nothing while busy. The root path and filters stay.
    void clear();
    // False (nothing changed) while busy; otherwise clears and takes the path (a
    // trailing "/" dropped). The listing follows when the browser asks for it, fillNow
    // or not.
    bool setRootPath(const std::string& path, bool fillNow);

    bool hasContents();
    bool isBusy() const { return m_busy.load(std::memory_order_acquire); }
    bool hasRootPath();
    // Changed only by setRootPath on the calling thread.
    const std::string& rootPath() const { return m_rootPath; }

    // A folder holds an accepted item somewhere below it (depth first).
    bool containsAcceptedItem(uint64_t item, BrowserDataSourceFilter* filter);

private:
    // The node's children, copied under the lock; false when there is no such item.
    bool childrenOf(uint64_t item, std::vector<browserlisting::ListedChild>& out);
    browserlisting::ChildLister childLister();
    bool beginFill();
    void endFill();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::unique_ptr<tessiv::TreeNode> m_rootNode;
    std::string m_rootPath;
    std::string m_filePattern;
    std::vector<std::string> m_extensionFilters;
    browserlisting::NodeMap m_itemNodes;
    uint32_t m_maxDepth = 0;
    browserlisting::PathMap m_itemPaths;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stopRequested{false};
};
