// Changing the length of a built frame template in place, for flows that send a mix of frame sizes: the
// few bytes that depend on the length are rewritten so that the template is the one frame_build gives for
// the new size (the send-time stamps apart), without building the headers again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "testframe/layout.h"

namespace zel::tf {

// buf holds a template of layer with Ethernet header length hdr_len and frame length old_len (S - 4), built
// by frame_build; afterwards it holds the one of length new_len. Returns 0, or EINVAL when the layer is
// neither L2 nor UDP or new_len cannot hold the headers and trailer (the template is then unchanged).
int frame_resize(std::span<std::uint8_t, kFrameBufSize> buf, int layer, std::size_t hdr_len,
                 std::size_t old_len, std::size_t new_len);

}  // namespace zel::tf
