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

namespace refl {
namespace {

constexpr int kRawRcvBuf = 2000000;

// Reports the failed step, keeps its error number and gives up the socket.
zel::unique_fd fail(const char* step, int* err) {
    const int e = errno;
    std::perror(step);
    *err = e != 0 ? e : EINVAL;
    return zel::unique_fd();
}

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

zel::unique_fd open_raw_socket(const char* iface, int* err) {
    zel::unique_fd fd(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL)));
    if (!fd) return fail("socket RAW", err);
    if (setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, iface,
                   static_cast<socklen_t>(std::strlen(iface))) != 0)
        return fail("setsockopt SO_BINDTODEVICE", err);
    const int rcvbuf = kRawRcvBuf;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0)
        return fail("setsockopt SO_RCVBUF", err);
    const int one = 1;
    if (setsockopt(fd.get(), SOL_PACKET, PACKET_AUXDATA, &one, sizeof one) != 0)
        return fail("setsockopt PACKET_AUXDATA", err);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = static_cast<int>(if_nametoindex(iface));
    sll.sll_hatype = 0;
    sll.sll_pkttype = 0;
    sll.sll_halen = 6;
    // Index 0 would bind to every interface (an empty name gets past SO_BINDTODEVICE): refuse it.
    if (sll.sll_ifindex == 0) {
        errno = ENODEV;
        return fail("bind RAW", err);
    }
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&sll), sizeof sll) != 0)
        return fail("bind RAW", err);
    *err = 0;
    return fd;
}

}  // namespace refl
