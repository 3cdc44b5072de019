// One probing session: the send time of every probe, which were answered, and every reply in arrival order
// with its round trip. Each reply is exactly one of: new and in order, new but reordered (its sequence
// number below the highest already answered), or a duplicate (its sequence number already answered). Times
// are wall-clock nanoseconds since 1970 and come in as arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ping/probe.h"

namespace zel::ping {

// The most probes one session sends and the most replies it keeps (duplicates included): every reply is
// kept for the percentiles and the --json listing.
constexpr std::uint32_t kMaxProbes = 4000000;
constexpr std::size_t kMaxReplies = 2 * std::size_t{kMaxProbes};

struct ping_reply {
    std::uint32_t seq = 0;
    std::int64_t rtt_ns = 0;  // T4 - T1: the round trip at the sender
    std::int64_t tw_ns = 0;   // (T4 - T1) - (T3 - T2): without the reflector's own time
    int ttl = 0;              // the Sender TTL of the reply
    bool duplicate = false;
    bool bad_times = false;  // the reflector's T2 and T3 cannot be true: tw_ns means nothing
};

struct ping_session {
    std::vector<std::int64_t> sent_ns;  // the clock right before each send: what the probe carries, from 0
    std::vector<std::int64_t> t1_ns;    // T1 of the round trip: the kernel's transmit time, else sent_ns
    std::vector<std::uint8_t> answered;
    std::vector<ping_reply> replies;
    std::uint64_t received = 0;  // sequence numbers answered at least once
    std::uint64_t duplicates = 0;
    std::uint64_t reordered = 0;
    std::uint64_t bad_times = 0;  // replies (duplicates too) whose reflector times are impossible
    std::int64_t highest = -1;    // highest sequence number answered so far
};

// Takes the next probe's send time; returns its sequence number, or -1 when the session is full.
std::int64_t session_send(ping_session& s, std::int64_t sent_ns);

// Takes the kernel's transmit timestamp of probe seq as its T1, if it can be that probe's: not before the
// probe's own send time, before the next probe's, and before any reply to it was taken (a reply keeps the
// round trip it was given). False when it is not taken.
bool session_tx_time(ping_session& s, std::uint32_t seq, std::int64_t tx_ns);

// How a reply was taken.
enum class reply_kind {
    in_order,
    reordered,
    duplicate,
    unknown_seq,  // answers no probe of this session
    foreign,      // the copied send time is not the one this session sent with that sequence number
    full,         // no room for more replies
};

// True when a reflector's receive and send times cannot both be true of a reply with this round trip: it
// sent before it received (T3 before T2), or it held the probe longer than the whole round trip took.
bool impossible_reflector_times(zel::tf::ntp_ts t2, zel::tf::ntp_ts t3, std::int64_t rtt_ns);

// Takes one reply received at t4_ns; for the first three kinds fills out and keeps it.
reply_kind session_reply(ping_session& s, const reflected& r, std::int64_t t4_ns, ping_reply& out);

// True when every probe sent so far has been answered.
bool session_complete(const ping_session& s);

// The NTP timestamp a probe sent at t_ns carries (the wall clock to the microsecond, as every sender).
zel::tf::ntp_ts ntp_of_ns(std::int64_t t_ns);

}  // namespace zel::ping
