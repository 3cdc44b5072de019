// Thread bodies of zelrxd. Each is a thin loop around the engine: the receive threads take the frames that
// passed their socket's filter block by block from the receive ring, classify each and hand it over under
// their own flow lock, with the kernel's receive timestamp as its receive time; thread_stat and thread_conf
// take both locks, L2 first, only to copy out or to apply: files are read and lines written outside them.
// The tick gate between the receive threads and thread_stat puts each frame on its side of a report tick.
#include "analyzer/daemon.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analyzer/apply_flows.h"
#include "analyzer/classify.h"
#include "analyzer/flow_update.h"
#include "analyzer/pctl.h"
#include "analyzer/report.h"
#include "analyzer/rx_socket.h"
#include "analyzer/samples.h"
#include "analyzer/series.h"
#include "analyzer/tick_gate.h"
#include "analyzer/tos.h"
#include "common/clock_ns.h"
#include "common/rate_limit.h"

namespace zel::rx {

rx_flow* flow_table = nullptr;
report_snapshot report_snap;
pthread_mutex_t flow_lock[2] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};
volatile sig_atomic_t reload_flag = 0;
settings g_settings;
pctl_pool g_pctl;

void on_sighup(int, siginfo_t*, void*) { reload_flag = 1; }

namespace {

// The receive threads' sockets that are open (or failed): the first reload waits for both, so that counting
// starts with sockets that already take frames.
pthread_mutex_t settled_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t settled_cond = PTHREAD_COND_INITIALIZER;
int sockets_settled = 0;
constexpr int kReceiveThreads = tick_gate::kReceivers;
constexpr int kSettleWaitSec = 5;

// Which side of a report tick each frame is counted on (by its kernel receive time).
tick_gate gate{default_gate_timing()};

std::int64_t tick_ns(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void socket_settled() {
    pthread_mutex_lock(&settled_lock);
    ++sockets_settled;
    pthread_cond_broadcast(&settled_cond);
    pthread_mutex_unlock(&settled_lock);
}

// Waits for both receive sockets, a few seconds at most: a thread that never gets that far must not keep
// the flows from loading.
void wait_for_sockets() {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += kSettleWaitSec;
    pthread_mutex_lock(&settled_lock);
    while (sockets_settled < kReceiveThreads)
        if (pthread_cond_timedwait(&settled_cond, &settled_lock, &until) == ETIMEDOUT) break;
    pthread_mutex_unlock(&settled_lock);
}

void lock_both() {
    pthread_mutex_lock(&flow_lock[0]);
    pthread_mutex_lock(&flow_lock[1]);
}

void unlock_both() {
    pthread_mutex_unlock(&flow_lock[0]);
    pthread_mutex_unlock(&flow_lock[1]);
}

void reload(const char* dir) {
    const bool verbose = g_settings.verbose;
    if (verbose) std::fputs("RECONF {\n", stderr);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    zel_rx_conf* list = nullptr;
    int count = 0;
    const int rc = zel_rx_conf_read(dir, &list, &count);
    if (count < 0) count = 0;
    // The trace and the messages are gathered while the locks are held and written after.
    char* text = nullptr;
    std::size_t text_len = 0;
    std::FILE* trace = open_memstream(&text, &text_len);
    lock_both();
    apply_flows(flow_table, g_settings.flows, rc, list, count, static_cast<std::uint32_t>(now.tv_sec),
                verbose, dir, trace != nullptr ? trace : stderr, zel_rx_strerror);
    if (g_settings.percentiles)
        pctl_attach(g_pctl, flow_table, g_settings.flows, trace != nullptr ? trace : stderr);
    unlock_both();
    if (count != 0) zel_rx_conf_free(list);
    if (trace != nullptr) {
        std::fclose(trace);
        std::fwrite(text, 1, text_len, stderr);
        std::free(text);
    }
    if (verbose) std::fputs("}\n", stderr);
    std::fflush(stderr);
}

// The receive time source of the delay samples: the kernel's timestamp of the frame, or the clock, read once
// per UDP test frame, for a frame that carries none.
local_clock receive_clock(std::int64_t kernel_ns) {
    if (kernel_ns > 0) return {true, kernel_ns / 1000000000, kernel_ns % 1000000000 / 1000, kernel_ns % 1000};
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) {
        std::perror("gettimeofday");
        return {false, 0, 0};
    }
    return {true, tv.tv_sec, tv.tv_usec};
}

void hand_over(const classified& c, std::span<const std::uint8_t> frame, std::uint32_t kind,
               std::int64_t kernel_ns) {
    pthread_mutex_t* lock = &flow_lock[kind];
    pthread_mutex_lock(lock);
    rx_flow& f = flow_table[c.flow_id];
    if (zel::tf::is_on(f.conf.state) && f.conf.layer == static_cast<std::int32_t>(kind)) {
        if (zel::tf::is_l2(kind)) {
            apply_l2_sample(f, c.trailer);
        } else {
            auto payload = frame.subspan(c.payload_off, c.payload_len);
            delay_sample s;
            if (payload.size() >= min_payload(c.kind) &&
                parse_payload(c.kind, payload, receive_clock(kernel_ns), s) == 0) {
                apply_delay_sample(f, s);
                tos_update(f, c.tos);
            }
        }
    }
    pthread_mutex_unlock(lock);
}

// The messages that any frame on the interface can trigger, limited per receive thread (each has its own,
// so that neither takes a lock for them).
struct frame_messages {
    zel::rate_limit small;
    zel::rate_limit big_id;
};

constexpr const char* kSmallWhat = "Small packet received";
constexpr const char* kBigIdWhat = "Big id received";

// Writes the suppression lines that are due.
void messages_due(frame_messages& m, std::int64_t now) {
    if (const std::uint64_t n = zel::rate_limit_due(m.small, now))
        zel::write_suppressed(stderr, kSmallWhat, n);
    if (const std::uint64_t n = zel::rate_limit_due(m.big_id, now))
        zel::write_suppressed(stderr, kBigIdWhat, n);
}

// Whether to write one occurrence of a limited message, after its suppression line when one is due.
bool message_passes(zel::rate_limit& r, const char* what, std::int64_t now) {
    const zel::rate_verdict v = zel::rate_limit_note(r, now);
    if (v.summary != 0) zel::write_suppressed(stderr, what, v.summary);
    return v.write;
}

void handle_frame(const zel::pkt::ring_frame& f, const classify_settings& cs, std::uint32_t kind,
                  frame_messages& m, std::int64_t now) {
    gate.before_frame(static_cast<int>(kind), f.rx_ns);
    const classified c = classify_frame(f.data, f.pkttype, f.tag, cs);
    switch (c.what) {
        case verdict::drop:
            break;
        case verdict::small:
            if (message_passes(m.small, kSmallWhat, now))
                std::fprintf(stderr, "Small packet received - %zd bytes\n",
                             static_cast<ssize_t>(f.data.size()));
            break;
        case verdict::big_id:
            if (message_passes(m.big_id, kBigIdWhat, now))
                std::fprintf(stderr, "Big id %u received, max id is %u\n", unsigned{c.flow_id},
                             unsigned{cs.slots} - 1);
            break;
        case verdict::l2:
        case verdict::udp:
            hand_over(c, f.data, kind, f.rx_ns);
            break;
    }
}

void receive_loop(rx_socket& sock, const rx_thread_arg& a) {
    const classify_settings cs{a.kind, a.ethertype, a.base_port, g_settings.flows};
    const int poll_ms = default_gate_timing().idle_poll_ms;
    frame_messages messages;
    for (;;) {
        const std::int64_t looked = gate_clock_ns();
        // The loop turns at least every poll_ms, so a suppression line is written soon after its second ends.
        const std::int64_t now = monotonic_ns();
        messages_due(messages, now);
        const int n = sock.ring.next_block(
            poll_ms, [&](const zel::pkt::ring_frame& f) { handle_frame(f, cs, a.kind, messages, now); });
        if (n < 0) std::perror("recvfrom");
        if (n <= 0) gate.idle(static_cast<int>(a.kind), looked);
    }
}

}  // namespace

