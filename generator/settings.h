// The daemon's settings from its environment: Ethertype, base UDP port, STATUS period, configuration
// directory, slot count and PID directory. Read once at start; a change takes a restart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/daemon_chores.h"
#include "testframe/layout.h"

namespace zel::gen {

// Largest slot count: the send loop and the active list index slots with 16 bits.
constexpr long kMaxFlows = 65535;
constexpr std::uint64_t kTicksPerSecond = 1000;

struct gen_settings {
    std::uint16_t ethertype = zel::tf::kDefaultEthertype;
    std::uint16_t udp_port = zel::tf::kDefaultUdpPort;
    std::uint64_t status_ticks = 30 * kTicksPerSecond;  // STATUS period in 1 ms ticks
    std::string confdir;
    std::uint64_t flows = 300;
    std::string piddir = "/run/zel";
};

using zel::env_lookup;

// Fills s from the environment for the interface iface. Numbers are taken as strtol takes them (no number
// gives 0, trailing text is ignored), each kept to its width. A STATUS period that is not positive and a
// slot count outside 0..65535 are refused with a message on err: returns 1 then, else 0.
int settings_read(const char* iface, env_lookup env, gen_settings& s, std::FILE* err);

}  // namespace zel::gen
