// The handler's SQLite side, shared by its source files only.
#pragma once

#include "DatabaseHandler.h"

#include <sqlite3.h>

#include <map>
#include <string>

namespace tessiv::Vexa {

struct DatabaseHandler::Connection {
    ~Connection();
    // The statement for this constant text, prepared on first use and kept; null
    // (logged) when it cannot be prepared. `busy` is set when another process's
    // lock was the reason.
    sqlite3_stmt* prepared(const char* sql, bool& busy);
    // A statement whose text is built per call: not kept, finalized by its user.
    sqlite3_stmt* preparedOnce(const char* sql, bool& busy);
    sqlite3_stmt* prepare(const char* sql, unsigned flags, bool& busy);

    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;
};

// One use of a prepared statement: bind, run, and reset with cleared bindings when
// it goes. Only used while the handler lock is held. A text built per call (a list of
// placeholders) is prepared for this use alone and finalized when it goes.
class DatabaseHandler::Statement {
public:
    enum class Kept { Yes, No };
    Statement(DatabaseHandler& handler, const char* sql, Kept kept = Kept::Yes);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const vktstring& text);
    Statement& bind(int index, int64_t value);
    // Steps to the end, handing each row to the callback; false on any failure.
    bool run(RowCallback callback = nullptr, void* userData = nullptr);
    sqlite3_stmt* get() const { return m_statement; }

private:
    DatabaseHandler& m_handler;
    sqlite3_stmt* m_statement;
    Kept m_kept;
};

// BEGIN IMMEDIATE unless one is already open; rolled back unless committed.
class DatabaseHandler::Transaction {
public:
    explicit Transaction(DatabaseHandler& handler);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool begun() const;
    bool commit();

private:
    DatabaseHandler& m_handler;
    bool m_owner = false;
    bool m_open = false;
};

template <class Write>
bool DatabaseHandler::stored(Write&& write)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_lastError = SQLITE_OK;
    if (write())
        return true;
    // Never inside a caller's open transaction, whose earlier writes the copy would lose.
    if (!failedToWrite() || !m_db || !sqlite3_get_autocommit(m_db->db) || !moveToMemory())
        return false;
    m_lastError = SQLITE_OK;
    return write();
}

} // namespace tessiv::Vexa
