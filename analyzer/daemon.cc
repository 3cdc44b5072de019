// Thread bodies of zelrxd. Each is a thin loop around the engine: the receive threads classify a frame and
// hand it over under their own flow lock; thread_stat and thread_conf take both locks, L2 first.
#include "analyzer/daemon.h"

#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "analyzer/classify.h"
#include "analyzer/pctl.h"
#include "analyzer/reload.h"
#include "analyzer/report.h"
#include "analyzer/rx_socket.h"
#include "analyzer/samples.h"
#include "analyzer/series.h"
#include "common/unique_fd.h"
#include "testframe/layout.h"

namespace rx {

rx_flow* flow_table = nullptr;
pthread_mutex_t flow_lock[2] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};
volatile sig_atomic_t reload_flag = 0;
settings g_settings;
pctl_pool g_pctl;

void on_sighup(int, siginfo_t*, void*) { reload_flag = 1; }

namespace {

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
    lock_both();
    zel_rx_conf* list = nullptr;
    int count = 0;
    const int rc = zel_rx_conf_read(dir, &list, &count);
    if (count < 0) count = 0;
    reload_apply(flow_table, g_settings.flows, rc, list, count, static_cast<std::uint32_t>(now.tv_sec),
                 verbose, dir, stderr, zel_rx_strerror);
    if (g_settings.percentiles) pctl_attach(g_pctl, flow_table, g_settings.flows, stderr);
    if (count != 0) zel_rx_conf_free(list);
    unlock_both();
    if (verbose) std::fputs("}\n", stderr);
    std::fflush(stderr);
}

// The receive time source of the delay samples; read once per UDP test frame.
local_clock read_clock() {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) {
        std::perror("gettimeofday");
        return {false, 0, 0};
    }
    return {true, tv.tv_sec, tv.tv_usec};
}

// Per thread and reused for every frame.
struct rx_buffers {
    alignas(8) std::array<std::uint8_t, tf::kFrameBufSize> frame;
    sockaddr_ll from;
    // Room for one whole auxiliary data record, so that the kernel never truncates it.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(tpacket_auxdata))> control;
};

// The VLAN tag the kernel removed, from the first complete PACKET_AUXDATA message.
removed_tag find_removed_tag(msghdr& msg) {
    constexpr std::size_t kThroughTci = offsetof(tpacket_auxdata, tp_vlan_tci) + sizeof(std::uint16_t);
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level != SOL_PACKET || cm->cmsg_type != PACKET_AUXDATA) continue;
        if (cm->cmsg_len < CMSG_LEN(kThroughTci)) continue;
        tpacket_auxdata aux{};
        std::memcpy(&aux, CMSG_DATA(cm), std::min<std::size_t>(sizeof aux, cm->cmsg_len - CMSG_LEN(0)));
        // A tag with TCI 0 (VID 0, priority 0) is removed all the same; the status bit says so.
        if (aux.tp_vlan_tci != 0 || (aux.tp_status & TP_STATUS_VLAN_VALID)) return {true, aux.tp_vlan_tci};
        return {false, 0};
    }
    return {false, 0};
}

void hand_over(const classified& c, std::span<const std::uint8_t> frame, std::uint32_t kind) {
    pthread_mutex_t* lock = &flow_lock[kind];
    pthread_mutex_lock(lock);
    rx_flow& f = flow_table[c.flow_id];
    if (f.conf.state == kStateOn && f.conf.layer == static_cast<std::int32_t>(kind)) {
        if (kind == kKindL2) {
            apply_l2_sample(f, c.trailer);
        } else {
            auto payload = frame.subspan(c.payload_off, c.payload_len);
            delay_sample s;
            if (payload.size() >= min_payload(c.kind) && parse_payload(c.kind, payload, read_clock(), s) == 0)
                apply_delay_sample(f, s);
        }
    }
    pthread_mutex_unlock(lock);
}

void receive_loop(int fd, const rx_thread_arg& a) {
    static thread_local rx_buffers b;
    const classify_settings cs{a.kind, a.ethertype, a.base_port, g_settings.flows};
    for (;;) {
        iovec iov{b.frame.data(), b.frame.size()};
        msghdr msg{};
        msg.msg_name = &b.from;
        msg.msg_namelen = sizeof b.from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = b.control.data();
        msg.msg_controllen = b.control.size();
        const ssize_t n = recvmsg(fd, &msg, 0);
        if (n < 0) {
            std::perror("recvfrom");
            continue;
        }
        if (msg.msg_namelen == 0) {
            std::perror("msgname");
            continue;
        }
        std::span<const std::uint8_t> frame(b.frame.data(), static_cast<std::size_t>(n));
        const classified c = classify_frame(frame, b.from.sll_pkttype, find_removed_tag(msg), cs);
        switch (c.what) {
            case verdict::drop:
                break;
            case verdict::small:
                std::fprintf(stderr, "Small packet received - %zd bytes\n", n);
                break;
            case verdict::big_id:
                std::fprintf(stderr, "Big id %u received, max id is %u\n", unsigned{c.flow_id},
                             unsigned{cs.slots} - 1);
                break;
            case verdict::l2:
            case verdict::udp:
                hand_over(c, frame, a.kind);
                break;
        }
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
    day_span day = day_bounds(tick.tv_sec);
    for (;;) {
        tick.tv_sec += 1;
        // Absolute: a late tick runs at once, so every second gets its tick and no TS is skipped.
        clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &tick, nullptr);
        lock_both();
        report_tick(stdout, flow_table, g_settings.flows, tick.tv_sec, g_settings.status_period, day,
                    g_settings.percentiles);
        unlock_both();
    }
}

void* thread_raw(void* arg) {
    const auto& a = *static_cast<const rx_thread_arg*>(arg);
    if (a.kind != kKindL2 && a.kind != kKindUdp) {
        std::fprintf(stderr, "unknown type %u\n", a.kind);
        return nullptr;
    }
    zel::unique_fd fd(open_raw_socket(a.iface));
    if (!fd) {
        std::fprintf(stderr, "Can't create raw socket for %s\n", a.iface);
        return nullptr;
    }
    receive_loop(fd.get(), a);
    return nullptr;
}

void* thread_udp(void* arg) { return thread_raw(arg); }

}  // namespace rx
