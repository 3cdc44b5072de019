// Reading the kernel clock's state.
#include "common/kernel_clock.h"

namespace zel {

namespace {
constexpr std::int64_t kUnknownErrorNs = 16000000000;  // the kernel's limit of its error estimate
}  // namespace

zel::tf::clock_state kernel_clock_state(adjtimex_fn query) {
    timex tx{};
    tx.modes = 0;  // ask only
    const int state = query(&tx);
    if (state < 0) return {false, kUnknownErrorNs};
    zel::tf::clock_state c;
    c.synced = state != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
    c.est_error_ns = tx.esterror < 0 ? kUnknownErrorNs : static_cast<std::int64_t>(tx.esterror) * 1000;
    return c;
}

}  // namespace zel
