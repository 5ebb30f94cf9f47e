// Several root folders side by side in one browser tree: item 0 is the top item, its
// children the root items (a root item's id is its root's id, 1, 2, ... as the builder
// gives them), and below each root the folders and files listed from its path with its
// own extension filters. Item ids come from one counter that never restarts, so an id
// is never given twice in the lister's life.
//
// Each root remembers whether it needs a listing (at construction, after clear() or a
// new path); a fill lists only those, builds each root's items aside and swaps them in
// under the lister's lock, and stays busy until its listeners have been told. Fills run
// on the worker thread (the browser's listing request calls refresh()); they stop
// before the next entry once the worker dies, the lister is being destroyed or
// setRootPath() needs the lister, and a stopped fill leaves its root as it was.
//
// Do not call setRootPath(), clear() or the destructor while holding a lock that the
// lister's listeners take: setRootPath() and the destructor wait for a running fill.
#pragma once

#include "BrowserDataSource.h"
#include "ListingTree.h"

#include <TVK/TreeNode.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct FileListerRoot {
    uint32_t id = 0;
    std::string path;
    std::string name;
    std::vector<std::string> extensionFilters;
};

class KV03BrowserDataSourceFileLister : public BrowserDataSource {
public:
    static constexpr uint32_t kAllRoots = 0xFFFFFFFFu;

    // fillAtOnce is kept for the builder's sake: every root waits for the browser's
    // listing on the worker thread instead of being walked on the caller's.
    KV03BrowserDataSourceFileLister(uint64_t id, const std::string& topName, const std::vector<FileListerRoot>& roots,
                                    bool fillAtOnce);
    // Stops a running fill and waits for the entry it is on.
    ~KV03BrowserDataSourceFileLister() override;

    bool hasChildren(uint64_t item) override;
    bool getChildren(uint64_t item, std::vector<BrowserDataItem>& children, BrowserDataSourceFilter* filter) override;
    // Main text: the root's path, "/", the folders below the root each followed by
    // "/", the item's name. False for item 0 and the root items.
    bool getItemInfo(uint64_t item, BrowserItemInfo& info) override;
    bool getFilePath(uint64_t item, std::string& path) override;
    uint32_t getMaxDepth() override;

    // kAllRoots: every root that needs a listing, telling the listeners when one was
    // listed. One root id: that root (its items replaced), telling the listeners.
    // Nothing while another fill runs.
    void fill(uint32_t rootId, void* unused, const std::atomic<int32_t>* dieFlag = nullptr,
              const std::atomic<int32_t>* ownerStop = nullptr);
    // The browser's worker request: every root that needs it, unless busy.
    void refresh(void* data, const std::atomic<int32_t>* dieFlag = nullptr,
                 const std::atomic<int32_t>* ownerStop = nullptr);
    // Drops every root's items (root items stay) and marks all as needing a listing;
    // nothing while busy.
    void clear();
    // Stops a running fill and waits for it, then drops the root's items, takes the
    // path (a trailing "/" dropped) and marks the root as needing a listing, fillNow
    // or not. False for a root id the lister does not have.
    bool setRootPath(uint32_t rootId, const std::string& path, bool fillNow);

    // False while some root needs a listing; then true when some root item has children.
    bool hasContents();
    bool isBusy() const { return m_busy.load(std::memory_order_acquire); }
    bool hasRootPaths();
    bool hasRootPath(uint32_t rootId);
    bool getRootPath(uint32_t rootId, std::string& path);

    bool containsAcceptedItem(uint64_t item, BrowserDataSourceFilter* filter);

private:
    tessiv::TreeNode* findNode(uint64_t item);
    bool childrenOf(uint64_t item, std::vector<browserlisting::ListedChild>& out);
    browserlisting::ChildLister childLister();
    void dropItems(uint32_t rootId);
    enum class RootFill { Filled, Stopped };
    RootFill fillRoot(uint32_t rootId, const FolderScanStop& stop);
    bool beginFill();
    void endFill();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<FileListerRoot> m_roots;
    std::map<uint32_t, std::atomic<bool>> m_rootStopRequests;
    std::unique_ptr<tessiv::TreeNode> m_topNode;
    std::map<uint32_t, tessiv::TreeNode*> m_rootNodes;
    std::map<uint32_t, browserlisting::NodeMap> m_rootItemNodes;
    uint32_t m_maxDepth = 0;
    std::map<uint32_t, browserlisting::PathMap> m_rootItemPaths;
    std::atomic<bool> m_busy{false};
    std::map<uint32_t, bool> m_rootNeedsFill;
    uint64_t m_nextItemId = 1; // the filling thread's alone once constructed
    std::atomic<bool> m_stopRequested{false};
};
