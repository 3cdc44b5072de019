/* The shell of zel-collect. */
#include "collector/collect_run.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>

#include "common/daemon_chores.h"

namespace zel::collect {
namespace {

volatile sig_atomic_t stop_requested = 0;
constexpr int retry_ms = 1000;

void on_stop(int, siginfo_t *, void *) { stop_requested = 1; }

// Without SA_RESTART, so that a read waiting on the pipe returns and the collector stores what it has.
void install_stop_handlers() {
    zel::set_signal_handler(SIGTERM, on_stop, "sigaction SIGTERM");
    zel::set_signal_handler(SIGINT, on_stop, "sigaction SIGINT");
    zel::set_signal_handler(SIGHUP, on_stop, "sigaction SIGHUP");
}

void report_busy(const char *step) {
    std::fprintf(stderr, "zel-collect: database is busy (%s), waiting...\n", step);
}

}  // namespace

long read_stream(int fd, collector_state &c) {
    // The stream is read in chunks straight from the descriptor, so that on a stop every byte already taken
    // out of the pipe is processed; what is left in the pipe stays there for a collector started after this
    // one (runsv keeps a log service's pipe across its restarts).
    std::array<char, 65536> chunk{};
    std::array<char, max_line> buf{};
    size_t len = 0;
    bool overlong = false;
    long line_no = 0;
    auto finish_line = [&] {
        ++line_no;
        if (overlong) {
            collect_overlong(c, line_no, std::string_view(buf.data(), len));
        } else {
            collect_line(c, std::string_view(buf.data(), len), line_no, static_cast<int64_t>(time(nullptr)));
        }
        len = 0;
        overlong = false;
    };
    while (!stop_requested) {
        // Queued blocks (the database was busy) are tried again once a second while the stream is quiet.
        if (!c.queue.empty()) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, retry_ms);
            if (ready == 0) {
                collect_retry(c);
                continue;
            }
            if (ready < 0) continue;  // a signal: the loop condition decides
        }
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("zel-collect: read");
            break;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char ch = chunk[static_cast<size_t>(i)];
            if (ch == '\n') {
                finish_line();
            } else if (len < buf.size()) {
                buf[len++] = ch;
            } else {
                overlong = true;
            }
        }
    }
    // A last line without its line end is still a line.
    if (len > 0 || overlong) finish_line();
    return line_no;
}

int collect_run(const collect_options &opts) {
    stats_store store;
    store.on_busy = report_busy;
    int rc = store_open(store, opts.db_path, opts.kind);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "zel-collect: cannot open database %s: %s (%d)\n", opts.db_path,
                     store.error.data(), rc);
        return exit_database;
    }
    install_stop_handlers();
    collector_state c;
    c.kind = opts.kind;
    c.store = &store;
    read_stream(STDIN_FILENO, c);
    return collect_finish(c) == 0 ? exit_ok : exit_unstored;
}

}  // namespace zel::collect
