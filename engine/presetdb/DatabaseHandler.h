// The one SQLite connection of the preset database, its statements and id caches.
//
// The connection is shared by the thread that creates engines (synchronisation)
// and the worker thread (scanner). It is opened in serialized mode, and one
// recursive handler lock is held around each operation, so an insert and the row
// id it reads, a cache reload, and each use of a prepared statement are never
// interleaved with another thread's work.
//
// Every statement is constant text, prepared once and kept until the handler goes;
// every value, text or number, is bound. The schema is the only text of several
// statements, run once at creation.
//
// A file that is not a database, fails the quick check or lacks our tables (a
// foreign SQLite file) is renamed to "dbPresets.db.corrupt-N" and made anew. A check
// or write that fails for room or I/O (a full disk) keeps the file where it is. When
// the file cannot be written at the start (no room for its WAL index, a read-only
// folder, another process's lock), the handler reads a copy of it, WAL included, into
// memory and lets the file go at once; with nothing to read it starts an empty
// database in memory. Rows go on being written there, so the browser lists and
// searches every preset, and the next start opens the file for writing again. A write
// that fails later because the file cannot take it now (no room, I/O, another
// process's lock past the busy timeout) moves the session to memory the same way
// (moveToMemory) and is made there; every write operation goes through that one rule.
// A session in memory because another process held the file opens the file for
// writing again once that process lets it go (writeFileAgain).
// A write that fails for room or I/O logs one line per episode, which ends with the
// next stored write or with reportNextWriteFailure().
#pragma once

#include "DatabaseRows.h"

#include <TVK/Strings.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessiv::Vexa {

// Column reader handed to a row callback while a result row is current.
class DatabaseRow {
public:
    int64_t int64(int column) const;
    int32_t int32(int column) const;
    vktstring text(int column) const; // NULL reads as ""
    bool isNull(int column) const;
    int columns() const;

private:
    friend class DatabaseHandler;
    explicit DatabaseRow(void* statement) : m_statement(statement) {}
    void* m_statement;
};

using RowCallback = void (*)(void* userData, const DatabaseRow& row);

class DatabaseHandler {
public:
    static constexpr int32_t kSchemaVersion = 1001;
    static constexpr int kDefaultBusyTimeoutMs = 2000;

    explicit DatabaseHandler(int busyTimeoutMs = kDefaultBusyTimeoutMs);
    ~DatabaseHandler();
    DatabaseHandler(const DatabaseHandler&) = delete;
    DatabaseHandler& operator=(const DatabaseHandler&) = delete;

    // For the next initialize.
    void setBusyTimeoutMs(int ms) { m_busyTimeoutMs = ms; }
    // Opens or creates the file and sets it up; false leaves no connection.
    bool initialize(const vktstring& path);
    bool isOpen() const;
    // A database of this session only, with the schema and no rows: for a start that
    // has no file to open (why names the cause in the line it logs).
    bool initializeInMemory(const vktstring& why);
    // A write to the file failed for room: what the file holds goes on in memory, the
    // file is closed and kept as it is (its WAL files merged or left whole). False when
    // already in memory or the copy failed.
    bool moveToMemory();
    // In memory because another process held the file (at the start or later): when
    // the file can be written now, it is opened for writing again and true is
    // answered; the caller then brings it up to date (what was stored in memory
    // only is not in it).
    bool writeFileAgain();
    // Leaves the handler without a connection.
    void close() { closeFile(); }
    // The last initialize gave up because another process held the file.
    bool busyAtOpen() const { return m_busyAtOpen; }
    // The connection is a database in memory because the file could not be written (or
    // opened, or another process holds it): rows go on being written, to memory, and
    // nothing reaches the file for the rest of the session.
    bool readOnly() const { return m_readOnly; }
    // The memory database started as a copy of the file (false: empty).
    bool copiedFile() const { return m_copied; }
    // The next write that fails for room, I/O or the read-only copy logs its line
    // again (a new synchronisation).
    void reportNextWriteFailure();
    // The last failed statement could not write for room, I/O, the read-only copy or
    // another process's lock: a failure that is said once per episode.
    bool failedToWrite() const;

    // Constant SQL only. False on any failure, also after rows were delivered.
    bool executeQueryNoResults(const char* sql);
    bool executeQueryResults(const char* sql, RowCallback callback, void* userData);

    bool getPresetsOfProduct(int32_t productId, std::vector<PresetRow>& rows);
    bool getPresetTagsOfProduct(int32_t productId, std::vector<LinkedPresetRow>& rows);

    // Products.
    bool insertProduct(const ProductRow& row);
    bool updateProductVersion(const ProductRow& row);
    bool deleteProduct(const ProductRow& row);
    bool getProduct(int64_t rowId, ProductRow& row);
    bool getProducts(std::vector<ProductRow>& rows);

    // Banks.
    bool insertBank(const BankRow& row);
    bool updateBankVersion(const BankRow& row);
    bool deleteBank(const BankRow& row);
    bool getBanks(std::vector<BankRow>& rows);

