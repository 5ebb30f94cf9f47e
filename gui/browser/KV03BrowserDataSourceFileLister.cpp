/*
 * Keeps several root folders as subtrees of one top node and refills them one by one while other
 * threads query. fill() claims the busy flag, picks the root ids under the mutex, lets fillRoot()
 * list and build each root without it, tells the listeners and gives the flag back through
 * endFill(). The mutex guards the tree, the per-root maps and the paths, while the busy flag keeps
 * clear() and setRootPath() from changing them during a fill. Filters and listeners are called
 * without the mutex, since it is not recursive and they may query the lister again.
 */
#include "KV03BrowserDataSourceFileLister.h"

#include <TVK/FolderScan.h>
#include <TVK/Log.h>

#include <algorithm>
#include <set>

using browserlisting::NodeMap;
using browserlisting::PathMap;

KV03BrowserDataSourceFileLister::KV03BrowserDataSourceFileLister(uint64_t id, const std::string& topName,
                                                                 const std::vector<FileListerRoot>& roots,
                                                                 bool /*fillAtOnce*/)
    : BrowserDataSource(id), m_roots(roots), m_topNode(std::make_unique<tessiv::TreeNode>(0, nullptr))
{
    m_topNode->setName(topName);
    for (FileListerRoot& root : m_roots) {
        root.path = browserlisting::withoutTrailingSlash(root.path);
        m_rootStopRequests.try_emplace(root.id, false);
        // Root items take their tags from the id counter while findNode() looks them up by root
        // id, so the roots must come numbered 1, 2, ... in order for the two to agree. Two roots
        // get 1 and 2, and the first listed entry then gets 3.
        auto* node = new tessiv::TreeNode(static_cast<int32_t>(static_cast<uint32_t>(m_nextItemId++)), m_topNode.get());
        node->setName(root.name);
        m_topNode->addChild(node);
        m_rootNodes.try_emplace(root.id, node);
        m_rootNeedsFill.try_emplace(root.id, true);
        m_rootItemNodes.try_emplace(root.id);
        m_rootItemPaths.try_emplace(root.id);
    }
}

KV03BrowserDataSourceFileLister::~KV03BrowserDataSourceFileLister()
{
    // The stop goes up before the wait, so the wait lasts only until the fill notices it.
    // Returning sooner would free the tree and the mutex under the filling thread.
    m_stopRequested.store(true, std::memory_order_release);
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy.load(std::memory_order_acquire); });
}

// Test and set happen under one lock, so of two callers just one gets true; that caller owes an
// endFill() on every way out.
bool KV03BrowserDataSourceFileLister::beginFill()
{
    std::lock_guard lock(m_mutex);
    if (m_busy.load(std::memory_order_acquire))
        return false;
    m_busy.store(true, std::memory_order_release);
    return true;
}

// Under the lock, so a waiter cannot go on (or destroy the lister) before this thread
// has let go of it.
void KV03BrowserDataSourceFileLister::endFill()
{
    std::lock_guard lock(m_mutex);
    m_busy.store(false, std::memory_order_release);
    m_idle.notify_all();
}

void KV03BrowserDataSourceFileLister::fill(uint32_t rootId, void*, const std::atomic<int32_t>* dieFlag,
                                           const std::atomic<int32_t>* ownerStop)
{
    if (!beginFill())
        return;
    const bool all = rootId == kAllRoots;
    std::vector<uint32_t> ids;
    {
        std::lock_guard lock(m_mutex);
        for (const FileListerRoot& root : m_roots) {
            // A fill of all roots skips those already listed, while naming one root lists it again
            // even if it needs no listing.
            if (all ? m_rootNodes.count(root.id) && m_rootNeedsFill[root.id]
                    : root.id == rootId && m_rootNodes.count(root.id)) {
                if (std::find(ids.begin(), ids.end(), root.id) == ids.end())
                    ids.push_back(root.id);
            }
        }
    }
    if (!all && ids.empty()) {
        endFill();
        return;
    }
    const FolderScanStop stop{dieFlag, &m_stopRequested, ownerStop};
    for (uint32_t id : ids) {
        if (fillRoot(id, stop) == RootFill::Stopped) {
            endFill();
            return;
        }
    }
    // The mutex is free here, so listeners can query the new tree. The lister still counts as
    // busy: clear() called from a listener does nothing, and setRootPath() on this thread would
    // wait for its own fill.
    if (!ids.empty())
        notifyListeners();
    endFill();
}

