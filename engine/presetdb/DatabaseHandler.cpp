#include "DatabaseHandler.h"

#include "DatabaseHandlerInternal.h"
#include "DatabaseSchema.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <unistd.h>

#include <cstdio>
#include <set>

namespace tessiv::Vexa {

namespace {

void appendText0(void* out, const DatabaseRow& row)
{
    static_cast<std::vector<vktstring>*>(out)->push_back(row.text(0));
}

void readInt0(void* out, const DatabaseRow& row) { *static_cast<int32_t*>(out) = row.int32(0); }

void addNamedId(void* map, const DatabaseRow& row)
{
    static_cast<std::map<vktstring, int64_t>*>(map)->emplace(row.text(1), row.int64(0));
}

// Category rows are keyed by their name, subcategories by "name;subname".
void addSoundTypeId(void* map, const DatabaseRow& row)
{
    vktstring key = row.text(1);
    const vktstring subname = row.text(2);
    if (!subname.empty())
        key += ";" + subname;
    static_cast<std::map<vktstring, int64_t>*>(map)->emplace(key, row.int64(0));
}

// One constant statement on a connection of its own, stepped to its end.
bool runOn(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    const bool done = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
                      sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return done;
}

bool isBusy(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

// Only these say the file itself is bad; a full disk, an I/O error or a file that
// cannot be opened for room say nothing about the rows it holds.
bool isDamaged(int code) { return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB; }

// A write that cannot be stored now, though the rows stay as they are.
bool isUnwritable(int code)
{
    return (code & 0xff) == SQLITE_FULL || (code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_READONLY;
}

// The corrupt file and the journal files SQLite keeps beside it move together.
bool setAside(const vktstring& path)
{
    vktstring target;
    for (int n = 1; n < 10000; ++n) {
        target = path + ".corrupt-" + std::to_string(n);
        if (!fileExists(target))
            break;
    }
    if (std::rename(path.c_str(), target.c_str()) != 0) {
        logError("DatabaseHandler::initialize cannot set aside unusable database ", path);
        return false;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (fileExists(path + suffix))
            std::rename((path + suffix).c_str(), (target + suffix).c_str());
    logError("DatabaseHandler::initialize unusable database kept as ", target, ", creating a new one");
    return true;
}

// The file as an SQLite URI that reads it without locks or a WAL index.
vktstring immutableUri(const vktstring& path)
{
    vktstring uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char* const digits = "0123456789abcdef";
            uri += '%';
            uri += digits[(static_cast<unsigned char>(c) >> 4) & 15];
            uri += digits[static_cast<unsigned char>(c) & 15];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

} // namespace

int64_t DatabaseRow::int64(int column) const
{
    return sqlite3_column_int64(static_cast<sqlite3_stmt*>(m_statement), column);
}

int32_t DatabaseRow::int32(int column) const
{
    return sqlite3_column_int(static_cast<sqlite3_stmt*>(m_statement), column);
}

vktstring DatabaseRow::text(int column) const
{
    auto* statement = static_cast<sqlite3_stmt*>(m_statement);
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!bytes)
        return {};
    return vktstring(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

bool DatabaseRow::isNull(int column) const
{
    return sqlite3_column_type(static_cast<sqlite3_stmt*>(m_statement), column) == SQLITE_NULL;
}

int DatabaseRow::columns() const { return sqlite3_column_count(static_cast<sqlite3_stmt*>(m_statement)); }

DatabaseHandler::Connection::~Connection()
{
    // SQLite keeps a connection open while any of its statements lives.
    for (auto& [sql, statement] : statements)
        sqlite3_finalize(statement);
    sqlite3_close(db);
}

sqlite3_stmt* DatabaseHandler::Connection::prepared(const char* sql, bool& busy)
{
    auto it = statements.find(sql);
    if (it != statements.end())
        return it->second;
    sqlite3_stmt* statement = prepare(sql, SQLITE_PREPARE_PERSISTENT, busy);
    if (statement)
        statements.emplace(sql, statement);
    return statement;
}

sqlite3_stmt* DatabaseHandler::Connection::preparedOnce(const char* sql, bool& busy)
{
    return prepare(sql, 0, busy);
}

sqlite3_stmt* DatabaseHandler::Connection::prepare(const char* sql, unsigned flags, bool& busy)
{
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v3(db, sql, -1, flags, &statement, nullptr);
    if (code != SQLITE_OK) {
        busy = busy || isBusy(code);
        logError("DatabaseHandler.sqlite3_prepare_v2 failed with: ", code, " errMsg: ", sqlite3_errmsg(db),
                 " sql: ", sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

DatabaseHandler::Statement::Statement(DatabaseHandler& handler, const char* sql, Kept kept)
    : m_handler(handler)
    , m_statement(!handler.m_db       ? nullptr
                  : kept == Kept::Yes ? handler.m_db->prepared(sql, handler.m_busy)
                                      : handler.m_db->preparedOnce(sql, handler.m_busy))
    , m_kept(kept)
{
    if (!m_statement && handler.m_db)
        handler.m_lastError = sqlite3_extended_errcode(handler.m_db->db);
}

DatabaseHandler::Statement::~Statement()
{
    if (m_statement && m_kept == Kept::No) {
        sqlite3_finalize(m_statement);
    } else if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

DatabaseHandler::Statement& DatabaseHandler::Statement::bind(int index, const vktstring& text)
{
    if (m_statement)
        sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

DatabaseHandler::Statement& DatabaseHandler::Statement::bind(int index, int64_t value)
{
    if (m_statement)
        sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

bool DatabaseHandler::Statement::run(RowCallback callback, void* userData)
{
    return m_statement && m_handler.runStatement(*this, callback, userData);
}

DatabaseHandler::Transaction::Transaction(DatabaseHandler& handler)
    : m_handler(handler)
{
    // Joins a transaction that is already open instead of nesting one.
    if (!handler.m_db || !sqlite3_get_autocommit(handler.m_db->db))
        return;
    m_owner = handler.executeQueryNoResults("BEGIN IMMEDIATE");
    m_open = m_owner;
}

DatabaseHandler::Transaction::~Transaction()
{
    // A failed COMMIT (a full disk) may have rolled back already.
    if (m_open && m_handler.m_db && !sqlite3_get_autocommit(m_handler.m_db->db))
        m_handler.executeQueryNoResults("ROLLBACK");
}

bool DatabaseHandler::Transaction::begun() const
{
    return m_owner || (m_handler.m_db && !sqlite3_get_autocommit(m_handler.m_db->db));
}

bool DatabaseHandler::Transaction::commit()
{
    if (!m_owner)
        return begun();
    m_open = !m_handler.executeQueryNoResults("COMMIT");
    if (!m_open)
        m_handler.m_writeFailureLogged = false;
    return !m_open;
}

DatabaseHandler::DatabaseHandler(int busyTimeoutMs)
    : m_busyTimeoutMs(busyTimeoutMs)
{
}

DatabaseHandler::~DatabaseHandler() { closeFile(); }

bool DatabaseHandler::isOpen() const { return m_db != nullptr; }

void DatabaseHandler::closeConnection()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_db.reset();
    m_readOnly = false;
    m_heldElsewhere = false;
    m_attributeIds.clear();
    m_soundTypeIds.clear();
    m_productIds.clear();
    m_bankIds.clear();
}

bool DatabaseHandler::runStatement(Statement& statement, RowCallback callback, void* userData)
{
    sqlite3_stmt* raw = statement.get();
    int code = sqlite3_step(raw);
    while (code == SQLITE_ROW) {
        if (callback)
            callback(userData, DatabaseRow(raw));
        code = sqlite3_step(raw);
    }
    if (code == SQLITE_DONE) {
        // A write outside a transaction is stored once it is done.
        if (!sqlite3_stmt_readonly(raw) && sqlite3_get_autocommit(m_db->db))
            m_writeFailureLogged = false;
        return true;
    }
    m_busy = m_busy || isBusy(code);
    m_lastError = code;
    if (logsFailure(code))
        logError("executeStatement.sqlite3_step failed with: ", code, " errMsg: ", sqlite3_errmsg(m_db->db),
                 " sql: ", sqlite3_sql(raw));
    return false;
}

bool DatabaseHandler::logsFailure(int code)
{
    if (!isUnwritable(code) && !isBusy(code))
        return true;
    // A scan on a full disk fails at every file: one line says it.
    const bool first = !m_writeFailureLogged;
    m_writeFailureLogged = true;
    return first;
}

bool DatabaseHandler::failedToWrite() const { return isUnwritable(m_lastError) || isBusy(m_lastError); }

void DatabaseHandler::reportNextWriteFailure()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_writeFailureLogged = false;
}

bool DatabaseHandler::executeQueryNoResults(const char* sql)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Statement statement(*this, sql);
    return statement.run();
}

bool DatabaseHandler::executeQueryResults(const char* sql, RowCallback callback, void* userData)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Statement statement(*this, sql);
    return statement.run(callback, userData);
}

bool DatabaseHandler::initialize(const vktstring& path)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    closeConnection();
    m_busyAtOpen = false;
    m_path = path;
    // SQLite opens the path itself and would block on a FIFO: a regular file or none.
    std::string reason;
    if (!isRegularFileOrAbsent(path, "preset database", &reason)) {
        logError("DatabaseHandler::initialize failed dbpath: ", path, " (", reason, ")");
        return false;
    }
    // The second pass runs after an unusable file was set aside.
    for (int pass = 0; pass < 2; ++pass) {
        // SQLite makes a database in a zero-length file, so such a file counts as new.
        const bool existed = fileExists(path) && getFileSize(path) > 0;
        sqlite3* db = nullptr;
        const int code = sqlite3_open_v2(path.c_str(), &db,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (code != SQLITE_OK) {
            logError("DatabaseHandler::initialize failed dbpath: ", path, " ret: ", code);
            sqlite3_close(db);
            return false;
        }
        m_db = std::make_unique<Connection>();
        m_db->db = db;
        sqlite3_busy_timeout(db, m_busyTimeoutMs);

        SetUp result = setUp(existed);
        m_writeFailureLogged = false;
        if (result == SetUp::Done)
            return true;
        const int cause = m_lastError;
        closeFile();
        const bool busy = result == SetUp::Busy;
        // A file that cannot be written still holds the musician's presets: they are
        // read into memory, where this session's scans and saves go too.
        if (result == SetUp::Failed || busy) {
            if (existed) {
                result = openCopy(path, !busy);
                // Another process's lock keeps an exclusive reader out, not a shared one.
                if (result != SetUp::Done && result != SetUp::Unusable)
                    result = openCopy(path, false);
                // A read-only folder without the WAL index: read as a file nobody
                // changes, which no other process does while it cannot be written.
                if (result == SetUp::Failed && !busy)
                    result = openCopy(immutableUri(path), false);
            }
            if (result != SetUp::Done && result != SetUp::Unusable)
                result = openEmpty();
            m_writeFailureLogged = false;
            if (result == SetUp::Done) {
                m_busyAtOpen = busy;
                logError("DatabaseHandler::initialize cannot write ", path, " now (",
                         busy ? "another process holds it" : sqlite3_errstr(cause), "), keeping it as it is; ",
                         m_copied ? "reading it into memory" : "starting in memory",
                         " for this session, storing nothing in it");
                return true;
            }
        }
        if (result == SetUp::Busy) {
            m_busyAtOpen = true;
            logError("DatabaseHandler::initialize database busy");
            return false;
        }
        if (result == SetUp::Failed) {
            logError("DatabaseHandler::initialize cannot use ", path, " now (", sqlite3_errstr(cause),
                     "), keeping it as it is; running without the preset database");
            return false;
        }
        if (pass == 1 || !setAside(path)) {
            // A damaged file that cannot be moved aside is left as it is.
            if (openEmpty() != SetUp::Done)
                return false;
            logError("DatabaseHandler::initialize starting in memory for this session, storing nothing");
            return true;
        }
    }
    return false;
}

bool DatabaseHandler::initializeInMemory(const vktstring& why)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    closeConnection();
    m_busyAtOpen = false;
    if (openEmpty() != SetUp::Done)
        return false;
    logError("DatabaseHandler::initialize ", why, "; starting the preset database in memory for this session");
    return true;
}

DatabaseHandler::SetUp DatabaseHandler::openEmpty()
{
    closeConnection();
    sqlite3* memory = nullptr;
    if (sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(memory);
        return SetUp::Failed;
    }
    m_db = std::make_unique<Connection>();
    m_db->db = memory;
    executeQueryNoResults("PRAGMA foreign_keys = ON");
    if (create() != SetUp::Done || !executeQueryNoResults(schema::kCreateIndexes) || !loadCaches()) {
        closeConnection();
        return SetUp::Failed;
    }
    m_readOnly = true;
    m_copied = false;
    return SetUp::Done;
}

bool DatabaseHandler::moveToMemory()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_db || m_readOnly)
        return false;
    sqlite3* memory = nullptr;
    int code = sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(memory, "main", m_db->db, "main");
        code = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(memory);
        const int finished = backup ? sqlite3_backup_finish(backup) : code;
        if (code == SQLITE_DONE)
            code = finished;
    }
    if (code != SQLITE_OK) {
        sqlite3_close(memory);
        return false;
    }
    const int cause = m_lastError;
    closeFile();
    m_db = std::make_unique<Connection>();
    m_db->db = memory;
    executeQueryNoResults("PRAGMA foreign_keys = ON");
    if (!loadCaches()) {
        closeConnection();
        return false;
    }
    m_readOnly = true;
    m_copied = true;
    m_heldElsewhere = isBusy(cause);
    logError("DatabaseHandler cannot write ", m_path, " now (", sqlite3_errstr(cause),
             "), keeping it as it is; the presets of this session are kept in memory");
    return true;
}

bool DatabaseHandler::writeFileAgain()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_db || !m_readOnly || !(m_heldElsewhere || m_busyAtOpen) || m_path.empty())
        return false;
    // A look that waits for nobody: can a write start on the file now?
    sqlite3* probe = nullptr;
    const bool free =
        sqlite3_open_v2(m_path.c_str(), &probe, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK &&
        runOn(probe, "BEGIN IMMEDIATE");
    if (free)
        runOn(probe, "ROLLBACK");
    sqlite3_close(probe);
    if (!free)
        return false;
    const vktstring path = m_path;
    if (!initialize(path) || m_readOnly)
        return false;
    logInfo("DatabaseHandler writes ", path, " again: the other process let it go");
    return true;
}

void DatabaseHandler::closeFile()
{
    closeConnection();
    // The last connection's close merges the WAL and removes its files when it can;
    // on a full disk a WAL index too short to be one is left, which a reader can
    // neither use nor rebuild: it goes, and the next opening rebuilds it from the WAL.
    const vktstring shm = m_path + "-shm";
    if (!m_path.empty() && fileExists(shm) && getFileSize(shm) < 32768)
        ::unlink(shm.c_str());
}

DatabaseHandler::SetUp DatabaseHandler::setUp(bool existed)
{
    m_busy = false;
    m_lastError = SQLITE_OK;
    // The cascades of the link tables depend on it; it is per connection.
    executeQueryNoResults("PRAGMA foreign_keys = ON");
    if (existed) {
        bool empty = false;
        const SetUp checked = checkExisting(empty);
        if (checked != SetUp::Done)
            return checked;
        existed = !empty;
    }
    // Each file write commits without a disk sync; a crash may lose the last commits,
    // never the file, and the journal then rescans.
    executeQueryResults("PRAGMA journal_mode=WAL", nullptr, nullptr);
    executeQueryNoResults("PRAGMA synchronous=NORMAL");
    if (m_busy)
        return SetUp::Busy;

    const SetUp made = existed ? upgrade() : create();
    if (made != SetUp::Done)
        return made;
    // Every stored file is looked up by its path; a file that cannot take the index
    // now is only slower.
    executeQueryNoResults(schema::kCreateIndexes);
    if (!loadCaches())
        return m_busy ? SetUp::Busy : SetUp::Failed;
    logInfo("Creating presets database out");
    return SetUp::Done;
}

DatabaseHandler::SetUp DatabaseHandler::openCopy(const vktstring& path, bool exclusive)
{
    m_busy = false;
    sqlite3* file = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &file,
                               (exclusive ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_FULLMUTEX |
                                   SQLITE_OPEN_URI,
                               nullptr);
    if (code != SQLITE_OK) {
        sqlite3_close(file);
        return SetUp::Failed;
    }
    sqlite3_busy_timeout(file, m_busyTimeoutMs);
    // Closing must not merge the WAL into the file, nor delete it.
    sqlite3_db_config(file, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    m_db = std::make_unique<Connection>();
    m_db->db = file;
    // In exclusive mode the WAL index lives in this connection's memory, so reading the
    // file and its WAL needs no room for the -shm file. Set before the first read. A
    // file another process holds is read beside it, through that process's index.
    if (exclusive)
        executeQueryResults("PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr);
    executeQueryNoResults("PRAGMA query_only=ON");

    bool empty = false;
    SetUp checked = checkExisting(empty);
    int32_t version = 0;
    if (checked == SetUp::Done && !empty)
        executeQueryResults("SELECT valueI FROM database_information WHERE name='version'", readInt0, &version);
    // An empty file or one of an older schema has nothing the browser can list.
    if (checked == SetUp::Done && (empty || version <= 1000))
        checked = SetUp::Failed;
    if (checked != SetUp::Done) {
        closeConnection();
        return checked;
    }

    sqlite3* memory = nullptr;
    code = sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(memory, "main", file, "main");
        code = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(memory);
        const int finished = backup ? sqlite3_backup_finish(backup) : code;
        if (code == SQLITE_DONE)
            code = finished;
    }
    // Lets the file go: other processes may read it again.
    closeConnection();
    if (code != SQLITE_OK) {
        logError("DatabaseHandler::initialize cannot copy ", path, " (", sqlite3_errstr(code), ")");
        sqlite3_close(memory);
        return isBusy(code) ? SetUp::Busy : SetUp::Failed;
    }
    m_db = std::make_unique<Connection>();
    m_db->db = memory;
    executeQueryNoResults("PRAGMA foreign_keys = ON");
    if (!loadCaches()) {
        closeConnection();
        return SetUp::Failed;
    }
    m_readOnly = true;
    m_copied = true;
    return SetUp::Done;
}

DatabaseHandler::SetUp DatabaseHandler::checkExisting(bool& empty)
{
    const auto failed = [this] {
        return m_busy ? SetUp::Busy : isDamaged(m_lastError) ? SetUp::Unusable : SetUp::Failed;
    };
    std::vector<vktstring> verdict;
    if (!executeQueryResults("PRAGMA quick_check", appendText0, &verdict))
        return failed();
    if (verdict.size() != 1 || verdict[0] != "ok")
        return SetUp::Unusable;

    std::vector<vktstring> names;
    if (!executeQueryResults("SELECT name FROM sqlite_master WHERE type='table'", appendText0, &names))
        return failed();
    const std::set<vktstring> tables(names.begin(), names.end());
    empty = tables.empty();
    if (empty)
        return SetUp::Done;
    for (const char* table : schema::kTables)
        if (!tables.count(table))
            return SetUp::Unusable;
    return SetUp::Done;
}

DatabaseHandler::SetUp DatabaseHandler::create()
{
    logInfo("Creating presets database in");
    Transaction transaction(*this);
    if (!transaction.begun())
        return m_busy ? SetUp::Busy : SetUp::Failed;

    char* message = nullptr;
    const int code = sqlite3_exec(m_db->db, schema::kCreateTables, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        m_busy = m_busy || isBusy(code);
        m_lastError = code;
        logError("DatabaseHandler::create schema failed with: ", code, " errMsg: ", message ? message : "");
        sqlite3_free(message);
        return m_busy ? SetUp::Busy : SetUp::Failed;
    }

    bool written = Statement(*this, "INSERT INTO database_information (name, valueI) VALUES ('version', ?)")
                       .bind(1, int64_t{kSchemaVersion})
                       .run();
    for (const char* name : schema::kAttributes)
        written = written && Statement(*this, "INSERT INTO attribute (name) VALUES (?)").bind(1, vktstring(name)).run();
    for (const schema::SoundTypeCategory& category : schema::kSoundTypes) {
        const vktstring name = category.name;
        written = written && Statement(*this, "INSERT INTO soundtype (name, subname) VALUES (?, ?)")
                                 .bind(1, name)
                                 .bind(2, vktstring())
                                 .run();
        for (const char* subname : category.subnames) {
            if (!subname)
                break;
            written = written && Statement(*this, "INSERT INTO soundtype (name, subname) VALUES (?, ?)")
                                     .bind(1, name)
                                     .bind(2, vktstring(subname))
                                     .run();
        }
    }
    if (!written || !transaction.commit())
        return m_busy ? SetUp::Busy : SetUp::Failed;
    return SetUp::Done;
}

DatabaseHandler::SetUp DatabaseHandler::upgrade()
{
    int32_t version = 0;
    executeQueryResults("SELECT valueI FROM database_information WHERE name='version'", readInt0, &version);
    logInfo("Database version : ", version);
    // Also the write check: another process that holds the file shows up here.
    Transaction transaction(*this);
    if (!transaction.begun())
        return m_busy ? SetUp::Busy : SetUp::Failed;
    if (version > 1000)
        return transaction.commit() ? SetUp::Done : (m_busy ? SetUp::Busy : SetUp::Failed);

    // Older files lose their products, banks and presets; the vocabularies and the
    // journal stay. A missing version row is written, so the wipe happens once.
    for (const char* sql : {"DELETE FROM preset_product", "DELETE FROM preset_bank", "DELETE FROM preset_soundtype",
                            "DELETE FROM preset_attribute", "DELETE FROM preset", "DELETE FROM bank_preset",
                            "DELETE FROM product"})
        executeQueryNoResults(sql);
    std::vector<vktstring> sequence;
    executeQueryResults("SELECT name FROM sqlite_master WHERE name='sqlite_sequence'", appendText0, &sequence);
    if (!sequence.empty())
        executeQueryNoResults("DELETE FROM sqlite_sequence WHERE name IN ('preset_product', 'preset_bank', "
                              "'preset_soundtype', 'preset_attribute', 'preset', 'bank_preset', 'product')");
    Statement(*this, "INSERT INTO database_information (name, valueI) VALUES ('version', ?) "
                     "ON CONFLICT(name) DO UPDATE SET valueI=excluded.valueI")
        .bind(1, int64_t{kSchemaVersion})
        .run();
    if (!transaction.commit())
        return m_busy ? SetUp::Busy : SetUp::Failed;
    executeQueryNoResults("VACUUM");
    return SetUp::Done;
}

bool DatabaseHandler::loadCaches()
{
    const bool types = executeQueryResults("SELECT * FROM soundtype", addSoundTypeId, &m_soundTypeIds);
    const bool attributes = executeQueryResults("SELECT * FROM attribute", addNamedId, &m_attributeIds);
    reloadProductIds();
    reloadBankIds();
    return types && attributes;
}

} // namespace tessiv::Vexa
