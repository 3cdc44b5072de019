// The metrics endpoint's connection rules.
#include "collector/metrics_conns.h"

#include <limits>

namespace zel::collect {

int64_t conn_deadline(const conn_times& c) {
    if (c.closing || c.headers_done) return std::numeric_limits<int64_t>::max();
    return c.first_byte_ms < 0 ? c.accepted_ms + kIdleTimeoutMs : c.first_byte_ms + kHeaderDeadlineMs;
}

bool conn_expired(const conn_times& c, int64_t now_ms) { return now_ms >= conn_deadline(c); }

}  // namespace zel::collect
