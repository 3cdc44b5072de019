// Block assembly of the collector: takes the report stream line by line, gathers the flow lines of each block
// and hands every complete block to the store as one transaction. Malformed or misplaced lines are reported
// with their line number and skipped; the lines around them are kept. Blocks that the store could not take
// (a busy database, a full disk) stay queued and are tried again with the next block, so that a passing
// failure loses nothing and never holds up the daemon's writing; at the end of input a busy database is
// waited for. The queue is bounded in memory: when a new block would not fit, the oldest blocks are given
// up, each with a line on the diagnostics stream. The clock comes in as an argument.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string_view>
#include <vector>

#include "collector/metrics.h"
#include "collector/report_line.h"
#include "collector/stats_store.h"

namespace zel::collect {

// A block is stored in parts when it grows beyond this many lines, so that a stream that never closes its
// block cannot grow the collector without bound. A whole block of the analyzer's default 10000 flows fits in
// one part, and so in one transaction.
constexpr size_t kMaxBlockRows = 10240;
// Memory of the blocks kept for a later try while the store refuses them (counted as rows held); a new block
// that does not fit makes the oldest ones be given up. About a thousand blocks of ten flows, or one whole
// block of 10000 (rows with room for the analyzer's percentile items).
constexpr size_t kMaxQueuedBytes = size_t{6} << 20;
constexpr size_t kQueuedRowBytes = sizeof(report_line);
static_assert(kMaxBlockRows * kQueuedRowBytes <= kMaxQueuedBytes, "a whole part fits in the queue");

struct queued_block {
    block_kind kind;
    int64_t read_time;
    long first_line;
    std::vector<report_line> rows;
};

struct collector_state {
    stream_kind kind = stream_kind::analyzer;
    stats_store* store = nullptr;
    FILE* diag = stderr;
    bool in_block = false;
    queued_block current{};
    std::deque<queued_block> queue;
    size_t queued_rows = 0;
    size_t queue_limit = kMaxQueuedBytes;  // tests make it smaller
    collect_metrics* metrics = nullptr;    // when set, every flow line of a block is counted there
    // Counters for the summary and for tests.
    long lines = 0;
    long skipped = 0;
    long stored_rows = 0;
    long lost_rows = 0;
};

// Takes one line (line end optional) with its 1-based number; now is the wall-clock second of reading it.
void collect_line(collector_state& c, std::string_view line, long line_no, int64_t now);

// Reports a line that could not be read whole (longer than the reader's buffer) and skips it; head is the
// part that was read.
void collect_overlong(collector_state& c, long line_no, std::string_view head);

// Reports the last line of the stream, which has no line end, and skips it: a daemon that ended while
// writing leaves its last line cut at any byte, and a number cut short reads as another number.
void collect_cut(collector_state& c, long line_no, std::string_view head);

// Tries the queued blocks again without waiting for a busy database (the reader calls it while the stream is
// quiet and blocks are queued).
void collect_retry(collector_state& c);

// End of input: the open block, if any, is stored as it stands and the queue is tried once more. Returns 0
// when everything was stored, else the number of rows that could not be.
long collect_finish(collector_state& c);

}  // namespace zel::collect
