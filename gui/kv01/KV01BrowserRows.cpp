// The browser's row list: listing from the data source, filters, opening and closing
// folders, rebuilds and the file listers' listing requests.
//
// A rebuild may run on the worker (request 0, a source's change notice) or on the
// user-interface thread (a new text filter). It reads only what it copies at its
// start (the root row, the filter it keeps a reference to, the open-everything flag),
// lists into a list of its own and hands that over; the user-interface thread takes
// the newest one in at its next idle, so the rows themselves are never touched off
// that thread.
#include "KV01BrowserContainer.h"

#include "BrowserDataSourceFileLister.h"
#include "KV03BrowserDataSourceFileLister.h"
#include "TextFold.h"

#include <TVK/Strings.h>
#include <TVK/WorkerThread.h>

#include <algorithm>
#include <utility>

using Browser = KV01BrowserContainer::KV01Browser;

namespace {

constexpr const char* kListingText = "...Listing Files...";
constexpr const char* kSeveralRootsName = "Files";

// The root path as the lister's own item text gives it: queried under the lister's
// lock, unlike rootPath(), which the user-interface thread may be changing.
bool listedRootPath(BrowserDataSourceFileLister& lister, std::string& path)
{
    BrowserItemInfo info;
    if (!lister.getItemInfo(0, info) || info.texts[0].empty())
        return false;
    path = info.texts[0];
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return true;
}

// Calls f(lister, hasRoot) when the source is a file lister, one root or several;
// false for any other source.
template <typename F>
bool withFileLister(BrowserDataSource* source, F&& f)
{
    if (auto* lister = dynamic_cast<BrowserDataSourceFileLister*>(source)) {
        f(*lister, lister->hasRootPath());
        return true;
    }
    if (auto* multi = dynamic_cast<KV03BrowserDataSourceFileLister*>(source)) {
        f(*multi, multi->hasRootPaths());
        return true;
    }
    return false;
}

} // namespace

// ---- the text filter -------------------------------------------------------------------

BrowserDataSourceFilterItemName::BrowserDataSourceFilterItemName(std::string text) : m_text(std::move(text))
{
    m_lowered = tessiv::foldedForFind(m_text);
}

bool BrowserDataSourceFilterItemName::accept(BrowserDataSource* source, uint64_t item)
{
    if (!source)
        return false;
    BrowserItemInfo info;
    source->getItemInfo(item, info);
    if (info.texts[0].empty())
        return false;
    // Any letter's case, not only ASCII's: "über" finds "Über".
    return tessiv::foldedForFind(info.texts[0]).find(m_lowered) != std::string::npos;
}

// ---- source and requests -----------------------------------------------------------------

void Browser::setDataSource(BrowserDataSource* dataSource, BrowserDataTagSource* tagSource)
{
    if (m_dataSource) {
        // A new source replaces the old one and its root row: the old one's fill stops
        // before its next entry, and no request or notice of it reaches the view after.
        m_stopFill.store(1, std::memory_order_release);
        m_dataSource->removeListener(this);
        if (tessiv::WorkerThread* worker = tessiv::WorkerThread::existing())
            worker->removeRequestsAndWait(this);
        m_stopFill.store(0, std::memory_order_release);
        m_listingQueued.store(false, std::memory_order_release);
        dropPendingRows();
        m_savedFolderStates.clear();
        resetSelectionState();
    }
    m_dataSource = dataSource;
    m_tagSource = tagSource;
    BrowserRow root;
    root.id = 0;
    root.state = BrowserRow::kOpenFolder;
    root.depth = 0;
    root.name = m_settings.rootName;
    root.parentId = -1;
    {
        m_rowsLock.lock();
        m_rows.assign(1, root);
        m_rowsLock.unlock();
    }
    if (!dataSource)
        return;
    dataSource->addListener(this);
    queueRequest(kRebuildRequest);
}

void Browser::queueRequest(int32_t request)
{
    tessiv::WorkerThread::instance()->addToRequestQueue(this, request, nullptr, nullptr, 0);
}

void Browser::handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag)
{
    if (request == kRebuildRequest) {
        rebuildRows();
        return;
    }
    if (request != kListingRequest)
        return;
    m_listingQueued.store(false, std::memory_order_release);
    if (dieFlag && dieFlag->load(std::memory_order_acquire) != 0)
        return;
    // The worker's die flag and the view's own stop flag, so that the worker's end or
    // the view's destruction ends the walk before the next entry.
    withFileLister(m_dataSource, [&](auto& lister, bool hasRoot) {
        if (hasRoot && !lister.hasContents())
            lister.refresh(data, dieFlag, &m_stopFill);
    });
}

void Browser::runListingTrigger()
{
    bool needed = false;
    withFileLister(m_dataSource, [&](auto& lister, bool hasRoot) {
        needed = hasRoot && !lister.hasContents() && !lister.isBusy();
    });
    if (!needed)
        return;
    if (!m_listingQueued.exchange(true, std::memory_order_acq_rel))
        queueRequest(kListingRequest);
    m_rowsLock.lock();
    if (!m_rows.empty())
        m_rows.front().name = kListingText;
    m_rowsLock.unlock();
}

