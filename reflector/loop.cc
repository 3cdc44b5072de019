// The shell around the engine: per frame one receive, and for an answered frame one socket-option call for
// the mark, one clock read and one send, all in buffers that live as long as the loop.
#include "reflector/loop.h"

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>

#include "reflector/auxdata.h"
#include "reflector/reflect.h"
#include "testframe/ntp.h"

namespace refl {

void reflect_loop(int raw_fd, std::uint16_t port) {
    alignas(8) static std::array<std::uint8_t, tf::kFrameBufSize> buf;
    alignas(cmsghdr) std::array<unsigned char, kControlBufSize> control;
    for (;;) {
        sockaddr_ll from{};
        iovec iov{buf.data(), buf.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        const ssize_t n = recvmsg(raw_fd, &msg, 0);
        if (n < 0) {
            std::perror("recvfrom");
            continue;
        }
        if (msg.msg_namelen == 0) {
            std::perror("msgname");
            continue;
        }
        // Broadcast, multicast, other hosts' frames and the reflector's own replies are not answered; nor is
        // a frame cut short to fit the buffer, whose trailer and lengths are lost.
        if (from.sll_pkttype != PACKET_HOST || (msg.msg_flags & MSG_TRUNC) != 0) continue;
        rx_frame f;
        if (reflect_accept(buf, static_cast<std::size_t>(n), removed_vlan_tci(msg), port, f) != kReflect)
            continue;
        const std::uint32_t mark = reflect_mark(f.tag_count);
        if (setsockopt(raw_fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0) std::perror("socket metadata");
        const std::size_t reply_len = reflect_rewrite(buf, f, tf::ntp_now());
        if (reply_len == 0) continue;
        sendto(raw_fd, buf.data(), reply_len, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
}

}  // namespace refl
