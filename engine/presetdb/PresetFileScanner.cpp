#include "PresetFileScanner.h"

#include "DatabaseHandler.h"
#include "DatabaseManager.h"

#include <BankManager.h>
#include <PresetManager.h>
#include <Save.h>

#include <TVK/Files.h>
#include <TVK/FolderScan.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/TimeUtil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace tessiv::Vexa {

namespace {

constexpr const char* kPresetFolderSuffix = "/Presets/com.Tessiv.Castine";
// How long one request reads files before it lets the worker's other units in.
constexpr double kReadSliceSeconds = 0.25;

// Only regular files of a sane size are read: a FIFO would block the worker, and
// with it the library's shutdown.
bool isReadablePresetFile(const vktstring& path)
{
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, "preset file", nullptr, &size);
    if (fd < 0)
        return false;
    ::close(fd);
    if (size > PresetFileScanner::kMaxPresetFileBytes) {
        logWarning("PresetFileScanner skips ", path, ": larger than 16 MiB");
        return false;
    }
    return true;
}

// A file without tags of a kind is stored under "N/A", as the browser lists it.
void readTags(const Save& save, std::vector<vktstring>& attributes, std::vector<vktstring>& soundTypes)
{
    save.getSoundAttributes(attributes);
    save.getSoundTypes(soundTypes);
    if (attributes.empty())
        attributes.emplace_back("N/A");
    if (soundTypes.empty())
        soundTypes.emplace_back("N/A");
}

void appendIds(const std::vector<vktstring>& names, const std::map<vktstring, int64_t>& ids,
               std::vector<int64_t>& out)
{
    for (const vktstring& name : names) {
        auto it = ids.find(name);
        if (it != ids.end())
            out.push_back(it->second);
    }
}

} // namespace

PresetFileScanner::PresetFileScanner(DatabaseHandler* handler)
    : m_handler(handler)
{
}

PresetFileScanner::~PresetFileScanner()
{
    // After the library's shutdown the worker is gone; asking for it would start a new one.
    if (WorkerThread* worker = WorkerThread::existing())
        worker->removeRequests(this);
}

void PresetFileScanner::post(int32_t request)
{
    if (WorkerThread* worker = WorkerThread::instance())
        worker->addToRequestQueue(this, request, nullptr, nullptr, 0);
}

void PresetFileScanner::postScanFinished(int32_t kind, int32_t productId)
{
    {
        std::lock_guard<std::mutex> guard(m_requestsLock);
        m_finishedScans.push_back(ScanningOperationRow{kind, productId, {}});
    }
    post(kScanFinished);
}

void PresetFileScanner::addNewProduct(int32_t productId) { m_newProducts.push_back(productId); }

void PresetFileScanner::addChangedProduct(int32_t productId) { m_changedProducts.push_back(productId); }

void PresetFileScanner::queueProductScans()
{
    if (m_newProducts.empty() && m_changedProducts.empty())
        return;
    const auto queue = [this](const std::vector<int32_t>& products, int32_t kind) {
        for (int32_t productId : products) {
            {
                std::lock_guard<std::mutex> guard(m_requestsLock);
                m_scanRequests.push_back(ProductScanRequest{productId, kind});
            }
            // Journalled before it is queued, so a fast scan cannot finish before its row exists.
            m_handler->insertScanningOperation(ScanningOperationRow{kind, productId, {}});
            post(kScanProduct);
        }
    };
    queue(m_newProducts, kFullScan);
    queue(m_changedProducts, kUpdateScan);
    ++m_batches;
    post(kBatchQueued);
    m_newProducts.clear();
    m_changedProducts.clear();
}

