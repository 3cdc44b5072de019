// Block assembly of the collector.
#include "collector/collect_stream.h"

namespace zel::collect {
namespace {

// Prints a line for a diagnostic with everything that is not printable ASCII replaced, and cut short.
void print_excerpt(FILE* out, std::string_view line) {
    constexpr size_t kMaxShown = 100;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    size_t n = line.size() < kMaxShown ? line.size() : kMaxShown;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(line[i]);
        std::fputc(ch >= 0x20 && ch < 0x7f ? ch : '?', out);
    }
    if (n < line.size()) std::fputs("...", out);
}

void skip(collector_state& c, long line_no, const char* why, std::string_view line) {
    ++c.skipped;
    std::fprintf(c.diag, "zel-collect: line %ld skipped (%s): ", line_no, why);
    print_excerpt(c.diag, line);
    std::fputc('\n', c.diag);
}

// Stores the queued blocks in order, each in its own transaction, until one fails. While the stream goes on a
// busy database is not waited for: the blocks stay queued and the collector goes back to reading, so that the
// daemon is never held up writing its report.
void flush_queue(collector_state& c, bool wait) {
    while (!c.queue.empty()) {
        queued_block& b = c.queue.front();
        int rc = store_write(*c.store, b.kind, b.rows, b.read_time, wait);
        if (rc == SQLITE_BUSY && !wait) return;
        if (rc != SQLITE_OK) {
            std::fprintf(c.diag, "zel-collect: block of line %ld not stored yet: %s (%d)\n", b.first_line,
                         c.store->error.data(), rc);
            return;
        }
        c.stored_rows += static_cast<long>(b.rows.size());
        c.queued_rows -= b.rows.size();
        c.queue.pop_front();
    }
}

// Makes room for the newest block (the last of the queue), which is always kept: the oldest go first.
void give_up_oldest(collector_state& c) {
    while (c.queued_rows * kQueuedRowBytes > c.queue_limit && c.queue.size() > 1) {
        queued_block& b = c.queue.front();
        const size_t n = b.rows.size();
        c.lost_rows += static_cast<long>(n);
        c.queued_rows -= n;
        const long first_line = b.first_line;
        c.queue.pop_front();
        std::fprintf(
            c.diag,
            "zel-collect: queue full (%zu KiB): block of line %ld given up, %zu lines lost; %zu blocks "
            "kept waiting for the database\n",
            c.queue_limit >> 10, first_line, n, c.queue.size());
    }
}

// Moves the open block to the queue (an empty block has nothing to store) and stores what is queued.
void close_block(collector_state& c) {
    c.in_block = false;
    if (c.current.rows.empty()) return;
    c.queued_rows += c.current.rows.size();
    c.queue.push_back(std::move(c.current));
    c.current = queued_block{};
    give_up_oldest(c);
    flush_queue(c, false);
}

// A daemon that ended while writing a line leaves it cut short; the next daemon on the same pipe (a service
// restarted by its supervisor) starts with a block's opening line, which then ends the cut line. Returns that
// opening line, or an empty view.
std::string_view opening_at_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    for (std::string_view opening : {std::string_view("STATUS {"), std::string_view("RESULTS {")})
        if (line.size() > opening.size() && line.ends_with(opening))
            return line.substr(line.size() - opening.size());
    return {};
}

void open_block(collector_state& c, block_kind kind, long line_no, int64_t now) {
    c.in_block = true;
    c.current.kind = kind;
    c.current.read_time = now;
    c.current.first_line = line_no;
    c.current.rows.clear();
}

}  // namespace

void collect_line(collector_state& c, std::string_view line, long line_no, int64_t now) {
    ++c.lines;
    report_line rec{};
    int rc = parse_report_line(line, c.kind, &rec);
    if (rc != parse_ok) {
        const std::string_view opening = opening_at_end(line);
        if (opening.empty() || parse_report_line(opening, c.kind, &rec) != parse_ok) {
            skip(c, line_no, parse_status_text(rc), line);
            return;
        }
        // The cut line is skipped; the block it ran into is taken as a block of its own.
        skip(c, line_no, "cut short, a new block begins in it", line.substr(0, line.size() - opening.size()));
    }
    switch (rec.kind) {
        case line_kind::status_open:
        case line_kind::results_open:
            if (c.in_block) {
                std::fprintf(c.diag,
                             "zel-collect: line %ld: block of line %ld was not closed, stored as it is\n",
                             line_no, c.current.first_line);
                close_block(c);
            }
            open_block(c, rec.kind == line_kind::status_open ? block_kind::status : block_kind::results,
                       line_no, now);
            return;
        case line_kind::block_close:
            if (!c.in_block) {
                skip(c, line_no, "block end outside a block", line);
                return;
            }
            close_block(c);
            return;
        case line_kind::rx_flow:
        case line_kind::tx_flow:
            if (!c.in_block) {
                skip(c, line_no, "flow line outside a block", line);
                return;
            }
            c.current.rows.push_back(rec);
            if (c.metrics) metrics_take(*c.metrics, c.current.kind == block_kind::results, rec);
            if (c.current.rows.size() >= kMaxBlockRows) {
                // Stored in parts; the rest of the block goes on into a new part of the same kind.
                const block_kind kind = c.current.kind;
                const int64_t read_time = c.current.read_time;
                close_block(c);
                open_block(c, kind, line_no, read_time);
            }
            return;
    }
}

void collect_overlong(collector_state& c, long line_no, std::string_view head) {
    ++c.lines;
    skip(c, line_no, "line too long", head);
}

void collect_cut(collector_state& c, long line_no, std::string_view head) {
    ++c.lines;
    skip(c, line_no, "no line end: cut short at the end of input", head);
}

void collect_retry(collector_state& c) { flush_queue(c, false); }

long collect_finish(collector_state& c) {
    if (c.in_block) {
        std::fprintf(c.diag, "zel-collect: end of input inside the block of line %ld, stored as it is\n",
                     c.current.first_line);
        close_block(c);
    }
    flush_queue(c, true);
    long left = static_cast<long>(c.queued_rows);
    if (left > 0) std::fprintf(c.diag, "zel-collect: %ld lines could not be stored\n", left);
    if (c.lost_rows > 0)
        std::fprintf(c.diag, "zel-collect: %ld lines were given up while the queue was full\n", c.lost_rows);
    return left + c.lost_rows;
}

}  // namespace zel::collect
