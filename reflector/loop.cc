// The shell around the engine: frames taken from the raw socket's receive ring, where each is visible as
// soon as the kernel has written it, so that frames that queue up are taken without a system call each and
// the loop waits (epoll) only when the ring is empty; each copied into the frame buffer and answered there
// with the kernel's receive time of the frame, and judged by the interface's addresses as they stand when
// it is taken (a change announced meanwhile is read first); for an answered frame one socket-option call
// when the mark changes, the reply written but for its times, one clock read, the times written, and the
// send. Replies leave one by one: in a batch, a reply would wait for the sending of those before it after
// its send time was read, and the two-way delay would carry that. A frame too long for its ring slot is read
// whole from the socket, where the kernel queued it too.
#include "reflector/loop.h"

#include <linux/if_packet.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/frame_ring.h"
#include "reflector/reflect.h"
#include "reflector/stamp_shell.h"
#include "testframe/ntp.h"

namespace zel::refl {

namespace {

// The kernel's receive time of a frame as NTP, in the system's microsecond resolution.
zel::tf::ntp_ts ntp_of(std::int64_t ns) {
    return zel::tf::ntp_from_unix(ns / 1000000000, static_cast<long>(ns % 1000000000 / 1000));
}

struct reflector_state {
    int fd;
    zel::unique_fd waiter;  // epoll over the socket: no wait queue set up anew for each wait
    std::uint16_t port;
    own_addrs own;
    std::optional<std::uint32_t> mark;  // the socket's mark, once set
    stamp_shell* stamp;                 // STAMP mode
    alignas(8) std::array<std::uint8_t, zel::tf::kFrameBufSize> buf;
};

// Brings the frame of a slot into the frame buffer; its length, or 0 when it is not whole (cut to the ring
// slot without a copy, or longer than the frame buffer). A copied frame is read from the socket whatever
// becomes of it, so that the socket's queue and the ring stay in step.
std::size_t take_frame(reflector_state& st, const zel::pkt::slot_frame& f) {
    if (f.copied) {
        const ssize_t n = recv(st.fd, st.buf.data(), st.buf.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 || static_cast<std::size_t>(n) > st.buf.size()) return 0;
        return static_cast<std::size_t>(n);
    }
    if (f.wire_len != f.data.size() || f.data.size() > st.buf.size()) return 0;
    std::copy(f.data.begin(), f.data.end(), st.buf.begin());
    return f.data.size();
}

void answer(reflector_state& st, const zel::pkt::slot_frame& slot) {
    const std::size_t len = take_frame(st, slot);
    // Broadcast, multicast, other hosts' frames and the reflector's own replies are not answered; nor is a
    // frame cut short, whose trailer and lengths are lost.
    if (len == 0 || slot.from->sll_pkttype != PACKET_HOST) return;
    rx_frame f;
    // A removed tag of TCI 0 has neither a VLAN nor a priority to give back: the reply goes untagged.
    if (reflect_accept(st.buf, len, slot.tag.present ? slot.tag.tci : 0, st.port, st.own, f) != kReflect)
        return;
    const std::uint32_t mark = reflect_mark(f.tag_count);
    if (st.mark != mark) {
        if (setsockopt(st.fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) == 0)
            st.mark = mark;
        else
            std::perror("socket metadata");
    }
    const sockaddr_ll to = *slot.from;
    if (st.stamp != nullptr) {
        stamp_answer(*st.stamp, st.buf, f, slot.rx_ns, to);
        return;
    }
    const zel::tf::ntp_ts received_at = slot.rx_ns > 0 ? ntp_of(slot.rx_ns) : zel::tf::ntp_now();
    // The reply is written whole but for its times first, so that nothing but writing them and finishing
    // the checksum lies between the clock read and the send.
    pending_reply reply;
    if (reflect_prepare(st.buf, f, received_at, reply) == 0) return;
    reflect_stamp(st.buf, reply, zel::tf::ntp_now());
    sendto(st.fd, st.buf.data(), reply.len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Waits for the ring to fill; reports a socket error as a receive error (the interface went down), and in
// STAMP mode takes the transmit timestamps that wake it.
void wait_for_frames(reflector_state& st) {
    epoll_event ev{};
    int n = 0;
    if (st.waiter) {
        n = epoll_wait(st.waiter.get(), &ev, 1, -1);
    } else {  // no epoll to be had: the same wait, set up each time
        pollfd p{st.fd, POLLIN, 0};
        n = poll(&p, 1, -1);
        ev.events = (p.revents & POLLERR) != 0 ? static_cast<std::uint32_t>(EPOLLERR) : 0u;
    }
    if (n < 0) {
        if (errno != EINTR) std::perror("recvfrom");
        return;
    }
    if (n == 0 || (ev.events & EPOLLERR) == 0) return;
    if (st.stamp != nullptr) stamp_take_tx_times(*st.stamp);
    int e = 0;
    socklen_t elen = sizeof e;
    if (getsockopt(st.fd, SOL_SOCKET, SO_ERROR, &e, &elen) == 0 && e != 0) {
        errno = e;
        std::perror("recvfrom");
    }
}

}  // namespace

void reflect_loop(raw_socket& raw, std::uint16_t port, addr_watch& watch, const own_addrs& own,
                  stamp_shell* stamp) {
    static reflector_state st;
    st.fd = raw.fd.get();
    st.port = port;
    st.own = own;
    st.stamp = stamp;
    st.waiter = zel::unique_fd(epoll_create1(EPOLL_CLOEXEC));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = st.fd;
    if (st.waiter && epoll_ctl(st.waiter.get(), EPOLL_CTL_ADD, st.fd, &ev) != 0) st.waiter.reset();
    for (;;) {
        zel::pkt::slot_frame f;
        if (!raw.ring.peek(f)) {
            wait_for_frames(st);
            continue;
        }
        // The announcement of a change came before the frame was taken: it meets the new addresses.
        if (addr_watch_pending()) addr_watch_refresh(watch, st.own);
        answer(st, f);
        raw.ring.release();
    }
}

}  // namespace zel::refl
