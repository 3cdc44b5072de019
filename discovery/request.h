// One request from datagram to reply: the drop rules, discovery and loopback command handling and the reply
// layout. No socket here: the receiving interface comes in as facts, the control tool as a runner.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "discovery/control_tool.h"
#include "discovery/discovery_msg.h"

namespace zel::ixu {

// What the socket told about one datagram. Addresses in network byte order.
struct receive_facts {
    std::string_view if_name;
    std::array<std::uint8_t, 6> mac{};
    std::uint32_t local_addr = 0;
    std::uint32_t sender_addr = 0;
};

struct request_env {
    command_runner run = run_control_tool;
    const char* host_name_path = "/etc/hostname";
    log_sinks log;
};

// Serves one request. Returns true with the reply in out, or false when the request gets no reply.
bool handle_request(std::span<const std::uint8_t> datagram, const receive_facts& facts,
                    const request_env& env, std::span<std::uint8_t, msg_size> out);

}  // namespace zel::ixu
