// Packet socket set-up of the analyzer's receive threads.
#include "analyzer/rx_socket.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "common/unique_fd.h"

namespace rx {

namespace {
int fail(const char* step) {
    std::perror(step);
    return -1;
}
}  // namespace

int open_raw_socket(const char* iface) {
    zel::unique_fd fd(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL)));
    if (!fd) return fail("socket RAW");
    if (setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, iface,
                   static_cast<socklen_t>(std::strlen(iface))) != 0)
        return fail("setsockopt SO_BINDTODEVICE");
    int rcvbuf = kRcvBuf;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0)
        return fail("setsockopt SO_RCVBUF");
    int one = 1;
    if (setsockopt(fd.get(), SOL_PACKET, PACKET_AUXDATA, &one, sizeof one) != 0)
        return fail("setsockopt PACKET_AUXDATA");
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = static_cast<int>(if_nametoindex(iface));
    sll.sll_halen = 6;
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) return fail("bind RAW");
    return fd.release();
}

}  // namespace rx
