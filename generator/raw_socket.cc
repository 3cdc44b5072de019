// Raw socket set-up for the send loop.
#include "generator/raw_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "testframe/layout.h"

namespace zel::gen {

zel::unique_fd raw_socket_open(const char* iface, sockaddr_ll* addr) {
    const unsigned short proto = htons(zel::tf::kEthertypeIpv4);
    zel::unique_fd fd(socket(AF_PACKET, SOCK_RAW, proto));
    if (!fd) {
        std::perror("socket");
        return {};
    }
    int one = 1;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, iface,
                   static_cast<socklen_t>(std::strlen(iface))) != 0) {
        std::perror("setsockopt");
        return {};
    }
    std::memset(addr, 0, sizeof *addr);
    addr->sll_family = AF_PACKET;
    addr->sll_protocol = proto;
    addr->sll_ifindex = static_cast<int>(if_nametoindex(iface));
    // Index 0 would bind the socket to every interface at once: an empty name, which the device binding
    // above takes as "no device", or a name the kernel cut to fit. Such a socket sends nowhere.
    if (addr->sll_ifindex == 0) {
        errno = ENODEV;
        std::perror("bind");
        return {};
    }
    addr->sll_hatype = 0;
    addr->sll_pkttype = 0;
    addr->sll_halen = 6;
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(addr), sizeof *addr) != 0) {
        std::perror("bind");
        return {};
    }
    return fd;
}

int raw_socket_tune(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        int e = errno;
        std::perror("Get fcntl");
        return e;
    }
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        int e = errno;
        std::perror("Set fcntl");
        return e;
    }
    int size = kSendBufferBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        int e = errno;
        std::perror("setsockopt");
        return e;
    }
    return 0;
}

}  // namespace zel::gen
