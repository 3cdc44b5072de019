// The reflector's settings: its UDP port and its interface, read once at start from the environment, and
// its mode, which only the command line sets.
#pragma once

#include <cstdint>
#include <string>

#include "testframe/layout.h"

namespace zel::refl {

struct reflector_settings {
    std::uint16_t port = zel::tf::kDefaultUdpPort;
    std::string iface = "eth0";
    bool stamp = false;    // --stamp: a STAMP session-reflector instead of TWAMP Light
    bool stateful = true;  // in STAMP mode, the reflector's own sequence numbers (--stateless: the sender's)
};

// Settings from the values of TWAMP_UDPPORT and TWAMP_RXIFACE (null when unset). The port is taken as strtol
// reads it in base 10, kept to its low 16 bits.
reflector_settings settings_from(const char* udpport, const char* rxiface);

// Settings from the process environment.
reflector_settings settings_from_env();

}  // namespace zel::refl
