/*
 * Keeps one database handler, one scanner working on it and the browser data sources that read
 * through it, and decides which products need scanning by comparing the installed banks' versions
 * with the stored product rows. initialize opens the handler and then makes the scanner, so a null
 * m_scanner means a session without a preset database, and the synchronising calls return at once.
 * Saved files and changes in the user folder go to the scanner as well. Three locks divide the
 * shared state: the handler's recursive lock covers sequences of database work, m_sourcesLock the
 * list of sources, and m_marksLock the unreadable marks and save outcomes.
 */
#include "DatabaseManager.h"

#include "DatabaseHandler.h"
#include "PresetBrowserDataSource.h"
#include "PresetFileScanner.h"

#include <BankManager.h>

#include <TVK/Files.h>
#include <TVK/FolderWatcher.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <algorithm>
#include <map>

namespace tessiv::Vexa {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The result points into rows, so it holds only as long as that vector is neither changed nor
// destroyed. Null means the product has no stored row.
const ProductRow* findProduct(const std::vector<ProductRow>& rows, int32_t productId)
{
    auto it = std::find_if(rows.begin(), rows.end(),
                           [productId](const ProductRow& row) { return row.productId == productId; });
    return it == rows.end() ? nullptr : &*it;
}

ProductRow productFromBank(const Bank& bank, int32_t productId)
{
    return ProductRow{bank.vendor, bank.product, bank.version, productId, 0};
}

BankRow bankRow(int32_t bankId, const vktstring& name, uint32_t version)
{
    return BankRow{bankId, name, {}, {}, static_cast<int32_t>(version), 0};
}

} // namespace

DatabaseManager::DatabaseManager() = default;

// The order matters: the watcher's callback uses the scanner, and both the sources and the scanner
// hold a plain pointer to the handler, so the handler goes last.
DatabaseManager::~DatabaseManager()
{
    stopWatching();
    {
        std::lock_guard<std::mutex> guard(m_sourcesLock);
        m_dataSources.clear();
    }
    m_scanner.reset();
    m_handler.reset();
}

// Only stores the value; the handler receives it at the next initialize.
void DatabaseManager::setBusyTimeoutMs(int ms) { s_busyTimeoutMs.store(ms); }

void DatabaseManager::initialize(bool replay)
{
    // The old scanner refers to the old handler, so it goes first. Sources keep their
    // handler: the same object opens the file again.
    stopWatching();
    m_scanner.reset();
    if (m_handler) {
        m_handler->close();
        m_handler->setBusyTimeoutMs(s_busyTimeoutMs.load());
    } else
        m_handler = std::make_unique<DatabaseHandler>(s_busyTimeoutMs.load());

    const vktstring dataFolder = getUserDataFolder("Tessiv", "Castine");
    // Leaving here keeps the handler object but without a connection, and m_scanner stays null.
    if (dataFolder.empty()) {
        logError("DatabaseManager::initialize no user data folder, running without the preset database");
        return;
    }
    vktstring folder;
    toForwardSlashes(dataFolder, folder);
    folder += "/DBs";
    // Without a file the presets are listed from memory all the same.
    const bool opened = createFolder(folder) == 0
                            ? m_handler->initialize(folder + "/dbPresets.db")
                            : m_handler->initializeInMemory("cannot create " + folder);
    // Reached with false when the file could not be opened at all, or when the database in memory
    // could not be made above; memory is then tried once more before the session goes on without a
    // database.
    if (!opened && !m_handler->initializeInMemory("cannot open " + folder + "/dbPresets.db")) {
        logError("DatabaseManager::initialize running without the preset database");
        return;
    }
    m_scanner = std::make_unique<PresetFileScanner>(m_handler.get());
    if (replay)
        replayScanningOperations();
}

