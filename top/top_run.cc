// The loop of zel-top. Signals are blocked but while it waits, so that a Ctrl-C, a stop or a new window
// size is seen at once and never lost between a check and the wait; the terminal is put back on every way
// out by the screen's owner, before any message.
#include "top/top_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "collector/flow_names.h"
#include "common/version_line.h"
#include "top/top_db.h"
#include "top/top_options.h"
#include "top/top_screen.h"
#include "top/top_view.h"

namespace zel::top {
namespace {

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_resize = 0;
volatile sig_atomic_t g_suspend = 0;

void on_stop(int) { g_stop = 1; }
void on_resize(int) { g_resize = 1; }
void on_suspend(int) { g_suspend = 1; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Handlers for the loop's signals, blocked outside its waits; the old ones back when it goes.
class signal_guard {
  public:
    signal_guard() {
        sigset_t block;
        sigemptyset(&block);
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = on_stop;
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            sigaction(kStopSignals[i], &sa, &old_stop_[i]);
            sigaddset(&block, kStopSignals[i]);
        }
        sa.sa_handler = on_resize;
        sigaction(SIGWINCH, &sa, &old_winch_);
        sigaddset(&block, SIGWINCH);
        sa.sa_handler = on_suspend;
        sigaction(SIGTSTP, &sa, &old_tstp_);
        sigaddset(&block, SIGTSTP);
        sigprocmask(SIG_BLOCK, &block, &waiting_);
        for (int s : kStopSignals) sigdelset(&waiting_, s);
        sigdelset(&waiting_, SIGWINCH);
        sigdelset(&waiting_, SIGTSTP);
    }
    ~signal_guard() {
        sigset_t unblock;
        sigemptyset(&unblock);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            sigaction(kStopSignals[i], &old_stop_[i], nullptr);
            sigaddset(&unblock, kStopSignals[i]);
        }
        sigaction(SIGWINCH, &old_winch_, nullptr);
        sigaddset(&unblock, SIGWINCH);
        sigaction(SIGTSTP, &old_tstp_, nullptr);
        sigaddset(&unblock, SIGTSTP);
        sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    }
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;
    // The mask to wait with: the loop's signals let through.
    const sigset_t* waiting() const { return &waiting_; }
    // Stops the process as Ctrl-Z would without the handler; returns when it is continued.
    void stop_self() const {
        struct sigaction dfl {
        }, mine{};
        sigemptyset(&dfl.sa_mask);
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGTSTP, &dfl, &mine);
        sigset_t tstp;
        sigemptyset(&tstp);
        sigaddset(&tstp, SIGTSTP);
        raise(SIGTSTP);                            // pending while it is blocked
        sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // taken here: stopped until SIGCONT
        sigprocmask(SIG_BLOCK, &tstp, nullptr);
        sigaction(SIGTSTP, &mine, nullptr);
    }

  private:
    struct sigaction old_stop_[std::size(kStopSignals)]{};
    struct sigaction old_winch_ {};
    struct sigaction old_tstp_ {};
    sigset_t waiting_{};
};

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

enum class woke { timeout, stop, resize, suspend };

// Waits until the deadline (monotonic milliseconds), reading keys when the screen takes them.
woke wait_until(int64_t deadline, bool& keys, const signal_guard& signals) {
    for (;;) {
        if (g_stop) return woke::stop;
        if (g_resize) {
            g_resize = 0;
            return woke::resize;
        }
        if (g_suspend) {
            g_suspend = 0;
            return woke::suspend;
        }
        const int64_t left = deadline - now_ms();
        if (left <= 0) return woke::timeout;
        const timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
        pollfd key{STDIN_FILENO, POLLIN, 0};
        const int n = ppoll(keys ? &key : nullptr, keys ? 1 : 0, &ts, signals.waiting());
        if (n <= 0) continue;  // a signal (seen above), or the time is up
        char buf[64];
        const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            keys = false;  // the input is gone: Ctrl-C still ends the view
            continue;
        }
        for (ssize_t i = 0; i < got; ++i)
            if (buf[i] == 'q' || buf[i] == 'Q') return woke::stop;
    }
}