KV03BrowserDataSourceFileLister::RootFill KV03BrowserDataSourceFileLister::fillRoot(uint32_t rootId,
                                                                                   const FolderScanStop& stop)
{
    std::string path, name;
    std::vector<std::string> filters;
    uint32_t depth = 0;
    int32_t tag = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto root = std::find_if(m_roots.begin(), m_roots.end(),
                                       [&](const FileListerRoot& r) { return r.id == rootId; });
        path = root->path;
        filters = root->extensionFilters;
        depth = m_maxDepth;
        tag = m_rootNodes.at(rootId)->getTag();
        name = m_rootNodes.at(rootId)->getName();
    }
    // The root's items are built under a node of their own, which replaces the root's
    // node whole: nothing is moved, and a stopped fill only drops its own node.
    auto fresh = std::make_unique<tessiv::TreeNode>(tag, m_topNode.get());
    fresh->setName(name);
    NodeMap nodes;
    PathMap paths;
    browserlisting::ListingTarget target{fresh.get(), &nodes, &paths, m_nextItemId, depth, false};
    bool complete = true;
    if (!path.empty()) {
        logInfo("03 fillContents with ", path);
        std::set<vktstring> listed;
        complete = listFilesWithExtension(path, filters, listed, stop)
                   && browserlisting::buildListingTree(listed, browserlisting::rootPrefixLength(path), target, stop);
    }
    // Stored even when the fill was stopped: if numbering began at 3 and ten nodes were made, the
    // next fill starts at 13, though those ten are dropped.
    m_nextItemId = target.nextId;
    if (!complete || stop.requested())
        return RootFill::Stopped;
    // setRootPath() raises the root's flag before the lister's, so this catches the moment between
    // the two. The exchange also clears the flag, so one request stops one fill of the root at
    // most.
    if (m_rootStopRequests.at(rootId).exchange(false))
        return RootFill::Stopped;

    // Declared before the lock guard and so destroyed after it: the old subtree, which may be
    // large, is freed once the mutex is released. The old maps, swapped into nodes and paths, are
    // freed after that too.
    std::unique_ptr<tessiv::TreeNode> old;
    std::lock_guard lock(m_mutex);
    tessiv::TreeNode*& rootNode = m_rootNodes.at(rootId);
    // Inserting before removing keeps the root's place among its siblings, because the old node
    // marks the spot.
    m_topNode->insertChildBefore(rootNode, fresh.get());
    old.reset(m_topNode->removeChild(rootNode));
    rootNode = fresh.release();
    // The maps hold raw pointers into the subtree, so they change under the same lock as the node;
    // otherwise a lookup could reach a deleted node.
    m_rootItemNodes[rootId].swap(nodes);
    m_rootItemPaths[rootId].swap(paths);
    m_rootNeedsFill[rootId] = false;
    m_maxDepth = std::max(m_maxDepth, target.maxDepth);
    return RootFill::Filled;
}

void KV03BrowserDataSourceFileLister::refresh(void* data, const std::atomic<int32_t>* dieFlag,
                                              const std::atomic<int32_t>* ownerStop)
{
    if (!isBusy())
        fill(kAllRoots, data, dieFlag, ownerStop);
}

// With the lock held: the root's node is replaced by an empty one of the same id and
// name; the old one (and its items) is deleted.
void KV03BrowserDataSourceFileLister::dropItems(uint32_t rootId)
{
    m_rootItemPaths[rootId].clear();
    m_rootItemNodes[rootId].clear();
    const auto found = m_rootNodes.find(rootId);
    if (found == m_rootNodes.end())
        return;
    tessiv::TreeNode* old = found->second;
    auto* empty = new tessiv::TreeNode(old->getTag(), m_topNode.get());
    empty->setName(old->getName());
    m_topNode->insertChildBefore(old, empty);
    delete m_topNode->removeChild(old);
    found->second = empty;
}

void KV03BrowserDataSourceFileLister::clear()
{
    std::lock_guard lock(m_mutex);
    if (m_busy.load(std::memory_order_acquire))
        return;
    // dropItems() replaces the mapped pointers but adds or removes no key here, so the loop over
    // the map stays valid.
    for (auto& [id, node] : m_rootNodes) {
        dropItems(id);
        m_rootNeedsFill[id] = true;
    }
}

bool KV03BrowserDataSourceFileLister::setRootPath(uint32_t rootId, const std::string& path, bool /*fillNow*/)
{
    std::unique_lock lock(m_mutex);
    if (m_busy.load(std::memory_order_acquire)) {
        const auto rootStop = m_rootStopRequests.find(rootId);
        if (rootStop != m_rootStopRequests.end())
            rootStop->second.store(true);
        m_stopRequested.store(true, std::memory_order_release);
        // Waiting releases the mutex, which the fill needs in order to end. On return it is held
        // again and stays held to the end of the method, so no new fill can begin before the new
        // path is in place.
        m_idle.wait(lock, [this] { return !m_busy.load(std::memory_order_acquire); });
        m_stopRequested.store(false, std::memory_order_release);
        // The fill ended on the lister's stop: the root's own request must not stop
        // the next fill of that root.
        if (rootStop != m_rootStopRequests.end())
            rootStop->second.store(false);
    }
    const auto root =
        std::find_if(m_roots.begin(), m_roots.end(), [&](const FileListerRoot& r) { return r.id == rootId; });
    if (root == m_roots.end())
        return false;
    dropItems(rootId);
    root->path = browserlisting::withoutTrailingSlash(path);
    m_rootNeedsFill[rootId] = true;
    return true;
}