void PresetFileScanner::handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag)
{
    (void)data;
    switch (request) {
    case kScanNewFile:
        readNewFiles(dieFlag);
        break;
    case kScanUpdatedFile:
        readUpdatedFiles(dieFlag);
        break;
    case kScanFinished: {
        ScanningOperationRow row;
        {
            std::lock_guard<std::mutex> guard(m_requestsLock);
            if (m_finishedScans.empty())
                break;
            row = m_finishedScans.front();
            m_finishedScans.pop_front();
        }
        // A product whose files are still being read keeps its journal row until they are.
        if (filesQueuedFor(row.varI)) {
            {
                std::lock_guard<std::mutex> guard(m_requestsLock);
                m_finishedScans.push_back(row);
            }
            post(kScanFinished);
            break;
        }
        m_handler->deleteScanningOperation(row);
        break;
    }
    case kScanProduct: {
        ProductScanRequest scan;
        {
            std::lock_guard<std::mutex> guard(m_requestsLock);
            if (m_scanRequests.empty())
                break;
            scan = m_scanRequests.front();
            m_scanRequests.pop_front();
        }
        scanFolder(scan.productId, scan.kind);
        break;
    }
    case kScanSavedFile: {
        NewPresetFile entry;
        {
            std::lock_guard<std::mutex> guard(m_requestsLock);
            if (m_savedFiles.empty())
                break;
            entry = std::move(m_savedFiles.front());
            m_savedFiles.pop_front();
        }
        loadVocabularies();
        scanSavedFile(entry);
        break;
    }
    case kSyncUserFolders:
        syncUserFolders();
        break;
    case kBatchQueued:
        post(kReloadSources);
        break;
    case kReloadSources:
        // Once, after the files being read: a slice that queued itself again comes first.
        if (!m_newFiles.empty() || !m_updatedFiles.empty()) {
            post(kReloadSources);
            break;
        }
        if (DatabaseManager* manager = DatabaseManager::instance())
            manager->reloadAllSources();
        break;
    default:
        break;
    }
}