// The new source is owned by m_dataSources; the caller gets a plain pointer and gives it back
// through destroyPresetBrowserDataSource. Product ids are translated to row ids, and an id without
// a stored row is left out: for {100, 200} with only 100 stored, under row id 7, the source gets
// {7}.
PresetBrowserDataSource* DatabaseManager::createPresetBrowserDataSource(uint64_t identifier,
                                                                        const std::vector<int32_t>& productIds)
{
    std::vector<int64_t> rowIds;
    if (m_handler) {
        std::vector<ProductRow> products;
        m_handler->getProducts(products);
        for (int32_t productId : productIds)
            if (const ProductRow* row = findProduct(products, productId))
                rowIds.push_back(row->id);
    }
    auto source = std::make_unique<PresetBrowserDataSource>(identifier, m_handler.get(), rowIds);
    // Taken before the move below, which leaves source null.
    PresetBrowserDataSource* created = source.get();
    {
        std::lock_guard<std::mutex> guard(m_sourcesLock);
        m_dataSources.push_back(std::move(source));
    }
    // The folders may have changed since the last session or the last editor.
    if (m_scanner) {
        // Watching starts before the sync is queued, so a change made while that sync runs queues
        // another one.
        startWatching();
        m_scanner->queueUserSync();
    }
    return created;
}

// Does nothing while a watcher exists, so each new source may call it.
void DatabaseManager::startWatching()
{
    if (m_watcher)
        return;
    const vktstring prefix = PresetFileScanner::userPresetFolder();
    if (prefix.empty())
        return;
    // The products' user folders lie side by side in it; made here so that the first
    // one made later is seen.
    const vktstring folder = getParentFolder(prefix);
    if (createFolder(folder) != 0) {
        logError("DatabaseManager cannot make ", folder, ": the browser follows the user's presets at each opening only");
        return;
    }
    m_watcher = new FolderWatcher(folder, &DatabaseManager::userFolderChanged, this, FolderWatcher::Tree{});
}

// Clearing the pointer makes a second call harmless and lets the next startWatching make a new
// watcher.
void DatabaseManager::stopWatching()
{
    if (!m_watcher)
        return;
    int32_t done = 0;
    m_watcher->die(&done);
    m_watcher = nullptr;
}

// The context is the manager that startWatching passed in. The changed path is ignored: whatever
// changed, a sync of the user's presets is queued.
void DatabaseManager::userFolderChanged(const char*, void* context)
{
    // The scanner outlives the watcher: both are stopped in that order.
    auto* manager = static_cast<DatabaseManager*>(context);
    if (PresetFileScanner* scanner = manager->m_scanner.get())
        scanner->queueUserSync();
}

void DatabaseManager::setPresetReadable(const std::string& path, bool readable, bool notify)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_marksLock);
        // True only when the set really changed: erase answers 0 for a path without a mark, and
        // insert answers false for one already marked. Marking the same path unreadable twice
        // therefore counts and notifies once.
        changed = readable ? m_unreadable.erase(path) != 0 : m_unreadable.insert(path).second;
    }
    if (changed)
        ++m_markChanges;
    if (!changed || !notify)
        return;
    // m_marksLock is released by now, so a listener may call isPresetUnreadable. m_sourcesLock is
    // held during the calls and is not recursive, so a listener must not create or destroy a
    // source from here on this thread.
    std::lock_guard<std::mutex> guard(m_sourcesLock);
    for (auto& source : m_dataSources)
        source->notifyListeners();
}

bool DatabaseManager::isPresetUnreadable(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(m_marksLock);
    return m_unreadable.count(path) != 0;
}

// A number to compare with an earlier one, not a pure count of syncs: 3 syncs and 2 changed marks
// give 5. A changed mark moves it even when the sources were not notified.
uint64_t DatabaseManager::userSyncs() const
{
    return (m_scanner ? m_scanner->userSyncs() : 0) + m_markChanges.load();
}

