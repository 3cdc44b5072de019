// The --json form of a session: one object with the counts, the round-trip and two-way figures in
// milliseconds and every reply in arrival order.
#pragma once

#include <cstdint>
#include <string>

#include "ping/session.h"
#include "ping/stamp_session.h"
#include "ping/summary.h"

namespace zel::ping {

// {"host", "port", "sent", "received", "lost", "duplicates", "reordered",
//  "rtt_ms": {"min", "avg", "max", "mdev", "p50", "p95", "p99"}, "tw_ms": {"min", "avg", "max"},
//  "replies": [{"seq", "rtt_ms", "tw_ms", "ttl"}, ...]}; lost is a count like the others. Times are null
// when no reply came. Replies whose reflector times are impossible carry "bad_reflector_times": true and a
// null tw_ms, are left out of tw_ms, and are counted in "bad_reflector_times" after "reordered"; both keys
// appear only when there are such replies. Returned as one line with a newline.
std::string json_report(const std::string& host, std::uint16_t port, const ping_session& s,
                        const ping_stats& st);

// The same for a STAMP session, with after "tw_ms" the object "stamp": {"reflector_clock": {"synchronised",
// "error_ns", "sync_source"}, "loss": {"forward", "back", "from"}, "class": {"sent", "at_reflector",
// "back"} (each {"dscp", "ecn"}), "tw_corrected_ms": {"min", "avg", "max"}, "corrected",
// "unrecognised_tlvs"}, and in each reply "reflector_seq", "tw_corrected_ms", "dscp_at_reflector",
// "ecn_at_reflector", "dscp_back" and "ecn_back". What is not known is null ("from": "counters", "sequence
// numbers" or null).
std::string json_report(const std::string& host, std::uint16_t port, const ping_session& s,
                        const ping_stats& st, const stamp_track& stamp, const stamp_stats& sst);

}  // namespace zel::ping
