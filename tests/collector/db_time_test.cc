// Time text of the databases: SQLite's own strftime('%s', ...) must turn it back into the same seconds, and
// it must sort as text in time order.
#include "collector/db_time.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "common/sqlite_handle.h"

namespace zc = zel::collect;

namespace {

long long sqlite_seconds(sqlite3* db, const char* text) {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT strftime('%s', ?1)", -1, &raw, nullptr), SQLITE_OK);
    const zel::stmt_handle st(raw);
    sqlite3_bind_text(st.get(), 1, text, -1, SQLITE_STATIC);
    long long v = -1;
    if (sqlite3_step(st.get()) == SQLITE_ROW && sqlite3_column_type(st.get(), 0) != SQLITE_NULL)
        v = sqlite3_column_int64(st.get(), 0);
    return v;
}

TEST(DbTime, KnownTexts) {
    struct known {
        int64_t seconds;
        const char* text;
    };
    const known cases[] = {
        {0, "1970-01-01 00:00:00"},
        {1700000000, "2023-11-14 22:13:20"},
        {951782400, "2000-02-29 00:00:00"},
        {4107542399, "2100-02-28 23:59:59"},
        {253402300799, "9999-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        zc::db_time_text t{};
        ASSERT_EQ(zc::format_db_time(c.seconds, t), 0);
        EXPECT_STREQ(t.data(), c.text);
    }
    zc::db_time_text t{};
    EXPECT_EQ(zc::format_db_time(-1, t), -1);
    EXPECT_EQ(zc::format_db_time(253402300800, t), -1);
}

TEST(DbTime, SqliteReadsTheSameSecondsBackAndOrderHolds) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(":memory:", &raw);
    const zel::db_handle db(raw);
    ASSERT_EQ(rc, SQLITE_OK);
    zc::db_time_text prev{};
    // Steps of a prime number of seconds through leap days, month ends and centuries.
    for (int64_t s = 0; s < 253402300799; s += 99999989) {
        zc::db_time_text t{};
        ASSERT_EQ(zc::format_db_time(s, t), 0);
        ASSERT_EQ(sqlite_seconds(db.get(), t.data()), s) << t.data();
        if (s > 0) {
            ASSERT_LT(std::strcmp(prev.data(), t.data()), 0);
        }
        prev = t;
    }
}

}  // namespace
