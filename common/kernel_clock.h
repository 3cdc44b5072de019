// The kernel clock's synchronisation state as adjtimex reports it: synchronised unless STA_UNSYNC is set,
// and its estimated error. The call comes in as a parameter so that a test can hand in any state without
// touching the host's clock.
#pragma once

#include <sys/timex.h>

#include "testframe/error_estimate.h"

namespace zel {

using adjtimex_fn = int (*)(timex*);

// Reads the state with a read-only query (modes 0). A failed call reads as unsynchronised, with the kernel's
// largest error (16 s).
zel::tf::clock_state kernel_clock_state(adjtimex_fn query = ::adjtimex);

}  // namespace zel
