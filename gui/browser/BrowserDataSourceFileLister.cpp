/*
 * Lists the files below a root folder as a tree of numbered items and answers the browser's
 * questions about them. A fill scans the disk and builds a new tree without holding the mutex,
 * then swaps it in and notifies the listeners. The busy flag admits one fill at a time and makes
 * clearing or changing the root fail meanwhile. Lookups take the mutex briefly and hand out
 * copies, so they keep working on the previous tree during a scan.
 */
#include "BrowserDataSourceFileLister.h"

#include <TVK/FolderScan.h>
#include <TVK/Log.h>

#include <set>

using browserlisting::NodeMap;
using browserlisting::PathMap;

// Scans nothing, whatever the last argument says: the lister has no items until a fill completes.
BrowserDataSourceFileLister::BrowserDataSourceFileLister(uint64_t id, const std::string& rootPath,
                                                         const std::string& filePattern,
                                                         const std::vector<std::string>& extensionFilters,
                                                         bool /*fillAtOnce*/)
    : BrowserDataSource(id), m_rootPath(browserlisting::withoutTrailingSlash(rootPath)),
      m_filePattern(filePattern), m_extensionFilters(extensionFilters)
{
}

BrowserDataSourceFileLister::~BrowserDataSourceFileLister()
{
    // Raised before waiting, because a running fill passes this flag to its scan and can end
    // early. The wait releases the mutex, which the fill needs to finish. Destroying the lister
    // from one of its own listener callbacks would wait forever, since the source is still busy
    // then.
    m_stopRequested.store(true, std::memory_order_release);
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy.load(std::memory_order_acquire); });
}

bool BrowserDataSourceFileLister::beginFill()
{
    // Test and set happen under one lock, so of two threads starting a fill together just one gets
    // true. Each true needs a matching endFill on every way out, or the destructor never returns.
    std::lock_guard lock(m_mutex);
    if (m_busy.load(std::memory_order_acquire))
        return false;
    m_busy.store(true, std::memory_order_release);
    return true;
}

// Under the lock, so a destructor waiting on it cannot return before this thread has
// let go of the lister.
void BrowserDataSourceFileLister::endFill()
{
    std::lock_guard lock(m_mutex);
    m_busy.store(false, std::memory_order_release);
    m_idle.notify_all();
}

void BrowserDataSourceFileLister::fill(void*, const std::atomic<int32_t>* dieFlag,
                                       const std::atomic<int32_t>* ownerStop)
{
    if (!beginFill())
        return;
    std::string root, pattern;
    std::vector<std::string> filters;
    uint32_t depth = 0;
    {
        // Copied so the slow scan can run unlocked. The root cannot change before endFill, as
        // setRootPath refuses while busy.
        std::lock_guard lock(m_mutex);
        root = m_rootPath;
        pattern = m_filePattern;
        filters = m_extensionFilters;
        depth = m_maxDepth;
    }
    // Without a root there is nothing to scan, but listeners are still told, so views can drop
    // what they showed.
    if (root.empty()) {
        notifyListeners();
        endFill();
        return;
    }
    logInfo("fillContents with ", root);

    // Three independent reasons to stop: the caller's two flags and this lister's destructor.
    const FolderScanStop stop{dieFlag, &m_stopRequested, ownerStop};
    std::set<vktstring> listed;
    // Extension filters take precedence: the pattern counts only when there are none.
    const bool walked = filters.empty() ? scanFolderForExtension(root, pattern, listed, stop)
                                        : listFilesWithExtension(root, filters, listed, stop);
    auto rootNode = std::make_unique<tessiv::TreeNode>(0, nullptr);
    NodeMap nodes{{0, rootNode.get()}};
    PathMap paths;
    // The earlier maximum depth goes in as the starting value, and the result is stored back after
    // the build.
    browserlisting::ListingTarget target{rootNode.get(), &nodes, &paths, 1, depth, false};
    // A stopped or failed scan leaves the old tree in place and tells no listener.
    if (!walked || !browserlisting::buildListingTree(listed, browserlisting::rootPrefixLength(root), target, stop)) {
        endFill();
        return;
    }
    {
        // All three are exchanged under one lock because the node map points into the tree: a
        // lookup must never meet a map from one listing with nodes of another.
        std::lock_guard lock(m_mutex);
        m_rootNode.swap(rootNode);
        m_itemNodes.swap(nodes);
        m_itemPaths.swap(paths);
        m_maxDepth = target.maxDepth;
    }
    // The old tree goes outside the lock.
    rootNode.reset();
    nodes.clear();
    paths.clear();
    // Notified after the mutex is released, so listeners can query the new tree from the callback,
    // and before endFill, so the source stays busy until they have returned.
    notifyListeners();
    endFill();
}

