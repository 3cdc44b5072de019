// The sender's socket: the reflector's address from a host name or IPv4 address, and an ordinary UDP
// socket connected to it (no privileges needed) that gives each reply the kernel's receive timestamp.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "common/unique_fd.h"

namespace zping {

// Resolves host to its first IPv4 address; 0, or an error text in error.
int resolve_host(const std::string& host, std::uint16_t port, sockaddr_in& out, std::string& error);

// A UDP socket connected to dst (so that only the reflector's datagrams arrive), with SO_TIMESTAMPNS for
// the replies, software transmit timestamps where the kernel gives them, and a TTL of 255 as RFC 5357 asks
// of a session-sender. 0, or an error text in error.
int open_probe_socket(const sockaddr_in& dst, zel::unique_fd& out, std::string& error);

// Sends the probes with the DSCP (ECN not-ECT) and, when want_class, gives each reply the type-of-service
// byte it arrived with. 0, or an error text in error.
int set_probe_class(int fd, int dscp, bool want_class, std::string& error);

// "a.b.c.d".
std::string address_text(const in_addr& a);

}  // namespace zping