void Browser::dataSourceChanged(BrowserDataSource* source)
{
    if (source && source == m_dataSource)
        rebuildRows();
}

// ---- listing -------------------------------------------------------------------------------

Browser::ListingOptions Browser::currentOptions(bool openAll) const
{
    ListingOptions options;
    {
        std::lock_guard lock(m_filterMutex);
        options.filter = m_nameFilter;
    }
    options.openAll = openAll;
    return options;
}

bool Browser::hasNameFilter() const
{
    std::lock_guard lock(m_filterMutex);
    return m_nameFilter != nullptr;
}

void Browser::listChildren(uint64_t parent, uint8_t depth, std::vector<BrowserRow>& out, const ListingOptions& options)
{
    std::vector<BrowserDataItem> entries;
    if (!m_dataSource || !m_dataSource->getChildren(parent, entries, options.filter.get()))
        return;
    for (BrowserDataItem& entry : entries) {
        const bool folder = m_dataSource->hasChildren(entry.id);
        uint8_t state = BrowserRow::kItem;
        if (folder) {
            state = BrowserRow::kClosedFolder;
            if (options.folderStates) {
                const auto saved = options.folderStates->find(entry.id);
                if (saved != options.folderStates->end())
                    state = saved->second;
            }
        }
        bool open = folder && (state == BrowserRow::kOpenFolder || options.openAll);
        if (folder && !open && parent == 0 && options.autoExpand) {
            const auto& roots = m_settings.autoExpandSingleLevelRoots;
            open = std::find(roots.begin(), roots.end(), entry.name) != roots.end();
        }
        BrowserRow row;
        row.id = entry.id;
        row.state = open ? BrowserRow::kOpenFolder : state;
        row.depth = depth;
        row.name = std::move(entry.name);
        row.parentId = int64_t(parent);
        out.push_back(std::move(row));
        // The depth is one byte: a deeper tree shows its folders closed there.
        if (open && depth < 255)
            listChildren(out.back().id, uint8_t(depth + 1), out, options);
        else if (open)
            out.back().state = BrowserRow::kClosedFolder;
    }
}

void Browser::rebuildRows()
{
    BrowserDataSource* source = m_dataSource;
    if (!source)
        return;
    const uint64_t generation = m_nextGeneration.fetch_add(1, std::memory_order_acq_rel);
    BrowserRow root;
    root.state = BrowserRow::kOpenFolder;
    root.name = m_settings.rootName;
    m_rowsLock.lock();
    if (!m_rows.empty())
        root = m_rows.front();
    m_rowsLock.unlock();
    // The children are listed below it: a root row closed by the user opens again.
    root.state = BrowserRow::kOpenFolder;

    ListingOptions options = currentOptions(m_expandAll.load(std::memory_order_acquire));
    if (auto* lister = dynamic_cast<BrowserDataSourceFileLister*>(source)) {
        std::string path;
        if (listedRootPath(*lister, path))
            root.name = path;
    } else if (dynamic_cast<KV03BrowserDataSourceFileLister*>(source)) {
        root.name = kSeveralRootsName;
        options.autoExpand = !m_settings.autoExpandSingleLevelRoots.empty();
    }

    m_rebuilding.fetch_add(1, std::memory_order_acq_rel);
    std::vector<BrowserRow> rows;
    rows.push_back(std::move(root));
    listChildren(0, 1, rows, options);
    m_rebuilding.fetch_sub(1, std::memory_order_acq_rel);
    handOverRows(std::move(rows), generation);
}

void Browser::handOverRows(std::vector<BrowserRow>&& rows, uint64_t generation)
{
    std::vector<BrowserRow> dropped;
    {
        std::lock_guard lock(m_pendingMutex);
        if (generation <= m_takenGeneration || (m_rowsPending.load() && generation < m_pendingGeneration))
            return;
        dropped.swap(m_pendingRows);
        m_pendingRows = std::move(rows);
        m_pendingGeneration = generation;
        m_rowsPending.store(true, std::memory_order_release);
    }
}

void Browser::takePendingRows()
{
    if (!m_rowsPending.load(std::memory_order_acquire))
        return;
    std::vector<BrowserRow> rows;
    {
        std::lock_guard lock(m_pendingMutex);
        if (!m_rowsPending.load())
            return;
        rows.swap(m_pendingRows);
        m_takenGeneration = m_pendingGeneration;
        m_rowsPending.store(false, std::memory_order_release);
    }
    m_savedFolderStates.clear();
    resetSelectionState();
    m_rowsLock.lock();
    m_rows.swap(rows);
    m_fullListRowCount = 0;
    m_rowsLock.unlock();
    updateContentHeight();
    invalid();
}

void Browser::dropPendingRows()
{
    std::lock_guard lock(m_pendingMutex);
    m_pendingRows.clear();
    m_takenGeneration = m_nextGeneration.fetch_add(1);
    m_rowsPending.store(false, std::memory_order_release);
}

