// The reflect loop: receives each frame on the raw socket and sends back what the engine makes of it.
#pragma once

#include <cstdint>

namespace refl {

// Never returns.
[[noreturn]] void reflect_loop(int raw_fd, std::uint16_t port);

}  // namespace refl