void* thread_conf(void* arg) {
    char dir[kPathMax];
    std::snprintf(dir, sizeof dir, "%s", static_cast<const char*>(arg));
    sigset_t wait_set;
    if (sigemptyset(&wait_set) != 0) {
        std::perror("sigemptyset");
        return nullptr;
    }
    reload_flag = 1;
    wait_for_sockets();
    for (;;) {
        if (reload_flag) {
            reload(dir);
            reload_flag = 0;
        }
        // SIGHUP is blocked everywhere else, so the handler runs here and only while waiting.
        sigsuspend(&wait_set);
    }
}

void* thread_stat(void*) {
    timespec tick{};
    clock_gettime(CLOCK_REALTIME, &tick);
    // Ticks fall on whole seconds: the interval labelled TS ends at TS itself, and two analyzers of one
    // path cut their intervals at the same moments.
    tick.tv_nsec = 0;
    day_span day = day_bounds(tick.tv_sec);
    tick.tv_sec += 1;
    gate.set_boundary(tick_ns(tick));
    for (;;) {
        // Absolute: a late tick runs at once, so every second gets its tick and no TS is skipped.
        clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &tick, nullptr);
        // The frames received before the tick are all counted first; those after it wait for the take.
        gate.wait_receivers();
        lock_both();
        report_take(report_snap, flow_table, g_settings.flows, tick.tv_sec, g_settings.status_period, day);
        unlock_both();
        const std::int64_t written_ts = tick.tv_sec;
        tick.tv_sec += 1;
        gate.set_boundary(tick_ns(tick));
        report_write(stdout, report_snap, written_ts, g_settings.percentiles, g_settings.tos);
    }
}

namespace {
char no_socket_tag;
}  // namespace

void* const rx_thread_no_socket = &no_socket_tag;

void* thread_raw(void* arg) {
    const auto& a = *static_cast<const rx_thread_arg*>(arg);
    if (!zel::tf::is_l2(a.kind) && !zel::tf::is_udp(a.kind)) {
        std::fprintf(stderr, "unknown type %u\n", a.kind);
        socket_settled();
        return rx_thread_no_socket;
    }
    rx_socket sock;
    if (open_rx_socket(a.iface, a.kind, a.ethertype, a.base_port, sock) != 0) {
        std::fprintf(stderr, "Can't create raw socket for %s\n", a.iface);
        gate.idle(static_cast<int>(a.kind), INT64_MAX);  // it counts nothing: no tick waits for it
        socket_settled();
        return rx_thread_no_socket;
    }
    socket_settled();
    receive_loop(sock, a);
    return nullptr;
}

void* thread_udp(void* arg) { return thread_raw(arg); }

}  // namespace zel::rx
