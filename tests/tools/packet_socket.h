// Plumbing shared by the test tools: a packet socket on an interface (the receivers' own module, quietly),
// an interface's MAC and IPv4 address, hex text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace zel::test {

// Raw packet socket bound to the interface for all protocols; invalid on failure (errno set).
zel::unique_fd open_packet_socket(const char* iface, bool aux_data);
int iface_index(const char* iface);
bool iface_mac(const char* iface, std::uint8_t mac[6]);
bool iface_ipv4(const char* iface, std::uint32_t* addr_host_order);
bool parse_hex(const std::string& text, std::vector<std::uint8_t>& out);
std::string to_hex(const std::uint8_t* data, std::size_t len);

}  // namespace zel::test
