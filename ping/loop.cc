// One thread, one socket: ppoll with the stop signals unblocked only while it waits, so that a signal is
// never lost between a check and a wait. Each probe is stamped right before it goes to the kernel; its T1 is
// the kernel's transmit timestamp where there is one, and each reply's T4 the kernel's receive timestamp.
// The transmit timestamps are read before the replies: the kernel queues one while the probe leaves, so it
// is there before any reply to that probe can be. Each wake-up takes a bounded number of replies, so that a
// reflector that floods the socket cannot hold the next probe or the end of the wait behind it.
#include "ping/loop.h"

#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/clock_ns.h"
#include "ping/probe.h"
#include "ping/stamp_probe.h"
#include "ping/summary.h"

namespace zel::ping {
namespace {

// Replies taken per wake-up: enough that a sound reflector's replies never wait, few enough that taking them
// (a line each) stays far below a millisecond.
constexpr int kRepliesPerWake = 64;

volatile sig_atomic_t g_stop = 0;

void on_stop_signal(int) { g_stop = 1; }

// Warnings about replies that are not counted, each said once per run.
struct warned {
    bool short_reply = false;
    bool not_ours = false;
    bool full = false;
};

class session_loop {
  public:
    session_loop(int fd, const ping_options& o, const probe_setup& setup, const std::string& peer,
                 ping_session& s, stamp_track& stamp, std::FILE* out)
        : fd_(fd), o_(o), peer_(peer), s_(s), stamp_(stamp), out_(out), probe_(o.size) {
        if (o.stamp)
            stamp_probe_template(probe_, {setup.ssid, o.dscp < 0 ? 0 : o.dscp, setup.error_estimate});
        else
            probe_template(probe_, setup.error_estimate);
    }

    void run(const sigset_t& waiting_mask);

  private:
    bool send_probe();
    void drain_tx_times();
    void drain();
    void take(std::span<const std::uint8_t> payload, std::size_t bytes, std::int64_t t4, int tos);

