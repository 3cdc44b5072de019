// Owners of an SQLite connection and of a prepared statement: the connection closed, the statement finalized
// on every path out of the scope that holds them.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace zel {

struct db_closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct stmt_finalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using db_handle = std::unique_ptr<sqlite3, db_closer>;
using stmt_handle = std::unique_ptr<sqlite3_stmt, stmt_finalizer>;

}  // namespace zel