    // Presets. insertPreset writes the preset and all its links or nothing.
    bool insertPreset(const LinkedPresetRow& row);
    bool updatePresetVersion(const LinkedPresetRow& row);
    bool deletePreset(const PresetRow& row);
    // Every user preset stored under this path (relative to the user's folder).
    bool deleteUserPresets(const vktstring& filepath);
    bool getPreset(LinkedPresetRow& row, int64_t presetId);

    // Browser queries. Ids of one list are alternatives, the lists must all hold;
    // an empty list does not narrow. Every id is bound. A preset without an attribute
    // link is never listed; bankRowIds does not narrow either. Rows come in preset
    // order, one entry per preset, with its sound types and bank row id attached.
    bool getFilteredPresets(const std::vector<int64_t>& productRowIds, const std::vector<int64_t>& bankRowIds,
                            const std::vector<int64_t>& soundTypeIds, const std::vector<int64_t>& attributeIds,
                            std::vector<LinkedPresetRow>& rows);
    // The listing's text for lists of these lengths, with a placeholder per id.
    static std::string filteredPresetsSql(std::size_t products, std::size_t soundTypes, std::size_t attributes);
    // Tag maps keep the text an id already has. With exactly one product row id only
    // that product's presets count, otherwise all presets.
    void getUsedAttributes(std::map<int64_t, vktstring>& names, const std::vector<int64_t>& productRowIds);
    void getUsedSoundTypes(std::map<int64_t, vktstring>& names, const std::vector<int64_t>& productRowIds);
    // Only for exactly one product and one sound type (attribute); otherwise nothing.
    void getAttributesWithSoundType(std::vector<int64_t>& ids, const std::vector<int64_t>& productRowIds,
                                    const std::vector<int64_t>& soundTypeIds);
    void getSoundTypesWithAttribute(std::vector<int64_t>& ids, const std::vector<int64_t>& productRowIds,
                                    const std::vector<int64_t>& attributeIds);
    // The vocabulary caches as id -> name ("name" or "name;subname").
    void getAttributeNames(std::map<int64_t, vktstring>& names);
    void getSoundTypeNames(std::map<int64_t, vktstring>& names);

    // The scanning journal.
    bool insertScanningOperation(const ScanningOperationRow& row);
    bool deleteScanningOperation(const ScanningOperationRow& row);
    bool getScanningOperations(std::vector<ScanningOperationRow>& rows);
    bool clearScanningOperations();

    // Caches.
    void reloadProductIds();
    void reloadBankIds();
    void copyAttributeIds(std::map<vktstring, int64_t>& target);
    void copySoundTypeIds(std::map<vktstring, int64_t>& target);

    // Held around a caller's sequence of operations that must not interleave.
    std::recursive_mutex& lock() { return m_lock; }

    // Row readers, shared with the tools that read the database.
    static void appendProductRow(void* rows, const DatabaseRow& row);
    static void appendBankRow(void* rows, const DatabaseRow& row);
    static void appendPresetRow(void* rows, const DatabaseRow& row);
    static void appendTaggedPresetRow(void* rows, const DatabaseRow& row);
    static void appendBrowserPresetRow(void* rows, const DatabaseRow& row);
    static void appendScanningOperationRow(void* rows, const DatabaseRow& row);
    static void appendIdColumn0(void* ids, const DatabaseRow& row);
    static void appendIdColumn1(void* ids, const DatabaseRow& row);

private:
    struct Connection;
    class Statement;
    class Transaction;
    enum class SetUp { Done, Failed, Busy, Unusable };

    SetUp setUp(bool existed);
    SetUp checkExisting(bool& empty);
    SetUp create();
    SetUp upgrade();
    SetUp openCopy(const vktstring& path, bool exclusive);
    SetUp openEmpty();
    void closeFile();
    bool logsFailure(int code);
    bool loadCaches();
    void closeConnection();
    bool runStatement(Statement& statement, RowCallback callback, void* userData);
    bool linkPreset(int64_t presetId, const LinkedPresetRow& row);
    // Runs a write; when the file cannot take it now, moves to memory and runs it there.
    template <class Write>
    bool stored(Write&& write);

    std::unique_ptr<Connection> m_db;
    std::map<vktstring, int64_t> m_attributeIds;
    std::map<vktstring, int64_t> m_soundTypeIds;
    std::map<int32_t, int64_t> m_productIds;
    std::map<int32_t, int64_t> m_bankIds;
    std::recursive_mutex m_lock;
    int m_busyTimeoutMs;
    bool m_busyAtOpen = false;
    // Set by a statement that gave up on another process's lock.
    bool m_busy = false;
    // The SQLite code of the last failed statement.
    int m_lastError = 0;
    bool m_readOnly = false;
    bool m_copied = false;
    // In memory because another process held the file.
    bool m_heldElsewhere = false;
    vktstring m_path;
    // A write failed for room, I/O or the read-only copy and said so; the same kind
    // of failure stays quiet until a write is stored or a new synchronisation starts.
    bool m_writeFailureLogged = false;
};

} // namespace tessiv::Vexa