void BrowserDataSourceFileLister::refresh(void* data, const std::atomic<int32_t>* dieFlag,
                                          const std::atomic<int32_t>* ownerStop)
{
    // Just a shortcut; beginFill makes the binding check if another fill starts in between.
    if (!isBusy())
        fill(data, dieFlag, ownerStop);
}

void BrowserDataSourceFileLister::clear()
{
    // Declared before the lock, so it is destroyed after the lock is released and freeing a large
    // tree does not hold up lookups.
    std::unique_ptr<tessiv::TreeNode> old;
    std::lock_guard lock(m_mutex);
    if (m_busy.load(std::memory_order_acquire))
        return;
    m_itemPaths.clear();
    m_itemNodes.clear();
    old = std::move(m_rootNode);
}

bool BrowserDataSourceFileLister::setRootPath(const std::string& path, bool /*fillNow*/)
{
    std::unique_ptr<tessiv::TreeNode> old;
    std::lock_guard lock(m_mutex);
    if (m_busy.load(std::memory_order_acquire))
        return false;
    // The items of the old root go at once and no fill starts here, so lookups answer false until
    // the next fill. The maximum depth is kept.
    m_itemPaths.clear();
    m_itemNodes.clear();
    old = std::move(m_rootNode);
    m_rootPath = browserlisting::withoutTrailingSlash(path);
    return true;
}

bool BrowserDataSourceFileLister::hasContents()
{
    std::lock_guard lock(m_mutex);
    // Tells whether a tree exists, not whether it holds files.
    return m_rootNode != nullptr;
}

bool BrowserDataSourceFileLister::hasRootPath()
{
    std::lock_guard lock(m_mutex);
    return !m_rootPath.empty();
}

bool BrowserDataSourceFileLister::childrenOf(uint64_t item, std::vector<browserlisting::ListedChild>& out)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_itemNodes.find(item);
    if (found == m_itemNodes.end())
        return false;
    // Copied because the nodes may be freed by the next swap once the lock is gone. An item
    // without children gives true and no entries, an unknown id false.
    browserlisting::copyChildren(*found->second, out);
    return true;
}

bool BrowserDataSourceFileLister::hasChildren(uint64_t item)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_itemNodes.find(item);
    return found != m_itemNodes.end() && found->second->getNumChildren() > 0;
}

bool BrowserDataSourceFileLister::getChildren(uint64_t item, std::vector<BrowserDataItem>& children,
                                              BrowserDataSourceFilter* filter)
{
    // No lock is taken here: the child lister locks for each lookup, and a filter may call back
    // into getItemInfo or getFilePath, which lock too.
    return browserlisting::filteredChildren(this, childLister(), item, children, filter);
}

bool BrowserDataSourceFileLister::containsAcceptedItem(uint64_t item, BrowserDataSourceFilter* filter)
{
    return browserlisting::containsAcceptedItem(this, childLister(), item, filter);
}

browserlisting::ChildLister BrowserDataSourceFileLister::childLister()
{
    // Captures this, so the returned function must not outlive the lister.
    return [this](uint64_t item, std::vector<browserlisting::ListedChild>& out) { return childrenOf(item, out); };
}

bool BrowserDataSourceFileLister::getItemInfo(uint64_t item, BrowserItemInfo& info)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_itemNodes.find(item);
    if (found == m_itemNodes.end())
        return false;
    std::string text = m_rootPath;
    // Exactly one slash joins root and name: "/a" becomes "/a/", and an empty root becomes "/".
    if (text.empty() || text.back() != '/')
        text += '/';
    info.texts[0] = text + browserlisting::relativeName(found->second, nullptr);
    return true;
}

bool BrowserDataSourceFileLister::getFilePath(uint64_t item, std::string& path)
{
    std::lock_guard lock(m_mutex);
    // Searches the path map rather than the nodes, so an item can exist in the tree and still give
    // false here.
    const auto found = m_itemPaths.find(item);
    if (found == m_itemPaths.end())
        return false;
    path = found->second;
    return true;
}

uint32_t BrowserDataSourceFileLister::getMaxDepth()
{
    std::lock_guard lock(m_mutex);
    return m_maxDepth;
}