bool Browser::isDirty() const { return m_rowsPending.load(std::memory_order_acquire) || CScrollView::isDirty(); }

bool Browser::invalidateDirtyViews()
{
    takePendingRows();
    return CScrollView::invalidateDirtyViews();
}

void Browser::resetSelectionState()
{
    m_selection.clear();
    m_rangeDirection = 0;
    m_anchorRow = -1;
    m_pressedRow = -1;
}

// ---- opening and closing -------------------------------------------------------------------

void Browser::expandRow(size_t row)
{
    if (row >= m_rows.size() || m_rows[row].state != BrowserRow::kClosedFolder)
        return;
    std::vector<BrowserRow> children;
    ListingOptions options = currentOptions(false);
    options.folderStates = &m_savedFolderStates;
    if (m_rows[row].depth < 255)
        listChildren(m_rows[row].id, uint8_t(m_rows[row].depth + 1), children, options);
    m_rowsLock.lock();
    m_rows[row].state = BrowserRow::kOpenFolder;
    m_rows.insert(m_rows.begin() + std::ptrdiff_t(row) + 1, std::make_move_iterator(children.begin()),
                  std::make_move_iterator(children.end()));
    m_rowsLock.unlock();
}

void Browser::collapseRow(size_t row)
{
    if (row >= m_rows.size() || m_rows[row].state != BrowserRow::kOpenFolder)
        return;
    // The rows below a folder follow it directly, deeper than it.
    const uint8_t depth = m_rows[row].depth;
    size_t end = row + 1;
    while (end < m_rows.size() && m_rows[end].depth > depth) {
        if (m_rows[end].state != BrowserRow::kItem)
            m_savedFolderStates[m_rows[end].id] = m_rows[end].state;
        ++end;
    }
    m_rowsLock.lock();
    m_rows[row].state = BrowserRow::kClosedFolder;
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(row) + 1, m_rows.begin() + std::ptrdiff_t(end));
    m_rowsLock.unlock();
}

int64_t Browser::findRowOfItem(uint64_t item) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == item)
            return int64_t(i);
    return -1;
}

// ---- the container's operations ----------------------------------------------------------

void Browser::resetToRoot()
{
    // Rows listed before the reset would otherwise come back with the next idle.
    dropPendingRows();
    m_savedFolderStates.clear();
    resetSelectionState();
    m_rowsLock.lock();
    if (m_rows.size() > 1)
        m_rows.resize(1);
    m_fullListRowCount = 0;
    m_rowsLock.unlock();
    invalid();
}

void Browser::setRootText(const std::string& text)
{
    m_rowsLock.lock();
    if (!m_rows.empty())
        m_rows.front().name = text;
    m_rowsLock.unlock();
    invalid();
}

void Browser::setTextFilter(const std::string& text)
{
    std::shared_ptr<BrowserDataSourceFilterItemName> replaced;
    {
        std::lock_guard lock(m_filterMutex);
        replaced = std::move(m_nameFilter);
        if (!text.empty())
            m_nameFilter = std::make_shared<BrowserDataSourceFilterItemName>(text);
    }
    m_expandAll.store(wantsExpandAll(), std::memory_order_release);
    // A rebuild still running elsewhere keeps its own reference to the old filter.
    replaced.reset();
    rebuildRows();
    takePendingRows();
}

void Browser::setProductFilter(const std::vector<int64_t>& productIds)
{
    if (!m_tagSource)
        return;
    // Before the source queues its reload, whose rebuild reads the flag.
    m_expandAll.store(wantsExpandAll(), std::memory_order_release);
    m_tagSource->setSelectedTags(0, productIds);
}

bool Browser::wantsExpandAll(int32_t changingType, const std::vector<int64_t>* changingTags) const
{
    if (hasNameFilter())
        return true;
    if (!m_tagSource)
        return false;
    for (int32_t category : {2, 3}) {
        if (category == changingType && changingTags) {
            if (!changingTags->empty())
                return true;
            continue;
        }
        std::vector<int64_t> selected;
        m_tagSource->getSelectedTags(uint32_t(category), selected);
        if (!selected.empty())
            return true;
    }
    return false;
}

void Browser::tagSelectionChanged(int32_t tagType, const std::vector<int64_t>& tags)
{
    if (!m_tagSource || tagType < 0)
        return;
    const bool attributesOrTypes = tagType == 2 || tagType == 3;
    // The flag is set before the source queues its reload, whose rebuild reads it; the
    // source's own answer afterwards decides, with one more rebuild when it differs.
    if (attributesOrTypes)
        m_expandAll.store(wantsExpandAll(tagType, &tags), std::memory_order_release);
    m_tagSource->setSelectedTags(uint32_t(tagType), tags);
    if (!attributesOrTypes)
        return;
    const bool expand = wantsExpandAll();
    if (m_expandAll.exchange(expand, std::memory_order_acq_rel) != expand)
        queueRequest(kRebuildRequest);
}
