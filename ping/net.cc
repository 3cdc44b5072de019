// Name resolution and socket set-up of zel-ping.
#include "ping/net.h"

#include <arpa/inet.h>
#include <linux/net_tstamp.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace zel::ping {

namespace {

// The first address of host in the family (AF_INET, AF_INET6) with the port; a getaddrinfo result.
int first_address(const std::string& host, int af, std::uint16_t port, peer_addr& out) {
    addrinfo hints{};
    hints.ai_family = af;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc == 0 && (res == nullptr || res->ai_addrlen > sizeof out.addr)) rc = EAI_FAIL;
    if (rc == 0) {
        out = peer_addr{};
        std::memcpy(&out.addr, res->ai_addr, res->ai_addrlen);
        out.len = res->ai_addrlen;
        if (out.addr.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&out.addr)->sin6_port = htons(port);
        else
            reinterpret_cast<sockaddr_in*>(&out.addr)->sin_port = htons(port);
    }
    if (res != nullptr) freeaddrinfo(res);
    return rc;
}

}  // namespace

int resolve_host(const std::string& host, std::uint16_t port, int family, peer_addr& out,
                 std::string& error) {
    // Without -4 or -6 an IPv6 address (only those hold a ':') is IPv6, and a name is IPv4 as it always was,
    // or IPv6 when it has no IPv4 address.
    if (family == 0 && host.find(':') != std::string::npos) family = 6;
    const int rc = first_address(host, family == 6 ? AF_INET6 : AF_INET, port, out);
    if (rc == 0) return 0;
    const int saved = errno;
    if (family == 0 && first_address(host, AF_INET6, port, out) == 0) return 0;
    error = "cannot resolve '" + host + (family == 6 ? "' to an IPv6 address: " : "' to an IPv4 address: ") +
            (rc == EAI_SYSTEM ? std::strerror(saved) : gai_strerror(rc));
    return -1;
}

int open_probe_socket(const peer_addr& dst, zel::unique_fd& out, std::string& error, std::uint16_t src_port) {
    const bool v6 = dst.family() == 6;
    zel::unique_fd fd(socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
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
    if (v6 && setsockopt(fd.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) != 0) {
        error = std::string("setsockopt IPV6_UNICAST_HOPS: ") + std::strerror(errno);
        return -1;
    }
    if (!v6 && setsockopt(fd.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) {
        error = std::string("setsockopt IP_TTL: ") + std::strerror(errno);
        return -1;
    }
    if (src_port != 0) {
        sockaddr_storage local{};
        socklen_t len = 0;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&local);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(src_port);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&local);
            a->sin_family = AF_INET;
            a->sin_port = htons(src_port);
            len = sizeof *a;
        }
        if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), len) != 0) {
            const int e = errno;
            error = "bind to port " + std::to_string(src_port) + ": " + std::strerror(e);
            errno = e;  // so that a caller can try the next port when this one is taken
            return -1;
        }
    }
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&dst.addr), dst.len) != 0) {
        error = "connect to " + address_text(dst) + ": " + std::strerror(errno);
        return -1;
    }
    out = std::move(fd);
    return 0;
}

int set_probe_class(int fd, int dscp, bool want_class, std::string& error) {
    int domain = AF_INET;
    socklen_t dlen = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &dlen) != 0) {
        error = std::string("getsockopt SO_DOMAIN: ") + std::strerror(errno);
        return -1;
    }
    const bool v6 = domain == AF_INET6;
    if (dscp >= 0) {
        const int tos = dscp << 2;
        if (setsockopt(fd, v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_TCLASS : IP_TOS, &tos, sizeof tos) !=
            0) {
            error =
                std::string(v6 ? "setsockopt IPV6_TCLASS: " : "setsockopt IP_TOS: ") + std::strerror(errno);
            return -1;
        }
    }
    const int on = 1;
    if (want_class && setsockopt(fd, v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_RECVTCLASS : IP_RECVTOS, &on,
                                 sizeof on) != 0) {
        error = std::string(v6 ? "setsockopt IPV6_RECVTCLASS: " : "setsockopt IP_RECVTOS: ") +
                std::strerror(errno);
        return -1;
    }
    return 0;
}

std::string address_text(const peer_addr& a) {
    char buf[NI_MAXHOST] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&a.addr), a.len, buf, sizeof buf, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return "?";
    return buf;
}

}  // namespace zel::ping