struct view_state {
    rx_source rx;
    tx_source tx;
    bool with_tx = false;
    zel::collect::flow_names names;
    view_source source;
    std::vector<std::string> lines;  // of the last draw that read the database
};

// Reads the databases into new lines. 0 (lines made), SQLITE_BUSY (lines kept), else an error in err.
int make_lines(view_state& v, std::string& err) {
    std::vector<flow_rows> flows;
    int rc = read_rx(v.rx, flows, err);
    if (rc != 0) return rc;
    if (v.with_tx) {
        rc = read_tx(v.tx, flows, err);
        if (rc != 0) return rc;
    }
    zel::collect::flow_names_refresh(v.names);
    for (flow_rows& f : flows) f.name = zel::collect::flow_names_lookup(f.idx, &v.names);
    v.lines = view_lines(v.source, flows);
    return 0;
}

int fail(const std::string& message, bool usage) {
    std::fprintf(stderr, "zel-top: %s\n", message.c_str());
    if (usage) std::fputs("Try 'zel-top --help' for help.\n", stderr);
    return usage ? kExitUsage : kExitDatabase;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

int open_sources(const top_options& o, view_state& v, std::string& err) {
    if (open_rx(v.rx, o.rx_db, err) != 0) return -1;
    v.source.rx_path = o.rx_db;
    v.with_tx = !o.tx_db.empty() && (!o.tx_optional || exists(o.tx_db));
    if (v.with_tx) {
        if (open_tx(v.tx, o.tx_db, err) != 0) return -1;
        v.source.tx_path = o.tx_db;
    }
    v.names.dir = o.confdir;
    v.names.kind = zel::collect::stream_kind::analyzer;
    return 0;
}

int run_view(const top_options& o, view_state& v) {
    const signal_guard signals;
    screen sc(stdout, STDIN_FILENO, o.count != 0);
    bool keys = sc.reads_keys();
    std::string err;
    int64_t next = now_ms();
    for (uint64_t drawn = 0;;) {
        int rc = make_lines(v, err);
        // A database another connection holds is read at the next turn; the first view waits for it.
        while (rc == SQLITE_BUSY && v.lines.empty() && !g_stop) {
            const timespec pause{0, 100000000L};
            ppoll(nullptr, 0, &pause, signals.waiting());
            rc = make_lines(v, err);
        }
        if (g_stop) break;
        if (rc != 0 && rc != SQLITE_BUSY) {
            sc.restore();
            return fail(err, false);
        }
        if (!sc.draw(v.lines)) {
            const int e = errno;
            sc.restore();
            return fail(std::string("cannot write to the standard output: ") + std::strerror(e ? e : EIO),
                        false);
        }
        if (o.count != 0 && ++drawn >= o.count) break;
        next += o.interval_ms;
        // After a stop (Ctrl-Z) or a stall the schedule starts again from now rather than catching up.
        const int64_t now = now_ms();
        if (next < now - o.interval_ms) next = now;
        woke w = wait_until(next, keys, signals);
        while (w == woke::resize || w == woke::suspend) {
            if (w == woke::suspend) {
                // Ctrl-Z: the shell gets its terminal back as it was, and the view its own again after.
                sc.restore();
                signals.stop_self();
                sc.resume();
                keys = sc.reads_keys();
                next = now_ms();
            } else {
                sc.measure();
                if (!sc.draw(v.lines)) break;
            }
            w = wait_until(next, keys, signals);
        }
        if (w == woke::stop) break;
    }
    return kExitOk;
}

}  // namespace

int top_main(int argc, char** argv) {
    top_options o;
    std::string err;
    const int parsed = parse_top_options(argc, argv, o, err);
    if (parsed == kOptHelp) {
        std::fputs(kTopHelp, stdout);
        return kExitOk;
    }
    if (parsed == kOptVersion) {
        zel::print_version_line(stdout, "zel-top", "live view of the statistics databases", ZEL_VERSION);
        return kExitOk;
    }
    if (parsed != kOptRun || resolve_top_paths(o, err) != kOptRun) return fail(err, true);
    view_state v;
    if (open_sources(o, v, err) != 0) return fail(err, false);
    return run_view(o, v);
}

}  // namespace zel::top
