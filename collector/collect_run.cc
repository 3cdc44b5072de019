// The shell of zel-collect.
#include "collector/collect_run.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "collector/metrics_http.h"
#include "common/daemon_chores.h"

namespace zel::collect {
namespace {

volatile sig_atomic_t stop_requested = 0;
constexpr int kRetryMs = 1000;

void on_stop(int, siginfo_t*, void*) { stop_requested = 1; }

// Without SA_RESTART, so that a read waiting on the pipe returns and the collector stores what it has.
void install_stop_handlers() {
    zel::set_signal_handler(SIGTERM, on_stop, "sigaction SIGTERM");
    zel::set_signal_handler(SIGINT, on_stop, "sigaction SIGINT");
    zel::set_signal_handler(SIGHUP, on_stop, "sigaction SIGHUP");
}

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int server_timeout(void* user) { return metrics_timeout_ms(static_cast<metrics_server*>(user)); }
void server_run(void* user) { metrics_run(static_cast<metrics_server*>(user)); }

void report_busy(const char* step) {
    std::fprintf(stderr, "zel-collect: database is busy (%s), waiting...\n", step);
}

}  // namespace

long read_stream(int fd, collector_state& c, const stream_side* side) {
    // The stream is read in chunks straight from the descriptor, so that on a stop every byte already taken
    // out of the pipe is processed; what is left in the pipe stays there for a collector started after this
    // one (runsv keeps a log service's pipe across its restarts).
    std::array<char, 65536> chunk{};
    std::array<char, kMaxLine> buf{};
    size_t len = 0;
    bool overlong = false;
    long line_no = 0;
    auto finish_line = [&](bool ended) {
        ++line_no;
        if (overlong) {
            collect_overlong(c, line_no, std::string_view(buf.data(), len));
        } else if (!ended) {
            collect_cut(c, line_no, std::string_view(buf.data(), len));
        } else {
            collect_line(c, std::string_view(buf.data(), len), line_no, static_cast<int64_t>(time(nullptr)));
        }
        len = 0;
        overlong = false;
    };
    int64_t next_retry = 0;
    while (!stop_requested) {
        // Queued blocks (the database was busy) are tried again once a second; the side descriptor is
        // served whenever the loop wakes.
        if (!c.queue.empty() || side) {
            int timeout = -1;
            if (!c.queue.empty()) {
                const int64_t now = monotonic_ms();
                if (next_retry == 0) next_retry = now + kRetryMs;
                timeout = next_retry <= now ? 0 : static_cast<int>(next_retry - now);
            } else {
                next_retry = 0;
            }
            if (side) {
                const int t = side->timeout_ms(side->user);
                if (t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
            }
            pollfd p[2] = {{fd, POLLIN, 0}, {side ? side->fd : -1, POLLIN, 0}};
            const int ready = poll(p, side ? 2 : 1, timeout);
            if (ready < 0) continue;  // a signal: the loop condition decides
            if (side) side->run(side->user);
            if (!c.queue.empty() && monotonic_ms() >= next_retry) {
                collect_retry(c);
                next_retry = monotonic_ms() + kRetryMs;
            }
            if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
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
                finish_line(true);
            } else if (len < buf.size()) {
                buf[len++] = ch;
            } else {
                overlong = true;
            }
        }
    }
    // A last line without its line end was cut short: it is reported, not stored.
    if (len > 0 || overlong) finish_line(false);
    return line_no;
}

int collect_run(const collect_options& opts) {
    // The metrics address is taken first, so that a wrong one is said before anything else happens.
    zel::unique_fd listen_fd;
    if (opts.metrics) {
        std::string err;
        listen_fd = metrics_listen(opts.metrics, err);
        if (!listen_fd) {
            std::fprintf(stderr, "zel-collect: cannot serve metrics on %s: %s\n", opts.metrics, err.c_str());
            return kExitMetrics;
        }
    }
    stats_store store;
    store.on_busy = report_busy;
    int rc = store_open(store, opts.db_path, opts.kind);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "zel-collect: cannot open database %s: %s (%d)\n", opts.db_path,
                     store.error.data(), rc);
        return kExitDatabase;
    }
    install_stop_handlers();
    collector_state c;
    c.kind = opts.kind;
    c.store = &store;
    collect_metrics metrics;
    metrics.kind = opts.kind;
    metrics_source source;
    metrics_server_handle server;
    stream_side side{};
    if (listen_fd) {
        c.metrics = &metrics;
        source.state = &c;
        source.metrics = &metrics;
        source.iface = opts.iface ? opts.iface : iface_of_db_path(opts.kind, opts.db_path);
        source.names.kind = opts.kind;
        source.names.dir = opts.confdir ? opts.confdir : default_confdir(opts.kind, source.iface);
        std::string err;
        server = metrics_start(std::move(listen_fd), &source, err);
        if (!server) {
            std::fprintf(stderr, "zel-collect: cannot serve metrics on %s: %s\n", opts.metrics, err.c_str());
            return kExitMetrics;
        }
        side = {metrics_poll_fd(server.get()), server_timeout, server_run, server.get()};
    }
    read_stream(STDIN_FILENO, c, server ? &side : nullptr);
    return collect_finish(c) == 0 ? kExitOk : kExitUnstored;
}

}  // namespace zel::collect
