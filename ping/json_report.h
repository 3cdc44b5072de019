// The --json form of a session: one object with the counts, the round-trip and two-way figures in
// milliseconds and every reply in arrival order.
#pragma once

#include <cstdint>
#include <string>

#include "ping/session.h"
#include "ping/summary.h"

namespace zping {

// {"host", "port", "sent", "received", "lost", "duplicates", "reordered",
//  "rtt_ms": {"min", "avg", "max", "mdev", "p50", "p95", "p99"}, "tw_ms": {"min", "avg", "max"},
//  "replies": [{"seq", "rtt_ms", "tw_ms", "ttl"}, ...]}; lost is a count like the others. Times are null
// when no reply came. Replies whose reflector times are impossible carry "bad_reflector_times": true and a
// null tw_ms, are left out of tw_ms, and are counted in "bad_reflector_times" after "reordered"; both keys
// appear only when there are such replies. Returned as one line with a newline.
std::string json_report(const std::string& host, std::uint16_t port, const ping_session& s,
                        const ping_stats& st);

}  // namespace zping
