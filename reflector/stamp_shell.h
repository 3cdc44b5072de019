// The shell of the reflector's STAMP mode: the session table, the clock's state behind the Error Estimate
// (asked of the kernel at most once a second, never per frame), the kernel's transmit timestamps of the
// replies (SO_TIMESTAMPING on the raw socket, taken from its error queue) and the answer to one request.
#pragma once

#include <linux/if_packet.h>

#include <cstdint>

#include "common/kernel_clock.h"
#include "reflector/reflect.h"
#include "reflector/stamp.h"

namespace zel::refl {

struct stamp_shell {
    int fd = -1;
    stamp_table table;
    stamp_params params;
    zel::adjtimex_fn clock_query = ::adjtimex;
    std::int64_t clock_read_at = 0;  // monotonic ns of the last query; 0: never
};

// Asks the kernel for transmit timestamps of the socket's frames; 0, or the error number after its system
// error on standard error.
int stamp_shell_open(stamp_shell& sh, int fd, bool stateful);

// Takes the transmit timestamps waiting on the socket's error queue into the sessions.
void stamp_take_tx_times(stamp_shell& sh);

// Answers one accepted request (after taking the waiting transmit timestamps), received at rx_ns (kernel
// time; 0: none), to the sender's link-layer address.
void stamp_answer(stamp_shell& sh, frame_buf buf, const rx_frame& f, std::int64_t rx_ns,
                  const sockaddr_ll& to);

}  // namespace zel::refl