    int fd_;
    const ping_options& o_;
    const std::string& peer_;
    ping_session& s_;
    stamp_track& stamp_;
    std::FILE* out_;
    std::vector<std::uint8_t> probe_;
    std::array<std::uint8_t, 65536> rx_{};
    warned warned_;
    std::vector<std::uint32_t> seq_of_key_;  // transmit timestamp key -> sequence number
};

bool session_loop::send_probe() {
    const auto seq = static_cast<std::uint32_t>(s_.sent_ns.size());
    const std::int64_t t1 = clock_ns(CLOCK_REALTIME);
    if (o_.stamp)
        stamp_probe_stamp(probe_, seq, ntp_of_ns(t1));
    else
        probe_stamp(probe_, seq, ntp_of_ns(t1));
    const ssize_t n = send(fd_, probe_.data(), probe_.size(), 0);
    if (n != static_cast<ssize_t>(probe_.size())) {
        std::fprintf(stderr, "zel-ping: send seq=%u: %s\n", seq, n < 0 ? std::strerror(errno) : "sent short");
        return false;
    }
    session_send(s_, t1);
    seq_of_key_.push_back(seq);  // the socket counts the datagrams it sends, from 0
    return true;
}

std::int64_t ns_of(const timespec& ts) {
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void session_loop::drain_tx_times() {
    for (;;) {
        alignas(cmsghdr) std::array<unsigned char, 512> control{};
        msghdr msg{};
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        if (recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
        std::int64_t tx = -1;
        const sock_extended_err* err = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING &&
                c->cmsg_len >= CMSG_LEN(sizeof(scm_timestamping))) {
                scm_timestamping ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                if (ts.ts[0].tv_sec != 0 || ts.ts[0].tv_nsec != 0) tx = ns_of(ts.ts[0]);
            } else if (((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
                        (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) &&
                       c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err))) {
                err = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
            }
        }
        if (tx < 0 || err == nullptr || err->ee_origin != SO_EE_ORIGIN_TIMESTAMPING ||
            err->ee_info != SCM_TSTAMP_SND || err->ee_data >= seq_of_key_.size())
            continue;
        // A stamp that cannot be its probe's (the key count slipped) leaves the probe its own send time.
        session_tx_time(s_, seq_of_key_[err->ee_data], tx);
    }
}

void session_loop::take(std::span<const std::uint8_t> payload, std::size_t bytes, std::int64_t t4, int tos) {
    stamp_reflected sr;
    reflected& r = sr.base;
    const int parsed = o_.stamp ? parse_stamp_reply(payload, sr) : parse_reply(payload, r);
    if (parsed != kReplyOk) {
        if (!warned_.short_reply)
            std::fprintf(
                stderr,
                "zel-ping: a reply of %zu bytes from %s is shorter than a reflector test packet (%zu "
                "bytes); such replies are not counted\n",
                bytes, peer_.c_str(), o_.stamp ? zel::tf::stamp::kBaseLen : zel::tf::kRefFixedLen);
        warned_.short_reply = true;
        return;
    }
    ping_reply rec;
    const reply_kind kind = session_reply(s_, r, t4, rec);
    if (o_.stamp &&
        (kind == reply_kind::in_order || kind == reply_kind::reordered || kind == reply_kind::duplicate))
        stamp_take(stamp_, rec, sr, tos);
    switch (kind) {
        case reply_kind::in_order:
        case reply_kind::reordered:
        case reply_kind::duplicate:
            if (!o_.quiet && !o_.json) {
                std::fprintf(out_, "%s\n", reply_line(bytes, peer_, rec).c_str());
                std::fflush(out_);
            }
            return;
        case reply_kind::unknown_seq:
        case reply_kind::foreign:
            if (!warned_.not_ours)
                std::fprintf(stderr,
                             "zel-ping: a reply from %s answers no probe of this run (sequence %u); such "
                             "replies are not counted\n",
                             peer_.c_str(), r.sender_seq);
            warned_.not_ours = true;
            return;
        case reply_kind::full:
            if (!warned_.full)
                std::fprintf(stderr, "zel-ping: more than %zu replies; the ones after are not counted\n",
                             kMaxReplies);
            warned_.full = true;
            return;
    }
}

// Takes every transmit timestamp and up to kRepliesPerWake replies waiting on the socket; the rest wake the
// next wait at once.
void session_loop::drain() {
    drain_tx_times();
    for (int taken = 0; taken < kRepliesPerWake; ++taken) {
        alignas(cmsghdr) std::array<unsigned char, 512> control{};
        iovec iov{rx_.data(), rx_.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            if (errno == ECONNREFUSED)
                std::fprintf(stderr, "zel-ping: %s port %u: port unreachable (no reflector there?)\n",
                             peer_.c_str(), static_cast<unsigned>(o_.port));
            else
                std::fprintf(stderr, "zel-ping: recvmsg: %s\n", std::strerror(errno));
            return;  // a pending error is reported once; replies behind it wake the next wait
        }
        std::int64_t t4 = -1;
        int tos = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                t4 = ns_of(ts);
            } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS && c->cmsg_len >= CMSG_LEN(1)) {
                tos = *CMSG_DATA(c);
            } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_TCLASS &&
                       c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                int tclass = 0;  // an IPv6 reply's traffic class comes as an int
                std::memcpy(&tclass, CMSG_DATA(c), sizeof tclass);
                tos = tclass & 0xff;
            }
        }
        if (t4 < 0) t4 = clock_ns(CLOCK_REALTIME);  // no stamp from this kernel: the nearest we have
        const auto bytes = static_cast<std::size_t>(n);
        take(std::span<const std::uint8_t>(rx_.data(), std::min(bytes, rx_.size())), bytes, t4, tos);
    }
}

void session_loop::run(const sigset_t& waiting_mask) {
    std::uint64_t attempts = 0;
    bool sending = true;
    std::int64_t next = clock_ns(CLOCK_MONOTONIC), end = 0;
    while (g_stop == 0) {
        std::int64_t now = clock_ns(CLOCK_MONOTONIC);
        if (sending && now >= next) {
            if (s_.sent_ns.size() >= kMaxProbes) {
                std::fprintf(stderr, "zel-ping: stopping after %u probes, the most one run keeps\n",
                             kMaxProbes);
                sending = false;
            } else {
                send_probe();
                ++attempts;
                if (o_.count != 0 && attempts >= o_.count) sending = false;
            }
            if (!sending) {
                end = clock_ns(CLOCK_MONOTONIC) + o_.wait_ns;
            } else {
                next += o_.interval_ns;
                if (next < now) next = now;  // far behind (the process was stopped): no burst to catch up
            }
        }
        drain();
        now = clock_ns(CLOCK_MONOTONIC);
        if (!sending && (session_complete(s_) || now >= end)) return;
        const std::int64_t left = (sending ? next : end) - now;
        const std::int64_t wait = left > 0 ? left : 0;
        timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        pollfd pfd{fd_, POLLIN, 0};
        ppoll(&pfd, 1, &ts, &waiting_mask);
    }
    drain();  // what already arrived when the signal came
}

}  // namespace

void run_session(int fd, const ping_options& o, const probe_setup& setup, const std::string& peer,
                 ping_session& s, stamp_track& stamp, std::FILE* out) {
    sigset_t stop, waiting;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, &waiting);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    session_loop loop(fd, o, setup, peer, s, stamp, out);
    loop.run(waiting);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
}

}  // namespace zel::ping
