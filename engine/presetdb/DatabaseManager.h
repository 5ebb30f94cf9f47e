// The process-wide preset database: owns the handler, the preset file scanner and
// the preset browser data sources.
//
// The library start calls initialize(false); engines whose product uses the
// database call syncProduct, syncProducts or replayScanningOperations on the
// thread that creates them. Those write the product and bank rows at once and hand
// the products to scan to the scanner, which works on the worker thread. The
// library stops the worker before it destroys the manager.
#pragma once

#include <TVK/Singleton.h>
#include <TVK/Strings.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tessiv {
class FolderWatcher;
}

namespace tessiv::Vexa {

class DatabaseHandler;
class PresetBrowserDataSource;
class PresetFileScanner;

class DatabaseManager : public Singleton<DatabaseManager> {
public:
    virtual ~DatabaseManager();

    // Opens "$HOME/.config/Tessiv/Castine/DBs/dbPresets.db" and creates the scanner;
    // with replay set, then replays the journal. Without a home the manager stays
    // without a scanner and every synchronisation does nothing. A file that cannot be
    // written (a read-only or full folder, another process's lock) is read into memory
    // (or, unreadable or absent, a database is started there): the scanner fills it as
    // usual, the sources list and find every preset, and nothing reaches the file; a
    // saved preset says so on screen.
    void initialize(bool replay);

    void syncProduct(int32_t productId);
    void syncProducts(const std::vector<int32_t>& productIds);
    // Synchronises every installed product, then turns each journal row into an
    // update scan and empties the journal.
    void replayScanningOperations();
    // A whole-instrument preset file just saved for the product: stored when it lies in
    // the product's user preset folder (see PresetFileScanner). Without a database,
    // nothing.
    void addSavedPreset(int32_t productId, const vktstring& path);
    // What became of a saved preset, once its file was read: false while it is not
    // known (or was taken already); else true with "" when the database stored it, or
    // the line for the musician when it could not. Taken once; the editor that saved
    // it shows the line. Any thread.
    bool takeSaveOutcome(const std::string& path, std::string& text);
    // A saved preset reached the database file (text "") or did not (why): logged when
    // not, kept for takeSaveOutcome (the last 64).
    void setSaveOutcome(const std::string& path, const std::string& text);

    // A preset browser source over the given product ids (those without a product
    // row are dropped; none lists every product), owned by the manager until
    // destroyPresetBrowserDataSource or the manager's end. While any source lives the
    // user's preset folders are watched; each new source synchronises them (the
    // editor opens), so files added, changed or removed on disk reach the browser and
    // the catalogue the preset menus read.
    PresetBrowserDataSource* createPresetBrowserDataSource(uint64_t identifier, const std::vector<int32_t>& productIds);
    // Takes the source out of the list and deletes it once no reload of it runs;
    // null is ignored, a source not in the list is deleted all the same.
    void destroyPresetBrowserDataSource(PresetBrowserDataSource* source);
    // Caller's thread (the worker after a scan batch), in creation order.
    void reloadAllSources();

    // A preset file that could not be read or loaded lists marked until it loads. Any
    // thread; with notify the sources' listeners are told of a change.
    void setPresetReadable(const std::string& path, bool readable, bool notify = true);
    bool isPresetUnreadable(const std::string& path) const;
    // User synchronisations done so far and marks changed: a preset menu refills when
    // it changes.
    uint64_t userSyncs() const;

    DatabaseHandler* getHandler() { return m_handler.get(); }
    PresetFileScanner* getScanner() { return m_scanner.get(); }
    bool hasDatabase() const { return m_scanner != nullptr; }

    // How long a statement waits for another process's lock; for the next initialize.
    static void setBusyTimeoutMs(int ms);

private:
    friend class Singleton<DatabaseManager>;
    DatabaseManager();
    void startWatching();
    void stopWatching();
    static void userFolderChanged(const char* name, void* context);

    std::unique_ptr<DatabaseHandler> m_handler;
    std::unique_ptr<PresetFileScanner> m_scanner;
    // Held for the whole of reloadAllSources, so that a source leaving the list is
    // not being reloaded from it.
    std::mutex m_sourcesLock;
    std::vector<std::unique_ptr<PresetBrowserDataSource>> m_dataSources;
    static inline std::atomic<int> s_busyTimeoutMs{2000};
    // The user's preset folders, watched while a source lives; UI thread.
    FolderWatcher* m_watcher = nullptr;
    mutable std::mutex m_marksLock;
    std::set<std::string> m_unreadable; // under m_marksLock
    std::atomic<uint64_t> m_markChanges{0};
    std::deque<std::pair<std::string, std::string>> m_saveOutcomes; // under m_marksLock
};

} // namespace tessiv::Vexa
