// The shell around the engine: the frames of each block of the receive ring in turn, each copied into a
// reply buffer and rewritten there with its send time read at that moment; replies leave in small batches,
// one system call each (at the end of a block at the latest, so a lone frame is answered at once), and the
// mark is set only when it changes, after the replies made under the old one are sent.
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

// Few enough that the last reply of a batch leaves right after its send time was read.
constexpr std::size_t kBatch = 8;

// The kernel's receive time of a frame as NTP, in the system's microsecond resolution.
tf::ntp_ts ntp_of(std::int64_t ns) {
    return tf::ntp_from_unix(ns / 1000000000, static_cast<long>(ns % 1000000000 / 1000));
}

struct reply_slot {
    alignas(8) std::array<std::uint8_t, tf::kFrameBufSize> buf;
    sockaddr_ll to;
    iovec iov;
};

struct reflector_state {
    int fd;
    std::uint16_t port;
    std::optional<std::uint32_t> mark;  // the socket's mark, once set
    std::array<reply_slot, kBatch> slots;
    std::array<mmsghdr, kBatch> msgs;
    std::size_t queued = 0;
};

void flush(reflector_state& st) {
    std::size_t done = 0;
    while (done < st.queued) {
        const int n = sendmmsg(st.fd, st.msgs.data() + done, static_cast<unsigned>(st.queued - done), 0);
        // As a single send's result is not looked at, a failed one is passed over.
        done += n > 0 ? static_cast<std::size_t>(n) : 1;
    }
    st.queued = 0;
}

void answer(reflector_state& st, const pkt::ring_frame& in) {
    reply_slot& slot = st.slots[st.queued];
    // Broadcast, multicast, other hosts' frames and the reflector's own replies are not answered; nor is a
    // frame cut short, whose trailer and lengths are lost.
    if (in.pkttype != PACKET_HOST || in.data.size() < in.wire_len || in.data.size() > slot.buf.size()) return;
    std::copy(in.data.begin(), in.data.end(), slot.buf.begin());
    rx_frame f;
    // A removed tag of TCI 0 has neither a VLAN nor a priority to give back: the reply goes untagged.
    if (reflect_accept(slot.buf, in.data.size(), in.tag.present ? in.tag.tci : 0, st.port, f) != kReflect) return;
    const std::uint32_t mark = reflect_mark(f.tag_count);
    if (st.mark != mark) {
        flush(st);
        if (setsockopt(st.fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) == 0)
            st.mark = mark;
        else
            std::perror("socket metadata");
    }
    const tf::ntp_ts received_at = in.rx_ns > 0 ? ntp_of(in.rx_ns) : tf::ntp_now();
    const std::size_t reply_len = reflect_rewrite(slot.buf, f, received_at, tf::ntp_now());
    if (reply_len == 0) return;
    slot.to = *in.from;
    slot.iov = {slot.buf.data(), reply_len};
    mmsghdr& m = st.msgs[st.queued];
    m = {};
    m.msg_hdr.msg_name = &slot.to;
    m.msg_hdr.msg_namelen = sizeof slot.to;
    m.msg_hdr.msg_iov = &slot.iov;
    m.msg_hdr.msg_iovlen = 1;
    if (++st.queued == kBatch) flush(st);
}

}  // namespace

void reflect_loop(raw_socket& raw, std::uint16_t port) {
    static reflector_state st;
    st.fd = raw.fd.get();
    st.port = port;
    for (;;) {
        if (raw.ring.next_block(-1, [](const pkt::ring_frame& f) { answer(st, f); }) < 0) std::perror("recvfrom");
        flush(st);
    }
}

}  // namespace refl
