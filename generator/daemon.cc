// The thin shell around the engine: name and ARP resolution, and the 1 ms loop with its STATUS duty (handed
// to the writer thread) and the hand-over of reloads and interface-change rebuilds to the preparation thread.
#include "generator/daemon.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "common/clock_ns.h"
#include "common/ipv6_source.h"
#include "extlib/arp/libarp.h"
#include "extlib/getoptw/getoptw.h"
#include "generator/frame_sender.h"
#include "generator/options.h"
#include "generator/schedule.h"
#include "generator/send_pass.h"
#include "generator/status.h"

namespace zel::gen {

std::atomic<int> g_reload{0};

int system_resolver::host_ipv4(const char* host, char dotted[16]) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return -1;
    int rc = -1;
    if (res->ai_family == AF_INET) {
        sockaddr_in sin;
        std::memcpy(&sin, res->ai_addr, sizeof sin);
        if (inet_ntop(AF_INET, &sin.sin_addr, dotted, 16)) rc = 0;
    }
    freeaddrinfo(res);
    return rc;
}

int system_resolver::host_ipv6(const char* host, std::uint8_t addr[16]) {
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return -1;
    int rc = -1;
    if (res->ai_family == AF_INET6) {
        sockaddr_in6 sin6;
        std::memcpy(&sin6, res->ai_addr, sizeof sin6);
        std::memcpy(addr, sin6.sin6_addr.s6_addr, 16);
        rc = 0;
    }
    freeaddrinfo(res);
    return rc;
}

int system_resolver::source_ipv6(const char* iface, const std::uint8_t dst[16], std::uint8_t src[16]) {
    in6_addr d{}, a{};
    std::memcpy(d.s6_addr, dst, 16);
    if (!zel::ipv6_source_for(iface, d, a)) return -1;
    std::memcpy(src, a.s6_addr, 16);
    return 0;
}

int system_resolver::arp(const char* dotted, const char* iface, std::uint8_t mac[6]) {
    char text[19] = {};
    if (arp_request(dotted, iface, 1, text, sizeof text) != 0) return -1;
    text[sizeof text - 1] = '\0';
    return str2mac(mac, text) == 0 ? 0 : -1;
}

namespace {

// What the loop does between two ticks about reconfiguration: installs a finished preparation, then hands
// the next one to the preparation thread. A SIGHUP that came while a reload was prepared gives one more
// look at the directory; an interface change waits for the reload before it.
struct reconfig_state {
    bool iface_changed = false;
    bool ipv6_changed = false;  // only the IPv6 flows need new templates
    bool recheck_next = false;
};

void reconfigure(gen_daemon& d, reconfig_state& st) {
    prep_job done = prep_job::none;
    const prep_outcome out = d.prep.collect(d.table, &done);
    if (out != prep_outcome::none) {
        if (out == prep_outcome::installed && verbose()) std::fputs("Generation continues\n", stderr);
        st.recheck_next = (done == prep_job::reload || done == prep_job::recheck) && g_reload.load() != 0;
    }
    if (iface_data_check(d.ifreq_sock.get(), d.iface.c_str(), d.ifdata)) st.iface_changed = true;
    if (iface_ipv6_changed(d.addr6_events.get(), d.ifindex)) st.ipv6_changed = true;
    if (d.prep.busy()) return;
    if (g_reload.exchange(0) != 0) {
        d.prep.submit(st.recheck_next ? prep_job::recheck : prep_job::reload, d.ifdata);
        st.recheck_next = false;
    } else if (st.iface_changed) {
        st.iface_changed = false;
        st.ipv6_changed = false;  // the rebuild of every flow covers them
        d.prep.submit(prep_job::rebuild, d.ifdata);
    } else if (st.ipv6_changed) {
        st.ipv6_changed = false;
        d.prep.submit(prep_job::rebuild6, d.ifdata);
    }
}

std::int64_t ns_of(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

// Waits until the monotonic clock reaches at: asleep up to kPaceWakeNs before it, then awake. Returns the
// time of waking.
std::int64_t wait_until(std::int64_t at) {
    std::int64_t now = monotonic_ns();
    if (at - now > kPaceWakeNs) {
        const std::int64_t early = at - kPaceWakeNs;
        const timespec ts{static_cast<time_t>(early / kNsPerSecond), static_cast<long>(early % kNsPerSecond)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        now = monotonic_ns();
    }
    while (now < at) now = monotonic_ns();
    return now;
}

// Bursts of rated flows per pace pass: the loop looks at the clock and the tick again after them, so that a
// flow beyond what the link takes never holds up the ticks.
constexpr std::size_t kPaceBursts = 64;

}  // namespace

void run_send_loop(gen_daemon& d) {
    if (verbose()) std::fputs("Generation started!\n", stderr);
    // The kernel may otherwise let a wake-up run up to 50 us late to save power; each tick would then start
    // late by a varying amount. (A failure only leaves the default.)
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    frame_sender io(d.sock.get(), d.mark_per_message);
    timespec target;
    clock_gettime(CLOCK_MONOTONIC, &target);
    std::uint64_t tick = 0;
    long pass_ns = 0;
    reconfig_state rc;
    for (;;) {
        timespec next = target;
        schedule_advance(next);
        const std::int64_t tick_at = ns_of(next);
        // Rated flows are served between the ticks at their own due times; a tick that is due goes first.
        // Newly installed ones join at the next tick.
        d.table.paced().start(tick_at);
        const std::int64_t pace_at = d.table.paced().next_due();
        if (pace_at < tick_at) {
            const std::int64_t now = wait_until(pace_at);
            if (now < tick_at) {
                pace_pass(d.table, now, kPaceBursts, io);
                continue;
            }
        }
        target = next;
        // A target in the past returns at once: that is how missed ticks catch up.
        // A rated burst due at the tick gets the rated flows' wake-up.
        if (pace_at <= tick_at || precise_wake(d.table.due().due_at(tick + 1), pass_ns)) {
            const timespec early = schedule_before(target, pace_at <= tick_at ? kPaceWakeNs : kPreciseWakeNs);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &early, nullptr);
            timespec now;
            do clock_gettime(CLOCK_MONOTONIC, &now);
            while (schedule_ahead(target, now));
        } else {
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
        }
        ++tick;
        timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        send_pass(d.table, tick, io, tick_at);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        pass_ns = (t1.tv_sec - t0.tv_sec) * kNsPerSecond + (t1.tv_nsec - t0.tv_nsec);
        if (status_due(tick, d.settings.status_ticks)) d.status.post(d.table);
        reconfigure(d, rc);
    }
}

}  // namespace zel::gen