bool KV03BrowserDataSourceFileLister::hasContents()
{
    std::lock_guard lock(m_mutex);
    for (const auto& [id, needed] : m_rootNeedsFill)
        if (needed)
            return false;
    for (const auto& [id, node] : m_rootNodes)
        if (node->getNumChildren() > 0)
            return true;
    return false;
}

bool KV03BrowserDataSourceFileLister::hasRootPaths()
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_roots.begin(), m_roots.end(), [](const FileListerRoot& r) { return !r.path.empty(); });
}

bool KV03BrowserDataSourceFileLister::hasRootPath(uint32_t rootId)
{
    std::string path;
    return getRootPath(rootId, path) && !path.empty();
}

bool KV03BrowserDataSourceFileLister::getRootPath(uint32_t rootId, std::string& path)
{
    std::lock_guard lock(m_mutex);
    for (const FileListerRoot& root : m_roots) {
        if (root.id == rootId) {
            path = root.path;
            return true;
        }
    }
    return false;
}

// With the lock held.
tessiv::TreeNode* KV03BrowserDataSourceFileLister::findNode(uint64_t item)
{
    if (item == 0)
        return m_topNode.get();
    // Without the range test the cast would cut item 4294967297 down to 1 and find root 1.
    if (item <= 0xFFFFFFFFu) {
        const auto root = m_rootNodes.find(static_cast<uint32_t>(item));
        if (root != m_rootNodes.end())
            return root->second;
    }
    for (const auto& [id, nodes] : m_rootItemNodes) {
        const auto found = nodes.find(item);
        if (found != nodes.end())
            return found->second;
    }
    return nullptr;
}

bool KV03BrowserDataSourceFileLister::childrenOf(uint64_t item, std::vector<browserlisting::ListedChild>& out)
{
    std::lock_guard lock(m_mutex);
    const tessiv::TreeNode* node = findNode(item);
    if (!node)
        return false;
    browserlisting::copyChildren(*node, out);
    return true;
}

bool KV03BrowserDataSourceFileLister::hasChildren(uint64_t item)
{
    std::lock_guard lock(m_mutex);
    const tessiv::TreeNode* node = findNode(item);
    return node && node->getNumChildren() > 0;
}

bool KV03BrowserDataSourceFileLister::getChildren(uint64_t item, std::vector<BrowserDataItem>& children,
                                                  BrowserDataSourceFilter* filter)
{
    return browserlisting::filteredChildren(this, childLister(), item, children, filter);
}

bool KV03BrowserDataSourceFileLister::containsAcceptedItem(uint64_t item, BrowserDataSourceFilter* filter)
{
    return browserlisting::containsAcceptedItem(this, childLister(), item, filter);
}

browserlisting::ChildLister KV03BrowserDataSourceFileLister::childLister()
{
    // Each call locks for one level only, so a filter walk may meet a swap between two levels; an
    // id that is gone by then simply yields no children.
    return [this](uint64_t item, std::vector<browserlisting::ListedChild>& out) { return childrenOf(item, out); };
}

bool KV03BrowserDataSourceFileLister::getItemInfo(uint64_t item, BrowserItemInfo& info)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [id, nodes] : m_rootItemNodes) {
        const auto rootNode = m_rootNodes.find(id);
        const auto found = nodes.find(item);
        if (rootNode == m_rootNodes.end() || found == nodes.end())
            continue;
        const auto root =
            std::find_if(m_roots.begin(), m_roots.end(), [&](const FileListerRoot& r) { return r.id == id; });
        std::string text = root->path;
        // With root path "/music", folder "drums" and file "kick.wav" the text is
        // "/music/drums/kick.wav"; a root path of "/" already ends in the slash and gets no second
        // one.
        if (text.empty() || text.back() != '/')
            text += '/';
        info.texts[0] = text + browserlisting::relativeName(found->second, rootNode->second);
        return true;
    }
    return false;
}

bool KV03BrowserDataSourceFileLister::getFilePath(uint64_t item, std::string& path)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [id, paths] : m_rootItemPaths) {
        const auto found = paths.find(item);
        if (found != paths.end()) {
            path = found->second;
            return true;
        }
    }
    return false;
}

// Levels are counted below a root item, so "drums/kick.wav" counts as 2. The value is the largest
// seen since construction: neither clear() nor a shallower listing lowers it.
uint32_t KV03BrowserDataSourceFileLister::getMaxDepth()
{
    std::lock_guard lock(m_mutex);
    return m_maxDepth;
}
