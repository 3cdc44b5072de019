// The reflect loop: takes the frames from the raw socket's receive ring and sends back what the engine makes
// of each, with the kernel's receive time of the frame as its receive timestamp.
#pragma once

#include <cstdint>

#include "reflector/addr_watch.h"
#include "reflector/sockets.h"

namespace zel::refl {

struct stamp_shell;

// Never returns. own holds the interface's addresses as addr_watch_open read them; the loop refreshes them
// through watch when a change is announced. With stamp set, accepted requests are answered in STAMP mode.
[[noreturn]] void reflect_loop(raw_socket& raw, std::uint16_t port, addr_watch& watch, const own_addrs& own,
                               stamp_shell* stamp = nullptr);

}  // namespace zel::refl
