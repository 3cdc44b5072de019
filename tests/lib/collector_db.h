// The statistics-database fixture of the unit tests: a recorded daemon stream run through the collector into
// a throw-away database, which the collector creates with its own schema, as the daemons' databases are made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "collector/collect_stream.h"
#include "collector/stats_store.h"
#include "tests/lib/test_kit.h"

namespace zel::test {

struct collected {
    long left;         // what collect_finish reports as not stored
    long skipped;      // lines skipped as damaged
    std::string diag;  // the collector's diagnostics
};

// Feeds every line of stream_file (a recorded stream of the given kind) into the database at db; now is the
// second of reading that the collector stamps the generator's rows with.
inline collected collect_file(const std::string& db, collect::stream_kind kind,
                              const std::string& stream_file, std::int64_t now = 0) {
    collect::stats_store store;
    EXPECT_EQ(collect::store_open(store, db.c_str(), kind), SQLITE_OK) << store.error.data();
    mem_stream diag;
    collect::collector_state c;
    c.kind = kind;
    c.store = &store;
    c.diag = diag.file();
    std::ifstream in(stream_file);
    EXPECT_TRUE(in.good()) << stream_file;
    std::string line;
    long n = 0;
    while (std::getline(in, line)) collect::collect_line(c, line, ++n, now);
    const long left = collect::collect_finish(c);
    return {left, c.skipped, diag.text()};
}

}  // namespace zel::test
