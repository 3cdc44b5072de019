// Name resolution and socket set-up of zel-ping.
#include "ping/net.h"

#include <arpa/inet.h>
#include <linux/net_tstamp.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace zping {

int resolve_host(const std::string& host, std::uint16_t port, sockaddr_in& out, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        error = "cannot resolve '" + host +
                "' to an IPv4 address: " + (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
        if (res != nullptr) freeaddrinfo(res);
        return -1;
    }
    std::memcpy(&out, res->ai_addr, sizeof out);
    out.sin_port = htons(port);
    freeaddrinfo(res);
    return 0;
}

int open_probe_socket(const sockaddr_in& dst, zel::unique_fd& out, std::string& error) {
    zel::unique_fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        error = std::string("setsockopt SO_TIMESTAMPNS: ") + std::strerror(errno);
        return -1;
    }
    // The kernel's transmit time of each probe, on the error queue, keyed by the socket's datagram count.
    // Without it (no software transmit stamps here) T1 stays the clock read right before each send.
    const int tx = SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_ID |
                   SOF_TIMESTAMPING_OPT_TSONLY;
    setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPING, &tx, sizeof tx);
    const int ttl = 255;
    if (setsockopt(fd.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) {
        error = std::string("setsockopt IP_TTL: ") + std::strerror(errno);
        return -1;
    }
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&dst), sizeof dst) != 0) {
        error = "connect to " + address_text(dst.sin_addr) + ": " + std::strerror(errno);
        return -1;
    }
    out = std::move(fd);
    return 0;
}

int set_probe_class(int fd, int dscp, bool want_class, std::string& error) {
    if (dscp >= 0) {
        const int tos = dscp << 2;
        if (setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
            error = std::string("setsockopt IP_TOS: ") + std::strerror(errno);
            return -1;
        }
    }
    const int on = 1;
    if (want_class && setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on) != 0) {
        error = std::string("setsockopt IP_RECVTOS: ") + std::strerror(errno);
        return -1;
    }
    return 0;
}

std::string address_text(const in_addr& a) {
    char buf[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

}  // namespace zping
