// Statistics database access shared by zel-rx and zel-tx.
#include "flowutil/stats_db.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "flowutil/paths.h"

namespace zel::flowutil {

namespace {

stats_db_error last_error{0, ""};
int pause_ms = 100;

void pause_busy() {
    timespec ts{pause_ms / 1000, (pause_ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// Waiting messages go to standard error after what the listing printed so far.
void busy_message(const char* text) {
    std::fflush(stdout);
    std::fputs(text, stderr);
}

void keep_error(int code, sqlite3* db) {
    last_error.code = code;
    const int current = db ? sqlite3_errcode(db) : SQLITE_OK;
    const char* msg = nullptr;
    // A callback that stopped the listing leaves no error on the connection.
    if (db && current != SQLITE_OK && current != SQLITE_ROW && current != SQLITE_DONE)
        msg = sqlite3_errmsg(db);
    std::snprintf(last_error.message, sizeof(last_error.message), "%s", msg ? msg : "(Unknown)");
}

// Read-only: a listing never writes, and a database file that is not there stays not there (an open that
// may create would leave an empty file behind, and the next listing would find it and fail on its missing
// tables instead).
int open_waiting(const char* path, sqlite3** db) {
    bool told = false;
    for (;;) {
        int rc = sqlite3_open_v2(path, db, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_BUSY) return rc;
        sqlite3_close(*db);
        *db = nullptr;
        if (!told) busy_message("Open --- database is busy. Waiting...\n");
        told = true;
        pause_busy();
    }
}

// SQLite reads the schema lazily, at the first prepare: a database locked by another connection reports
// busy here rather than at sqlite3_open, and this is still the wait for opening.
int prepare_waiting(sqlite3* db, const char* sql, sqlite3_stmt** st) {
    bool told = false;
    for (;;) {
        int rc = sqlite3_prepare_v2(db, sql, -1, st, nullptr);
        if (rc != SQLITE_BUSY) return rc;
        if (!told) busy_message("Open --- database is busy. Waiting...\n");
        told = true;
        pause_busy();
    }
}

int close_waiting(sqlite3* db) {
    bool told = false;
    for (;;) {
        int rc = sqlite3_close(db);
        if (rc != SQLITE_BUSY) return rc;
        if (!told) busy_message("Close --- database is busy. Waiting...\n");
        told = true;
        pause_busy();
    }
}

// Owners that finalize a statement on every path out.
struct stmt_owner {
    sqlite3_stmt* st = nullptr;
    stmt_owner() = default;
    stmt_owner(const stmt_owner&) = delete;
    stmt_owner& operator=(const stmt_owner&) = delete;
    ~stmt_owner() { sqlite3_finalize(st); }
    int finalize() {
        int rc = sqlite3_finalize(st);
        st = nullptr;
        return rc;
    }
};

struct rx_reader_context {
    stats_row_cb cb;
    void* user;
};

void read_delays(sqlite3_stmt* st, int first, stats_delays* d) {
    d->avg = sqlite3_column_double(st, first);
    d->max = sqlite3_column_double(st, first + 1);
    d->min = sqlite3_column_double(st, first + 2);
    d->jitter = sqlite3_column_double(st, first + 3);
}

int read_rx_row(sqlite3_stmt* st, void* context) {
    const auto* c = static_cast<const rx_reader_context*>(context);
    stats_row row{};
    row.idx = sqlite3_column_int(st, 0);
    row.flow_id = sqlite3_column_int(st, 1);
    row.layer = sqlite3_column_int(st, 2);
    row.bucket_id = sqlite3_column_int(st, 3);
    row.elapsed = sqlite3_column_int64(st, 4);
    row.received = sqlite3_column_int64(st, 5);
    row.received_bytes = sqlite3_column_int64(st, 6);
    read_delays(st, 7, &row.zel);
    read_delays(st, 11, &row.ow_near);
    read_delays(st, 15, &row.ow_far);
    read_delays(st, 19, &row.tw);
    row.loss = sqlite3_column_int64(st, 23);
    row.dup = sqlite3_column_int64(st, 24);
    row.reordered = sqlite3_column_int64(st, 25);
    row.time = sqlite3_column_int64(st, 26);
    return c->cb(&row, c->user);
}

int step_all(sqlite3_stmt* st, stats_row_reader reader, void* context) {
    for (;;) {
        int rc = stats_step(st);
        if (rc == SQLITE_DONE) return 0;
        if (rc != SQLITE_ROW) return 4;
        if (reader(st, context) != 0) return 4;
    }
}

}  // namespace

const stats_db_error* stats_last_error() { return &last_error; }

void stats_db_set_pause_ms(int ms) { pause_ms = ms; }

int stats_step(sqlite3_stmt* st) {
    bool told = false;
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc != SQLITE_BUSY) return rc;
        if (!told) busy_message("Step --- database is busy. Waiting...\n");
        told = true;
        pause_busy();
    }
}

int stats_db_run_rows(const char* path, const char* sql, std::span<const int> params, stats_row_cb cb,
                      void* user) {
    rx_reader_context c{cb, user};
    return stats_db_run(path, sql, params, cb ? read_rx_row : nullptr, &c);
}

int stats_db_run(const char* path, const char* sql, std::span<const int> params, stats_row_reader reader,
                 void* context) {
    last_error.code = 0;
    std::snprintf(last_error.message, sizeof(last_error.message), "OK");
    sqlite3* db = nullptr;
    int rc = open_waiting(path, &db);
    if (rc == SQLITE_OK) {
        stmt_owner st;
        rc = prepare_waiting(db, sql, &st.st);
        int position = 0;
        for (const int value : params) {
            if (rc != SQLITE_OK) break;
            rc = sqlite3_bind_int(st.st, ++position, value);
        }
        if (rc == SQLITE_OK) rc = reader ? step_all(st.st, reader, context) : 0;
        if (rc == SQLITE_OK) {
            rc = st.finalize();
            if (rc == SQLITE_OK) return close_waiting(db);
        }
        keep_error(rc, db);
    } else {
        keep_error(rc, db);
    }
    if (db) close_waiting(db);
    return rc;
}

namespace {

// A database path whose file is missing from a directory that is there: SQLite's message for it ("unable to
// open database file") does not say which of the two is wrong.
bool file_missing_in_directory(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) == 0 || errno != ENOENT) return false;
    const char* slash = std::strrchr(path, '/');
    const std::string dir = !slash ? "." : slash == path ? "/" : std::string(path, slash);
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void stats_report_failure(const char* path, bool substituted, const char* ifaces) {
    std::fflush(stdout);
    std::fprintf(stderr, "Database error: %s (%i)\n", last_error.message, last_error.code);
    if (last_error.code == SQLITE_CANTOPEN && file_missing_in_directory(path))
        std::fprintf(stderr, "Error: The database file %s does not exist\n", path);
    warn_if_substituted_missing(path, substituted, ifaces);
}

void stats_print_delay(double value) {
    if (std::isnan(value) || value <= kStatsNullDelay) {
        std::printf("N/A\n");
    } else {
        std::printf("%.3f us\n", value);
    }
}

int stats_print_timestamp(int64_t time) {
    std::printf(" Timestamp     : ");
    const time_t t = static_cast<time_t>(time);
    struct tm local {};
    char text[64];
    if (!localtime_r(&t, &local) || std::strftime(text, sizeof(text), "%d.%m.%Y %H:%M:%S", &local) == 0) {
        std::printf("(Error)\n");
        std::fflush(stdout);
        std::fprintf(stderr, "BUG: Unable to convert the timestamp value!\n");
        return 1;
    }
    std::printf("%s\n", text);
    return 0;
}

}  // namespace zel::flowutil
