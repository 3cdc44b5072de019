// The shell around the engine: the frames of each block of the receive ring in turn, each copied into the
// frame buffer and rewritten there; for an answered frame one socket-option call when the mark changes, one
// clock read right before its send, and the send. Replies leave one by one: in a batch, a reply would wait
// for the sending of those before it after its send time was read, and the two-way delay would carry that.
#include "reflector/loop.h"

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <optional>

#include "reflector/reflect.h"
#include "testframe/ntp.h"

namespace refl {

namespace {

// The kernel's receive time of a frame as NTP, in the system's microsecond resolution.
tf::ntp_ts ntp_of(std::int64_t ns) { return tf::ntp_from_unix(ns / 1000000000, static_cast<long>(ns % 1000000000 / 1000)); }

struct reflector_state {
    int fd;
    std::uint16_t port;
    std::optional<std::uint32_t> mark;  // the socket's mark, once set
    alignas(8) std::array<std::uint8_t, tf::kFrameBufSize> buf;
};

void answer(reflector_state& st, const pkt::ring_frame& in) {
    // Broadcast, multicast, other hosts' frames and the reflector's own replies are not answered; nor is a
    // frame cut short, whose trailer and lengths are lost.
    if (in.pkttype != PACKET_HOST || in.data.size() < in.wire_len || in.data.size() > st.buf.size()) return;
    std::copy(in.data.begin(), in.data.end(), st.buf.begin());
    rx_frame f;
    // A removed tag of TCI 0 has neither a VLAN nor a priority to give back: the reply goes untagged.
    if (reflect_accept(st.buf, in.data.size(), in.tag.present ? in.tag.tci : 0, st.port, f) != kReflect) return;
    const std::uint32_t mark = reflect_mark(f.tag_count);
    if (st.mark != mark) {
        if (setsockopt(st.fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) == 0)
            st.mark = mark;
        else
            std::perror("socket metadata");
    }
    const tf::ntp_ts received_at = in.rx_ns > 0 ? ntp_of(in.rx_ns) : tf::ntp_now();
    const std::size_t reply_len = reflect_rewrite(st.buf, f, received_at, tf::ntp_now());
    if (reply_len == 0) return;
    sendto(st.fd, st.buf.data(), reply_len, 0, reinterpret_cast<const sockaddr*>(in.from), sizeof(sockaddr_ll));
}

}  // namespace

void reflect_loop(raw_socket& raw, std::uint16_t port) {
    static reflector_state st;
    st.fd = raw.fd.get();
    st.port = port;
    for (;;) {
        if (raw.ring.next_block(-1, [](const pkt::ring_frame& f) { answer(st, f); }) < 0) std::perror("recvfrom");
    }
}

}  // namespace refl
