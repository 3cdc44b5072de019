// Fuzz target of the collector's block assembly: any bytes as a daemon's report stream, fed to the collector
// with a database in memory, either line by line or through the collector's own reader of a descriptor.
// Beyond surviving, every run checks that
//  - every line is counted, and no more lines are skipped than were read;
//  - with a database that never refuses, no row is lost and the end of input stores everything;
//  - every flow line inside a block lands in its table: the results table holds one row per flow line of
//    the RESULTS blocks, the status table one row per flow index of the STATUS blocks;
//  - a last line without its line end, read through the reader, is not stored (it was cut short), and a
//    line that does not parse but ends with a block's opening line opens that block.
//
// Input: one byte choosing the stream (analyzer or generator) and the way in, then the stream.
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "collector/collect_run.h"
#include "collector/collect_stream.h"
#include "collector/report_line.h"
#include "collector/stats_store.h"

namespace zc = zel::collect;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "collect_stream_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

long count_rows(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
    long n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

FILE* null_sink() {
    static FILE* f = std::fopen("/dev/null", "w");
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const zc::stream_kind kind = (data[0] & 1) ? zc::stream_kind::generator : zc::stream_kind::analyzer;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    zc::stats_store store;
    if (zc::store_open(store, ":memory:", kind) != SQLITE_OK) fail("cannot open a database in memory");
    zc::collector_state c;
    c.kind = kind;
    c.store = &store;
    c.diag = null_sink();

    // What the assembly must make of the stream, from the block rules alone.
    bool in_block = false, in_results = false;
    long want_results = 0, want_rows = 0;
    std::set<std::int32_t> status_indexes;
    const bool through_reader = (data[0] & 2) != 0;
    const std::string_view whole = text;
    long line_no = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        ++line_no;
        zc::report_line r{};
        const bool cut = through_reader && end == std::string_view::npos;
        bool parsed = !cut && zc::parse_report_line(line, kind, &r) == zc::parse_ok;
        if (!cut && !parsed) {
            std::string_view t = line;
            while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
            for (std::string_view opening : {std::string_view("STATUS {"), std::string_view("RESULTS {")})
                if (!parsed && t.size() > opening.size() && t.ends_with(opening))
                    parsed = zc::parse_report_line(opening, kind, &r) == zc::parse_ok;
        }
        if (parsed) {
            if (r.kind == zc::line_kind::status_open || r.kind == zc::line_kind::results_open) {
                in_block = true;
                in_results = r.kind == zc::line_kind::results_open;
            } else if (r.kind == zc::line_kind::block_close) {
                in_block = false;
            } else if (in_block) {
                ++want_rows;
                if (in_results)
                    ++want_results;
                else
                    status_indexes.insert(r.kind == zc::line_kind::rx_flow ? r.rx.idx : r.tx.idx);
            }
        }
        if (!through_reader) zc::collect_line(c, line, line_no, 1798761600 + line_no);
    }
    if (through_reader) {
        const int fd = memfd_create("stream", 0);
        if (fd < 0) fail("memfd_create");
        if (write(fd, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size())) fail("write");
        lseek(fd, 0, SEEK_SET);
        check(zc::read_stream(fd, c) == line_no, "the reader counted other lines");
        close(fd);
    }
    const long left = zc::collect_finish(c);
    check(c.lines == line_no, "a line was not counted");
    check(c.skipped >= 0 && c.skipped <= c.lines, "more lines skipped than read");
    check(left == 0 && c.lost_rows == 0, "rows lost with a database that never refused");
    check(c.stored_rows == want_rows, "stored rows are not the flow lines inside blocks");
    sqlite3* db = store.db.get();
    const long results =
        kind == zc::stream_kind::analyzer ? count_rows(db, "SELECT count(*) FROM results") : 0;
    const long status = count_rows(db, "SELECT count(*) FROM status");
    check(results == want_results, "the results table does not hold the RESULTS blocks' flow lines");
    check(status == static_cast<long>(status_indexes.size()),
          "the status table does not hold one row per flow");
    return 0;
}
