// What zel-ping prints: one line per reply and the summary of a session, from the session's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ping/session.h"

namespace zel::ping {

// A session's figures; the times in nanoseconds. Without a reply there are no times (have_times false).
struct ping_stats {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t lost = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t reordered = 0;
    std::uint64_t bad_times = 0;  // replies whose reflector times are impossible
    bool have_times = false;
    bool have_tw = false;  // some reply has reflector times that can be true
    double rtt_min = 0, rtt_avg = 0, rtt_max = 0, rtt_mdev = 0;
    double rtt_p50 = 0, rtt_p95 = 0, rtt_p99 = 0;
    double tw_min = 0, tw_avg = 0, tw_max = 0;
};

// Counts, and over every reply (duplicates too; for the two-way delay only those whose reflector times can be
// true): minimum, mean, maximum, the mean deviation as the square
// root of the mean square difference from the mean, and nearest-rank percentiles (the smallest round trip
// that at least p percent of the replies do not exceed).
ping_stats summarize(const ping_session& s);

// The lost share of the probes in percent, with up to one decimal: "0%", "20%", "2.5%". A loss that is not
// none never shows as 0%, and one that is not total never as 100%.
std::string loss_text(std::uint64_t sent, std::uint64_t received);

// Milliseconds with three decimals from nanoseconds, rounded to the nearest microsecond.
std::string ms_text(double ns);

// "N bytes from ADDR: seq=S rtt=R ms tw=T ms ttl=TTL", with " (DUP!)" for a duplicate; a reply with
// impossible reflector times reads "tw=- ms" and ends in " (BAD T2/T3!)". No newline.
std::string reply_line(std::size_t bytes, const std::string& addr, const ping_reply& r);

// The five summary lines, each ending in a newline. Without replies each time reads "-", and so do the tw
// figures when no reply has reflector times that can be true. The counts line ends in ", N bad reflector
// times" when there are such replies.
std::string summary_text(const std::string& host, const ping_stats& st);

}  // namespace zel::ping
