// STAMP mode's system calls: the clock state query, the error queue, the clock read and the send.
#include "reflector/stamp_shell.h"

#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/clock_ns.h"

namespace zel::refl {
namespace {

constexpr std::int64_t kClockQueryNs = 1000000000;
// Kernels since 6.12 know it; older headers do not name it, older kernels refuse it (and are asked without).
#ifndef SOF_TIMESTAMPING_OPT_RX_FILTER
constexpr int SOF_TIMESTAMPING_OPT_RX_FILTER = 1 << 17;
#endif

void refresh_clock(stamp_shell& sh) {
    const std::int64_t mono = clock_ns(CLOCK_MONOTONIC);
    if (sh.clock_read_at != 0 && mono - sh.clock_read_at < kClockQueryNs) return;
    sh.clock_read_at = mono;
    const zel::tf::clock_state c = zel::kernel_clock_state(sh.clock_query);
    sh.params.error_estimate = zel::tf::error_estimate_of(c);
    // Which source keeps the clock in time is not the kernel's to tell; a synchronised clock is taken to be
    // on NTP, the usual source of a host's clock.
    sh.params.sync_source = c.synced ? zel::tf::stamp::kSyncNtp : zel::tf::stamp::kSyncFreeRunning;
}

}  // namespace

int stamp_shell_open(stamp_shell& sh, int fd, bool stateful) {
    sh.fd = fd;
    sh.params.stateful = stateful;
    // The transmit stamp of each reply, with the reply itself on the error queue so that it names its
    // session; no receive stamps this way (the socket's SO_TIMESTAMPNS gives those), where the kernel can
    // filter them.
    int flags = SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_RX_FILTER;
    if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) != 0) {
        flags &= ~SOF_TIMESTAMPING_OPT_RX_FILTER;
        if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) != 0) {
            const int e = errno;
            std::perror("setsockopt SO_TIMESTAMPING");
            return e;
        }
    }
    refresh_clock(sh);
    return 0;
}

void stamp_take_tx_times(stamp_shell& sh) {
    static std::array<std::uint8_t, zel::tf::kFrameBufSize> frame;
    for (;;) {
        alignas(cmsghdr) std::array<unsigned char, 256> control{};
        iovec iov{frame.data(), frame.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        const ssize_t n = recvmsg(sh.fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (n < 0) return;
        std::int64_t tx = 0;
        bool is_send_stamp = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING &&
                c->cmsg_len >= CMSG_LEN(sizeof(scm_timestamping))) {
                scm_timestamping ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                tx = static_cast<std::int64_t>(ts.ts[0].tv_sec) * 1000000000 + ts.ts[0].tv_nsec;
            } else if (c->cmsg_level == SOL_PACKET && c->cmsg_type == PACKET_TX_TIMESTAMP &&
                       c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err))) {
                sock_extended_err err;
                std::memcpy(&err, CMSG_DATA(c), sizeof err);
                is_send_stamp = err.ee_origin == SO_EE_ORIGIN_TIMESTAMPING && err.ee_info == SCM_TSTAMP_SND;
            }
        }
        if (tx != 0 && is_send_stamp)
            stamp_tx_time(sh.table, std::span<const std::uint8_t>(frame.data(), static_cast<std::size_t>(n)),
                          tx);
    }
}

void stamp_answer(stamp_shell& sh, frame_buf buf, const rx_frame& f, std::int64_t rx_ns,
                  const sockaddr_ll& to) {
    refresh_clock(sh);
    // The previous reply's stamp is there once it left, also when its request came in the same batch.
    stamp_take_tx_times(sh);
    const std::int64_t received = rx_ns > 0 ? rx_ns : clock_ns(CLOCK_REALTIME);
    pending_reply reply;
    stamp_pending session;
    if (stamp_prepare(buf, f, received, sh.params, sh.table, reply, session) == 0) return;
    reflect_stamp(buf, reply, zel::tf::ntp_from_ns(clock_ns(CLOCK_REALTIME)));
    if (sendto(sh.fd, buf.data(), reply.len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(reply.len))
        stamp_sent(sh.table, session);
}

}  // namespace zel::refl