void DatabaseManager::destroyPresetBrowserDataSource(PresetBrowserDataSource* source)
{
    if (!source)
        return;
    std::unique_ptr<PresetBrowserDataSource> doomed;
    {
        std::lock_guard<std::mutex> guard(m_sourcesLock);
        auto it = std::find_if(m_dataSources.begin(), m_dataSources.end(),
                               [source](const auto& listed) { return listed.get() == source; });
        if (it != m_dataSources.end()) {
            // Moved out first, so that erase destroys an empty pointer and the source itself
            // outlives the lock.
            doomed = std::move(*it);
            m_dataSources.erase(it);
        } else {
            // A source that is not in the list is deleted too, so the pointer must still be alive
            // and may be passed here only once.
            doomed.reset(source);
        }
    }
    // Outside the list's lock: the destructor waits for a running reload, which may
    // be one that reloadAllSources does not own.
    doomed.reset();
    bool none = false;
    {
        // The list is looked at again because it was unlocked while the source was destroyed.
        std::lock_guard<std::mutex> guard(m_sourcesLock);
        none = m_dataSources.empty();
    }
    if (none)
        stopWatching();
}

void DatabaseManager::reloadAllSources()
{
    // Held over the whole loop, so no source can leave the list while it is being reloaded.
    std::lock_guard<std::mutex> guard(m_sourcesLock);
    for (auto& source : m_dataSources)
        source->reload();
}

// Without a scanner the outcome is recorded here at once, so whoever asks takeSaveOutcome for this
// path still gets an answer.
void DatabaseManager::addSavedPreset(int32_t productId, const vktstring& path)
{
    if (m_scanner)
        m_scanner->addSavedFile(productId, path);
    else
        setSaveOutcome(path, "The preset \"" + removeFileExtension(getFileName(path)) +
                                 "\" is saved, but there is no preset database this session.");
}

// An empty text is kept like any other but not logged. It lets takeSaveOutcome answer true with
// nothing to report, as distinct from false for no outcome yet.
void DatabaseManager::setSaveOutcome(const std::string& path, const std::string& text)
{
    if (!text.empty())
        logError("DatabaseManager: ", text);
    std::lock_guard<std::mutex> guard(m_marksLock);
    m_saveOutcomes.emplace_back(path, text);
    // Outcomes no editor asks for (it closed) go in time.
    while (m_saveOutcomes.size() > 64)
        m_saveOutcomes.pop_front();
}

// Hands out each outcome once, the oldest first when a path has several. On false, text is left as
// it was.
bool DatabaseManager::takeSaveOutcome(const std::string& path, std::string& text)
{
    std::lock_guard<std::mutex> guard(m_marksLock);
    for (auto it = m_saveOutcomes.begin(); it != m_saveOutcomes.end(); ++it) {
        if (it->first != path)
            continue;
        text = it->second;
        m_saveOutcomes.erase(it);
        return true;
    }
    return false;
}

void DatabaseManager::syncProduct(int32_t productId) { syncProducts({productId}); }

// Handles only the products asked for and never removes one: an id without a bank is skipped. No
// stored row leads to an insert and a new-product scan, a different version (stored 3, bank 4, or
// the reverse) to an update and a changed-product scan, and an equal version to nothing.
void DatabaseManager::syncProducts(const std::vector<int32_t>& productIds)
{
    if (!m_scanner)
        return;
    BankManager* banks = BankManager::instance();
    if (!banks)
        return;
    // One synchronisation at a time, and no scanner write between reading the
    // products and writing them.
    Guard guard(m_handler->lock());
    m_handler->reportNextWriteFailure();
    std::vector<ProductRow> stored;
    m_handler->getProducts(stored);
    bool inserted = false;
    bool changed = false;
    for (int32_t productId : productIds) {
        const Bank* bank = banks->getBank(productId);
        if (!bank)
            continue;
        const ProductRow* row = findProduct(stored, productId);
        if (!row) {
            m_handler->insertProduct(productFromBank(*bank, productId));
            m_handler->insertBank(bankRow(productId, {}, bank->version));
            m_scanner->addNewProduct(productId);
            inserted = true;
        } else if (row->version != bank->version) {
            // A copy of the stored row, so that everything but the version is passed on unchanged.
            ProductRow update = *row;
            update.version = bank->version;
            m_handler->updateProductVersion(update);
            m_handler->updateBankVersion(bankRow(productId, {}, bank->version));
            m_scanner->addChangedProduct(productId);
            changed = true;
        }
    }
    if (inserted || changed) {
        // The id caches are reloaded before the scans are queued, so that no queued scan starts on
        // caches from before these rows.
        m_handler->reloadProductIds();
        m_handler->reloadBankIds();
        m_scanner->queueProductScans();
    }
}

