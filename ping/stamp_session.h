// What a STAMP session adds to a probing session: per kept reply the reflector's sequence number, its receive
// time and the classes the probe had at the reflector and the reply on arrival, and the two-way delay
// corrected by the follow-up time that a later reply brings (the kernel's transmit time of this reply at the
// reflector, in place of the clock read before its send); per session the reflector's clock and counters.
// Loss per direction comes from the reflector's counters (Direct Measurement), else from its own sequence
// numbers when it numbers the session itself (stateful), else not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ping/session.h"
#include "ping/stamp_probe.h"

namespace zel::ping {

struct stamp_reply {
    std::uint32_t reflector_seq = 0;
    zel::tf::ntp_ts t2{};
    std::int64_t rtt_ns = 0;
    bool duplicate = false;
    bool corrected = false;  // a follow-up time came for this reply
    std::int64_t tw_corrected_ns = 0;
    int dscp_at_reflector = -1, ecn_at_reflector = -1;  // -1: not told
    int dscp_back = -1, ecn_back = -1;                  // -1: not seen
};

struct stamp_track {
    int dscp_sent = 0, ecn_sent = 0;
    bool own_synced = false;           // this host's clock
    std::vector<stamp_reply> replies;  // beside ping_session::replies, in the same order
    std::unordered_map<std::uint32_t, std::size_t> by_reflector_seq;  // first reply of each number
    bool have_clock = false;
    std::uint16_t error_estimate = 0;
    bool have_sync_source = false;
    std::uint8_t sync_source = 0;
    bool unrecognised = false;
    bool have_counters = false;  // the reflector's counters of the reply with the most replies sent
    std::uint32_t sender_tx = 0, reflector_rx = 0, reflector_tx = 0;
    std::uint64_t counted = 0;  // distinct replies that carried counters
    bool numbered = false;      // the reflector's numbers differ from ours: it numbers the session itself
    std::uint32_t top_reflector_seq = 0, top_sender_seq = 0;
    bool have_top = false;
    std::uint64_t distinct_numbers = 0;  // distinct reflector sequence numbers received
};

// Takes what the reply kept as rec (by session_reply) says of the reflector; tos_back is the type-of-service
// byte the reply arrived with, -1 when not known.
void stamp_take(stamp_track& t, const ping_reply& rec, const stamp_reflected& r, int tos_back);

struct stamp_stats {
    bool have_clock = false, synced = false;
    std::uint64_t error_ns = 0;
    bool have_sync_source = false;
    std::uint8_t sync_source = 0;
    bool own_synced = false;
    enum class loss_from { none, counters, numbers } loss_source = loss_from::none;
    std::uint64_t lost_forward = 0, lost_back = 0;
    int dscp_sent = 0, ecn_sent = 0;
    int dscp_at_reflector = -1, ecn_at_reflector = -1, dscp_back = -1, ecn_back = -1;  // of the last reply
    bool have_corrected = false;
    std::uint64_t corrected = 0;
    double twc_min = 0, twc_avg = 0, twc_max = 0;
    bool unrecognised = false;
};

stamp_stats stamp_summarize(const stamp_track& t);

// The lines after the summary: the reflector's clock (and whether one-way figures can be trusted), loss per
// direction, the classes, the corrected two-way delay; each ending in a newline.
std::string stamp_summary_text(const stamp_stats& st);

// "EF", "AF41" or the number; "-" for -1. Likewise for ECN.
std::string dscp_text(int dscp);
std::string ecn_text(int ecn);
// An error in nanoseconds as "750 ns", "1.006 us", "2.500 ms" or "16.000 s".
std::string error_text(std::uint64_t ns);
// The synchronisation source's name: "NTP", "PTP", "SSU/BITS", "GNSS", "free-running", or "source N".
std::string sync_source_text(std::uint8_t s);

}  // namespace zel::ping