PresetFileScanner::FileStamp PresetFileScanner::stampOf(const vktstring& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileStamp{int64_t(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

bool PresetFileScanner::filesQueuedFor(int32_t productId) const
{
    return std::any_of(m_newFiles.begin(), m_newFiles.end(),
                       [productId](const NewPresetFile& f) { return f.productId == productId; }) ||
           std::any_of(m_updatedFiles.begin(), m_updatedFiles.end(),
                       [productId](const UpdatedPresetFile& f) { return f.productId == productId; });
}

void PresetFileScanner::readNewFiles(const std::atomic<int32_t>* dieFlag)
{
    const double start = getSteadyClockSeconds();
    while (!m_newFiles.empty() && !(dieFlag && dieFlag->load())) {
        if (getSteadyClockSeconds() - start > kReadSliceSeconds) {
            post(kScanNewFile);
            return;
        }
        const NewPresetFile entry = std::move(m_newFiles.front());
        m_newFiles.pop_front();
        scanNewFile(entry);
    }
}

void PresetFileScanner::readUpdatedFiles(const std::atomic<int32_t>* dieFlag)
{
    const double start = getSteadyClockSeconds();
    while (!m_updatedFiles.empty() && !(dieFlag && dieFlag->load())) {
        if (getSteadyClockSeconds() - start > kReadSliceSeconds) {
            post(kScanUpdatedFile);
            return;
        }
        const UpdatedPresetFile entry = std::move(m_updatedFiles.front());
        m_updatedFiles.pop_front();
        scanSingleUpdatedFile(entry);
    }
}

void PresetFileScanner::loadVocabularies()
{
    if (m_attributeIds.empty())
        m_handler->copyAttributeIds(m_attributeIds);
    if (m_soundTypeIds.empty())
        m_handler->copySoundTypeIds(m_soundTypeIds);
}

bool PresetFileScanner::getPresetFolder(int32_t productId, vktstring& folder)
{
    auto known = m_presetFolders.find(productId);
    if (known != m_presetFolders.end()) {
        folder = known->second;
        return true;
    }
    vktstring install;
    BankManager* banks = BankManager::instance();
    if (!banks || !banks->getProductPath(productId, install))
        return false;
    toForwardSlashes(install, folder);
    folder += kPresetFolderSuffix;
    m_presetFolders[productId] = folder;
    return true;
}

// Both scan kinds list this folder, so an update compares like with like.
vktstring PresetFileScanner::getProductFolder(int32_t productId)
{
    vktstring folder;
    if (!getPresetFolder(productId, folder))
        return {};
    BankManager* banks = BankManager::instance();
    if (Bank* bank = banks ? banks->getBank(productId) : nullptr)
        folder += "." + bank->product;
    return folder;
}

void PresetFileScanner::scanFolder(int32_t productId, int32_t kind)
{
    if (kind != kFullScan && kind != kUpdateScan && kind != kUserScan)
        return;
    vktstring base;
    const vktstring folder = getProductFolder(productId);
    std::set<vktstring> paths;
    std::set<vktstring> userPaths;
    const vktstring userBase = userPresetFolder();
    if (!folder.empty() && getPresetFolder(productId, base)) {
        if (kind != kUserScan)
            findFilesWithExtension(folder, "*.castinex", paths);
        // A user who never saved a preset has no folder: nothing to list, nothing wrong.
        const vktstring userFolder = userBase + folder.substr(base.size());
        struct stat info {};
        if (!userBase.empty() && ::stat(userFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            findFilesWithExtension(userFolder, "*.castinex", userPaths);
    }

    // One reading of what the product has: a full scan skips those files, an update
    // compares with them.
    std::vector<PresetRow> stored;
    const bool haveStored = m_handler->getPresetsOfProduct(productId, stored);
    if (kind != kFullScan && !haveStored) {
        // Without the stored presets every file would look new; keep the journal row
        // so a later replay tries again.
        logError("PresetFileScanner::scanFolder cannot read the presets of product ", productId);
        return;
    }

    // Factory files are compared with the stored factory presets, the user's with the
    // user's: each kind is stored relative to its own folder.
    std::vector<bool> matched(stored.size(), false);
    const size_t newBefore = m_newFiles.size();
    const size_t updatedBefore = m_updatedFiles.size();
    const auto collect = [&](const std::set<vktstring>& files, const vktstring& from, bool factory) {
        const auto relative = [&from](const vktstring& path) { return path.substr(from.size() + 1); };
        if (kind == kFullScan) {
            std::set<vktstring> known;
            for (const PresetRow& preset : stored)
                if (preset.factory == factory)
                    known.insert(preset.filepath);
            for (const vktstring& path : files) {
                if (path.size() <= from.size() + 1 || known.count(relative(path)))
                    continue;
                m_newFiles.push_back(NewPresetFile{productId, path, factory});
            }
            return;
        }
        // Stored presets by path; equal paths keep their stored order.
        std::multimap<vktstring, size_t> unmatched;
        for (size_t i = 0; i < stored.size(); ++i)
            if (stored[i].factory == factory)
                unmatched.emplace(stored[i].filepath, i);
        for (const vktstring& path : files) {
            if (path.size() <= from.size() + 1)
                continue;
            auto match = unmatched.lower_bound(relative(path));
            if (match == unmatched.end() || match->first != relative(path)) {
                m_newFiles.push_back(NewPresetFile{productId, path, factory});
            } else {
                matched[match->second] = true;
                // A user's file as it was when last read has nothing new to tell.
                auto seen = factory ? m_stamps.end() : m_stamps.find(path);
                if (seen == m_stamps.end() || !(seen->second == stampOf(path)))
                    m_updatedFiles.push_back(UpdatedPresetFile{productId, stored[match->second].id, path, factory});
                unmatched.erase(match);
            }
        }
    };
    if (kind != kUserScan)
        collect(paths, base, true);
    collect(userPaths, userBase, false);
    if (m_newFiles.size() > newBefore)
        post(kScanNewFile);
    if (m_updatedFiles.size() > updatedBefore)
        post(kScanUpdatedFile);
    if (kind != kFullScan)
        for (size_t i = 0; i < stored.size(); ++i)
            if (!matched[i] && (kind == kUpdateScan || !stored[i].factory))
                m_handler->deletePreset(stored[i]);
    // A user scan has no journal row: every opening of the editor runs one anyway.
    if (kind != kUserScan)
        postScanFinished(kind, productId);
}

void PresetFileScanner::queueUserSync()
{
    // A change seen after the library stopped its worker must not start another.
    if (!WorkerThread::existing())
        return;
    if (!m_userSyncPending.exchange(true))
        post(kSyncUserFolders);
}

void PresetFileScanner::syncUserFolders()
{
    // Changes from here on ask for another round.
    m_userSyncPending.store(false);
    // Another process held the database file; once it lets go, the file gets what this
    // session kept in memory: the products' scans again, and the user's files below.
    if (m_handler->writeFileAgain())
        if (DatabaseManager* manager = DatabaseManager::existing())
            manager->replayScanningOperations();
    if (PresetManager* catalogue = PresetManager::existing())
        catalogue->refreshUserFolder();
    ++m_userSyncs;
    BankManager* banks = BankManager::instance();
    std::vector<ProductRow> products;
    m_handler->reportNextWriteFailure();
    m_handler->getProducts(products);
    for (const ProductRow& product : products)
        if (banks && banks->getBank(product.productId))
            scanFolder(product.productId, kUserScan);
    // Behind the file requests just queued.
    post(kReloadSources);
}

vktstring PresetFileScanner::userPresetFolder()
{
    const vktstring data = getUserDataFolder("Tessiv", "Castine");
    if (data.empty())
        return {};
    vktstring folder;
    toForwardSlashes(data, folder);
    return folder + kPresetFolderSuffix;
}

void PresetFileScanner::addSavedFile(int32_t productId, const vktstring& path)
{
    {
        std::lock_guard<std::mutex> guard(m_requestsLock);
        m_savedFiles.push_back(NewPresetFile{productId, path, false});
    }
    post(kScanSavedFile);
}

void PresetFileScanner::scanSavedFile(const NewPresetFile& entry)
{
    vktstring base;
    const vktstring folder = getProductFolder(entry.productId);
    const vktstring userBase = userPresetFolder();
    if (folder.empty() || userBase.empty() || !getPresetFolder(entry.productId, base))
        return;
    const vktstring userFolder = userBase + folder.substr(base.size()) + "/";
    const vktstring& path = entry.path;
    if (path.size() <= userFolder.size() || path.compare(0, userFolder.size(), userFolder) != 0 ||
        getFileExtension(path) != "castinex")
        return;
    std::vector<PresetRow> stored;
    if (!m_handler->getPresetsOfProduct(entry.productId, stored))
        return;
    // A file saved over keeps one row, with what it holds now.
    const vktstring relative = path.substr(userBase.size() + 1);
    for (const PresetRow& preset : stored)
        if (!preset.factory && preset.filepath == relative)
            m_handler->deletePreset(preset);
    const bool inserted = scanNewFile(NewPresetFile{entry.productId, path, false});
    DatabaseManager* manager = DatabaseManager::instance();
    if (manager)
        manager->setSaveOutcome(path, inserted && !m_handler->readOnly()
                                          ? std::string()
                                          : "The preset \"" + removeFileExtension(getFileName(path)) +
                                                "\" is saved, but the preset database cannot store it now" +
                                                (inserted ? " (the browser lists it for this session)" : "") +
                                                "; the next opening that can write the database adds it.");
    if (manager)
        manager->reloadAllSources();
}

bool PresetFileScanner::scanNewFile(const NewPresetFile& entry)
{
    loadVocabularies();
    vktstring base;
    if (entry.factory ? !getPresetFolder(entry.productId, base) : (base = userPresetFolder()).empty())
        return false;
    if (entry.path.size() <= base.size() + 1 || !isReadablePresetFile(entry.path))
        return false;
    // Taken before the read: a change made while it reads is seen by the next one.
    const FileStamp stamp = stampOf(entry.path);
    Save save;
    save.open(entry.path);
    if (DatabaseManager* manager = DatabaseManager::existing())
        manager->setPresetReadable(entry.path, save.isReadable(), false);

    LinkedPresetRow row;
    row.name = removeFileExtension(getFileName(entry.path));
    row.filepath = entry.path.substr(base.size() + 1);
    row.factory = entry.factory;
    row.version = static_cast<uint32_t>(save.getVersion());
    row.author = save.getAuthor();
    row.comment = save.getComment();

    std::vector<vktstring> attributes;
    std::vector<vktstring> soundTypes;
    readTags(save, attributes, soundTypes);
    appendIds(attributes, m_attributeIds, row.attributes);
    appendIds(soundTypes, m_soundTypeIds, row.soundTypes);
    row.productId = entry.productId;
    row.bankId = entry.productId;
    // On a full disk every file fails alike, and the handler says so once. Its lock
    // keeps another thread's failure from coming between.
    std::lock_guard<std::recursive_mutex> guard(m_handler->lock());
    // A user's file is stored once, whichever road (a save, a synchronisation) came
    // first: the row has what the file holds now.
    if (!entry.factory)
        m_handler->deleteUserPresets(row.filepath);
    if (m_handler->insertPreset(row)) {
        if (!entry.factory)
            m_stamps[entry.path] = stamp;
        return true;
    }
    if (!m_handler->failedToWrite())
        logError("PresetFileScanner::scanNewFile not stored: ", entry.path);
    return false;
}

void PresetFileScanner::scanSingleUpdatedFile(const UpdatedPresetFile& entry)
{
    loadVocabularies();
    vktstring base;
    if (!getPresetFolder(entry.productId, base) || !isReadablePresetFile(entry.path))
        return;
    LinkedPresetRow stored;
    m_handler->getPreset(stored, entry.presetId);
    stored.id = entry.presetId;
    const FileStamp stamp = stampOf(entry.path);
    Save save;
    save.open(entry.path);
    if (DatabaseManager* manager = DatabaseManager::existing())
        manager->setPresetReadable(entry.path, save.isReadable(), false);
    const auto version = static_cast<uint32_t>(save.getVersion());
    // A file damaged since it was stored keeps its row, tags included, and is marked.
    if (!entry.factory && !save.isReadable())
        return;
    if (!entry.factory) {
        // The user's own files change under the same version: what the row shows is
        // compared, and a file that differs is stored anew.
        std::vector<vktstring> attributes;
        std::vector<vktstring> soundTypes;
        readTags(save, attributes, soundTypes);
        std::vector<int64_t> attributeIds;
        std::vector<int64_t> soundTypeIds;
        appendIds(attributes, m_attributeIds, attributeIds);
        appendIds(soundTypes, m_soundTypeIds, soundTypeIds);
        const auto sorted = [](std::vector<int64_t> ids) {
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        if (version == stored.version && save.getAuthor() == stored.author && save.getComment() == stored.comment &&
            sorted(attributeIds) == sorted(stored.attributes) && sorted(soundTypeIds) == sorted(stored.soundTypes)) {
            m_stamps[entry.path] = stamp;
            return;
        }
        logInfo("PresetFileScanner::scanSingleUpdatedFile changed ", entry.path);
        std::lock_guard<std::recursive_mutex> guard(m_handler->lock());
        m_handler->deletePreset(stored);
        scanNewFile(NewPresetFile{entry.productId, entry.path, false});
        return;
    }
    if (version == stored.version)
        return;
    logInfo("PresetFileScanner::scanSingleUpdatedFile updatedFile ", entry.path);
    stored.version = version;
    m_handler->updatePresetVersion(stored);
}

} // namespace tessiv::Vexa
