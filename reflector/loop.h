// The reflect loop: takes the frames from the raw socket's receive ring and sends back what the engine makes
// of each, with the kernel's receive time of the frame as its receive timestamp.
#pragma once

#include <cstdint>

#include "reflector/sockets.h"

namespace refl {

// Never returns.
[[noreturn]] void reflect_loop(raw_socket& raw, std::uint16_t port);

}  // namespace refl
