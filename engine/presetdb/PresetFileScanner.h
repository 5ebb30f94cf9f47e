// Fills the preset table from the ".castinex" files of installed products, on the
// worker thread, one file per request so that a stopping worker waits for one file
// at most.
//
// A product's files live below "<install>/Presets/com.Tessiv.Castine.<product>";
// each is stored by its path relative to "<install>/Presets/com.Tessiv.Castine"
// after its ".", so "<product>/sub/x.castinex". A full scan inserts the files not
// stored yet; an update scan also updates changed versions and deletes presets
// whose file is gone.
//
// The user's own presets of a product live below "<user data>/Presets/com.Tessiv.Castine.
// <product>" (where the editor's preset menus save them) and are stored the same way,
// as presets that are not factory presets.
//
// Requests run in the order they were queued. A batch is: one 1004 per product,
// then 1005, which queues 1006 behind every file request the 1004s queued, so the
// browser data sources reload once, after the whole batch.
//
// The files a scan collects are read by one request of each kind, which reads until
// its list is empty, the worker is told to stop or a slice of time has passed (then
// it queues itself again): the worker pauses after each request, and one request a
// file made a synchronisation of 10,000 presets take minutes. A user's file whose
// size, change and modification times are those it had when it was last read is not
// read again.
#pragma once

#include "DatabaseRows.h"

#include <TVK/Strings.h>
#include <TVK/WorkerThread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace tessiv::Vexa {

class DatabaseHandler;

class PresetFileScanner : public tessiv::WorkerUnit {
public:
    enum Request : int32_t {
        kScanNewFile = 1001,
        kScanUpdatedFile = 1002,
        kScanFinished = 1003,
        kScanProduct = 1004,
        kBatchQueued = 1005,
        kReloadSources = 1006,
        kScanSavedFile = 1007,
        kSyncUserFolders = 1008,
    };
    // A user scan compares only the user's files with their rows, contents included.
    enum Kind : int32_t { kFullScan = 0, kUpdateScan = 1, kUserScan = 2 };
    // Larger files are no preset files; reading them would stall the worker.
    static constexpr uint64_t kMaxPresetFileBytes = 16u << 20;

    struct NewPresetFile {
        int32_t productId = 0;
        vktstring path;
        bool factory = true;
    };
    struct UpdatedPresetFile {
        int32_t productId = 0;
        int64_t presetId = 0;
        vktstring path;
        bool factory = true;
    };
    struct ProductScanRequest {
        int32_t productId = 0;
        int32_t kind = kFullScan;
    };

    explicit PresetFileScanner(DatabaseHandler* handler);
    // Drops the requests of this scanner that are still queued.
    ~PresetFileScanner() override;

    void handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag) override;

    // Caller's thread: products for the next queueProductScans.
    void addNewProduct(int32_t productId);
    void addChangedProduct(int32_t productId);
    // Journals and queues the collected products as one batch.
    void queueProductScans();
    // Any thread: a preset file just saved. When it lies in the product's user folder
    // and is not stored yet, it is stored and the browser data sources reload.
    void addSavedFile(int32_t productId, const vktstring& path);
    // Any thread: the user's preset folders changed (or the editor opened). Queued once
    // until it runs: the catalogue the menus read and every stored product's user
    // presets follow the folders, then the sources reload.
    void queueUserSync();
    // User synchronisations done so far (each after its catalogue refresh).
    uint64_t userSyncs() const { return m_userSyncs.load(); }

    // "<user data>/Presets/com.Tessiv.Castine", the user's counterpart of a product's
    // "<install>/Presets/com.Tessiv.Castine".
    static vktstring userPresetFolder();

    // Batches queued so far; each ends with one reload of the data sources.
    uint64_t batchesQueued() const { return m_batches.load(); }

protected:
    // Queues a request of this scanner on the worker thread.
    virtual void post(int32_t request);

private:
    // What a file was when it was last read.
    struct FileStamp {
        int64_t size = -1;
        int64_t modified = 0; // ns
        int64_t changed = 0;  // ns
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const vktstring& path);
    void postScanFinished(int32_t kind, int32_t productId);
    bool filesQueuedFor(int32_t productId) const;
    void readNewFiles(const std::atomic<int32_t>* dieFlag);
    void readUpdatedFiles(const std::atomic<int32_t>* dieFlag);
    void scanFolder(int32_t productId, int32_t kind);
    bool scanNewFile(const NewPresetFile& entry);
    void scanSingleUpdatedFile(const UpdatedPresetFile& entry);
    void scanSavedFile(const NewPresetFile& entry);
    void syncUserFolders();
    bool getPresetFolder(int32_t productId, vktstring& folder);
    vktstring getProductFolder(int32_t productId);
    void loadVocabularies();

    DatabaseHandler* m_handler;
    // Worker side.
    std::deque<NewPresetFile> m_newFiles;
    std::deque<UpdatedPresetFile> m_updatedFiles;
    std::map<int32_t, vktstring> m_presetFolders;
    // The user's files as they were when last read or stored, by path.
    std::map<vktstring, FileStamp> m_stamps;
    std::map<vktstring, int64_t> m_attributeIds;
    std::map<vktstring, int64_t> m_soundTypeIds;
    // Caller side.
    std::vector<int32_t> m_newProducts;
    std::vector<int32_t> m_changedProducts;
    // The data of requests 1004 and 1003, taken in queue order; kept here rather than
    // in the requests so that dropped requests leave nothing behind.
    std::mutex m_requestsLock;
    std::deque<ProductScanRequest> m_scanRequests;
    std::deque<ScanningOperationRow> m_finishedScans;
    std::deque<NewPresetFile> m_savedFiles;
    std::atomic<uint64_t> m_batches{0};
    std::atomic<bool> m_userSyncPending{false};
    std::atomic<uint64_t> m_userSyncs{0};
};

} // namespace tessiv::Vexa
