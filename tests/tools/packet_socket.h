// Plumbing shared by the test tools: a packet socket on an interface (the receivers' own module, quietly),
// an interface's MAC and IPv4 address, hex text.
#pragma once

#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace zel::test {

// Raw packet socket bound to the interface for all protocols; invalid on failure (errno set).
zel::unique_fd open_packet_socket(const char* iface, bool aux_data);
int iface_index(const char* iface);

// One frame received from a packet socket: where it came from, and the control messages that carry the
// removed VLAN tag and the kernel's receive time (zel::pkt::removed_tag_of, kernel_time_of on msg). Not to
// be copied: msg points into it.
struct received_frame {
    sockaddr_ll from{};
    alignas(cmsghdr) char control[256];
    msghdr msg{};

    received_frame() = default;
    received_frame(const received_frame&) = delete;
    received_frame& operator=(const received_frame&) = delete;
};

// One recvmsg into buf with flags: its result, the frame's source and control messages in out.
ssize_t receive_frame(int fd, std::span<std::uint8_t> buf, int flags, received_frame& out);
bool iface_mac(const char* iface, std::uint8_t mac[6]);
bool iface_ipv4(const char* iface, std::uint32_t* addr_host_order);
bool parse_hex(const std::string& text, std::vector<std::uint8_t>& out);
std::string to_hex(const std::uint8_t* data, std::size_t len);

}  // namespace zel::test
