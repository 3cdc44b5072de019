// Opening the port holder and the raw socket, each failing step named on standard error.
#include "reflector/sockets.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/packet_filter.h"
#include "common/packet_socket.h"

namespace zel::refl {
namespace {

constexpr int kRawRcvBuf = 2000000;

}  // namespace

zel::unique_fd open_port_holder(std::uint16_t port) {
    std::fprintf(stderr, "WORKAROUND: Notifying Linux that we use UDP port %d...\n", port);
    zel::unique_fd fd(socket(AF_INET, SOCK_DGRAM, 0));
    if (!fd) {
        std::perror("socket");
    } else {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_ANY);
        sin.sin_port = htons(port);
        if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0) return fd;
        fd.reset();
    }
    std::fputs("Notifying failed, but it's ok: something is already using this port.\n", stderr);
    return fd;
}

zel::unique_fd open_port_holder6(std::uint16_t port) {
    zel::unique_fd fd(socket(AF_INET6, SOCK_DGRAM, 0));
    if (!fd) return fd;
    // Its own family only, so that it never competes with the IPv4 holder for the port.
    const int on = 1;
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_addr = in6addr_any;
    sin6.sin6_port = htons(port);
    if (setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0 ||
        bind(fd.get(), reinterpret_cast<const sockaddr*>(&sin6), sizeof sin6) != 0)
        fd.reset();
    return fd;
}

raw_socket open_raw_socket(const char* iface, std::uint16_t port, int* err) {
    raw_socket raw;
    const zel::pkt::filter_program prog = zel::pkt::reflector_filter(port);
    zel::pkt::socket_setup s;
    s.iface = iface;
    s.rcvbuf = kRawRcvBuf;
    s.filter = prog.view();
    s.timestamps = true;
    s.ignore_outgoing = true;  // its own replies
    raw.fd = zel::pkt::open_packet_socket(s, err);
    // The ring before the bind, so that every frame the socket takes lands in it.
    if (raw.fd && (raw.ring.map(raw.fd.get(), s, zel::pkt::frame_ring_geometry{}, err) != 0 ||
                   zel::pkt::bind_packet_socket(raw.fd.get(), s, err) != 0)) {
        raw.ring = zel::pkt::frame_ring();
        raw.fd.reset();
    }
    return raw;
}

}  // namespace zel::refl
