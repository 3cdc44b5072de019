// The shell around the engine: frames taken many per system call when they queue up (recvmmsg, which returns
// as soon as one is there, so that a lone frame is answered at once), each answered in place in its buffer
// with the kernel's receive time of the frame, and judged by the interface's addresses as they stand when the
// frames are taken (a change announced meanwhile is read first); for an answered frame one socket-option call
// when the mark changes, the reply written but for its times, one clock read, the times written, and the
// send. Replies leave one by one: in a batch, a reply would wait for the sending of those before it after its
// send time was read, and the two-way delay would carry that.
#include "reflector/loop.h"

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "common/packet_socket.h"
#include "reflector/reflect.h"
#include "reflector/stamp_shell.h"
#include "testframe/ntp.h"

namespace refl {

namespace {

constexpr std::size_t kBatch = 16;

// The kernel's receive time of a frame as NTP, in the system's microsecond resolution.
tf::ntp_ts ntp_of(std::int64_t ns) {
    return tf::ntp_from_unix(ns / 1000000000, static_cast<long>(ns % 1000000000 / 1000));
}

struct rx_slot {
    alignas(8) std::array<std::uint8_t, tf::kFrameBufSize> buf;
    sockaddr_ll from;
    // Room for a timestamping record too, which a kernel without receive-stamp filtering adds in STAMP mode.
    alignas(cmsghdr) std::array<unsigned char, pkt::kControlSize + CMSG_SPACE(3 * sizeof(timespec))> control;
    iovec iov;
};

struct reflector_state {
    int fd;
    std::uint16_t port;
    own_addrs own;
    std::optional<std::uint32_t> mark;  // the socket's mark, once set
    stamp_shell* stamp;                 // STAMP mode
    std::array<rx_slot, kBatch> slots;
    std::array<mmsghdr, kBatch> msgs;
};

void answer(reflector_state& st, rx_slot& slot, const mmsghdr& m) {
    const msghdr& msg = m.msg_hdr;
    if (msg.msg_namelen == 0) {
        std::perror("msgname");
        return;
    }
    // Broadcast, multicast, other hosts' frames and the reflector's own replies are not answered; nor is a
    // frame cut short to fit the buffer, whose trailer and lengths are lost.
    if (slot.from.sll_pkttype != PACKET_HOST || (msg.msg_flags & MSG_TRUNC) != 0) return;
    const pkt::removed_tag tag = pkt::removed_tag_of(msg);
    rx_frame f;
    // A removed tag of TCI 0 has neither a VLAN nor a priority to give back: the reply goes untagged.
    if (reflect_accept(slot.buf, m.msg_len, tag.present ? tag.tci : 0, st.port, st.own, f) != kReflect)
        return;
    const std::uint32_t mark = reflect_mark(f.tag_count);
    if (st.mark != mark) {
        if (setsockopt(st.fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) == 0)
            st.mark = mark;
        else
            std::perror("socket metadata");
    }
    const std::int64_t rx_ns = pkt::kernel_time_of(msg);
    if (st.stamp != nullptr) {
        stamp_answer(*st.stamp, slot.buf, f, rx_ns, slot.from);
        return;
    }
    const tf::ntp_ts received_at = rx_ns > 0 ? ntp_of(rx_ns) : tf::ntp_now();
    // The reply is written whole but for its times first, so that nothing but writing them and finishing
    // the checksum lies between the clock read and the send.
    pending_reply reply;
    if (reflect_prepare(slot.buf, f, received_at, reply) == 0) return;
    reflect_stamp(slot.buf, reply, tf::ntp_now());
    sendto(st.fd, slot.buf.data(), reply.len, 0, reinterpret_cast<const sockaddr*>(&slot.from),
           sizeof slot.from);
}

}  // namespace

void reflect_loop(raw_socket& raw, std::uint16_t port, addr_watch& watch, const own_addrs& own,
                  stamp_shell* stamp) {
    static reflector_state st;
    st.fd = raw.fd.get();
    st.stamp = stamp;
    st.port = port;
    st.own = own;
    for (;;) {
        for (std::size_t i = 0; i < kBatch; ++i) {
            rx_slot& s = st.slots[i];
            s.iov = {s.buf.data(), s.buf.size()};
            msghdr& h = st.msgs[i].msg_hdr;
            h = {};
            h.msg_name = &s.from;
            h.msg_namelen = sizeof s.from;
            h.msg_iov = &s.iov;
            h.msg_iovlen = 1;
            h.msg_control = s.control.data();
            h.msg_controllen = s.control.size();
        }
        const int n = recvmmsg(st.fd, st.msgs.data(), kBatch, MSG_WAITFORONE, nullptr);
        const int rx_errno = errno;
        // The announcement of a change came before the frames were taken: they meet the new addresses.
        if (addr_watch_pending()) addr_watch_refresh(watch, st.own);
        if (n < 0) {
            if (rx_errno == EINTR) continue;
            errno = rx_errno;
            std::perror("recvfrom");
            continue;
        }
        for (int i = 0; i < n; ++i)
            answer(st, st.slots[static_cast<std::size_t>(i)], st.msgs[static_cast<std::size_t>(i)]);
    }
}

}  // namespace refl