// Compares everything installed with everything stored, which also finds products that are gone.
// With 10 (version 2) and 20 installed, and 10 (version 1) and 30 stored, 10 is changed, 20 is new
// and 30 is removed. The lists are filled first and written afterwards.
void DatabaseManager::replayScanningOperations()
{
    if (!m_scanner)
        return;
    BankManager* banks = BankManager::instance();
    if (!banks)
        return;
    std::map<int32_t, Bank*> installed;
    banks->getProductBanks(installed);

    Guard guard(m_handler->lock());
    m_handler->reportNextWriteFailure();
    std::vector<ProductRow> stored;
    m_handler->getProducts(stored);

    std::vector<ProductRow> changedProducts;
    std::vector<BankRow> changedBanks;
    std::vector<ProductRow> removedProducts;
    std::vector<int32_t> changedIds;
    for (const ProductRow& row : stored) {
        auto it = installed.find(row.productId);
        if (it == installed.end()) {
            removedProducts.push_back(row);
        } else if (row.version != it->second->version) {
            ProductRow update = row;
            update.version = it->second->version;
            changedProducts.push_back(update);
            changedBanks.push_back(bankRow(row.productId, {}, it->second->version));
            changedIds.push_back(row.productId);
        }
    }
    std::vector<int32_t> newIds;
    for (const auto& [id, bank] : installed)
        if (!findProduct(stored, id))
            newIds.push_back(id);

    for (const ProductRow& row : changedProducts)
        m_handler->updateProductVersion(row);
    for (const BankRow& row : changedBanks)
        m_handler->updateBankVersion(row);
    for (const ProductRow& row : removedProducts) {
        m_handler->deleteProduct(row);
        m_handler->deleteBank(bankRow(row.productId, {}, 0));
    }
    for (int32_t id : newIds)
        m_handler->insertProduct(productFromBank(*installed[id], id));
    for (int32_t id : newIds)
        m_handler->insertBank(bankRow(id, installed[id]->product, installed[id]->version));
    // A replay that only changed versions skips the reload.
    if (!removedProducts.empty() || !newIds.empty()) {
        m_handler->reloadProductIds();
        m_handler->reloadBankIds();
    }

    // Interrupted scans of either kind finish as update scans: what was stored so far
    // is compared with the folder.
    std::vector<ScanningOperationRow> journal;
    m_handler->getScanningOperations(journal);
    // A product that is gone or gets a full scan anyway needs none, and one scan per
    // product is enough.
    const auto contains = [](const std::vector<int32_t>& ids, int32_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // changedIds grows inside the loop, and that is what drops repeats: entries 0 and 1 for an
    // unchanged product 10 add it once, and an entry for a product no longer installed adds
    // nothing.
    for (const ScanningOperationRow& operation : journal)
        if ((operation.operation == 0 || operation.operation == 1) && installed.count(operation.varI) &&
            !contains(newIds, operation.varI) && !contains(changedIds, operation.varI))
            changedIds.push_back(operation.varI);
    // Cleared before the scanner gets its products, so that no entry made for the coming scans is
    // wiped together with the old ones.
    m_handler->clearScanningOperations();

    for (int32_t id : newIds)
        m_scanner->addNewProduct(id);
    for (int32_t id : changedIds)
        m_scanner->addChangedProduct(id);
    m_scanner->queueProductScans();
}

} // namespace tessiv::Vexa
