// The reflector's command line: -i IFACE and -p PORT override TWAMP_RXIFACE and TWAMP_UDPPORT, -h prints the
// help and -V the version. Parsed before anything is opened, so that asking for help starts nothing.
#pragma once

#include <cstdio>

#include "reflector/settings.h"

namespace zel::refl {

// parse_options's result when the reflector should start; any other value is the exit status.
inline constexpr int kStart = -1;

// Applies the command line to settings already read from the environment. -h and -V print on out and give 0;
// a bad option, port or interface name prints its reason and the usage line on err and gives 1.
int parse_options(int argc, char** argv, reflector_settings& s, std::FILE* out, std::FILE* err);

}  // namespace zel::refl
