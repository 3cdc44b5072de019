// The sender's socket: the reflector's address from a host name, an IPv4 or an IPv6 address (a link-local one
// with its scope, "fe80::1%gbe0"), and an ordinary UDP socket connected to it (no privileges needed) that
// gives each reply the kernel's receive timestamp.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "common/unique_fd.h"

namespace zel::ping {

// The reflector's address of either family.
struct peer_addr {
    sockaddr_storage addr{};
    socklen_t len = 0;
    int family() const { return addr.ss_family == AF_INET6 ? 6 : 4; }
};

// Resolves host to its first address of the family: 4 or 6 as -4 and -6 ask, or 0 for the host's own form
// (an IPv6 address is IPv6; a name IPv4, as it always was, or IPv6 when it has no IPv4 address); 0, or an
// error text in error.
int resolve_host(const std::string& host, std::uint16_t port, int family, peer_addr& out, std::string& error);

// A UDP socket connected to dst (so that only the reflector's datagrams arrive), with SO_TIMESTAMPNS for
// the replies, software transmit timestamps where the kernel gives them, and a TTL (IPv6: hop limit) of 255
// as RFC 5357 asks of a session-sender. src_port: the local port to send from (0: any the system picks).
// 0, or an error text in error; a port that cannot be bound leaves errno as bind set it.
int open_probe_socket(const peer_addr& dst, zel::unique_fd& out, std::string& error,
                      std::uint16_t src_port = 0);

// Sends the probes with the DSCP (ECN not-ECT) and, when want_class, gives each reply the type-of-service
// byte (IPv4) or traffic class (IPv6) it arrived with. 0, or an error text in error.
int set_probe_class(int fd, int dscp, bool want_class, std::string& error);

// "a.b.c.d", or the IPv6 form with its scope ("fe80::1%gbe0").
std::string address_text(const peer_addr& a);

}  // namespace zel::ping
