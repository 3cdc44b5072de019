// Sequence tracking and round trips of one session.
#include "ping/session.h"

namespace zel::ping {

zel::tf::ntp_ts ntp_of_ns(std::int64_t t_ns) {
    std::int64_t sec = t_ns / 1000000000, nsec = t_ns % 1000000000;
    if (nsec < 0) {
        sec -= 1;
        nsec += 1000000000;
    }
    return zel::tf::ntp_from_unix(sec, static_cast<long>(nsec / 1000));
}

std::int64_t session_send(ping_session& s, std::int64_t sent_ns) {
    if (s.sent_ns.size() >= kMaxProbes) return -1;
    s.sent_ns.push_back(sent_ns);
    s.t1_ns.push_back(sent_ns);
    s.answered.push_back(0);
    return static_cast<std::int64_t>(s.sent_ns.size() - 1);
}

bool session_tx_time(ping_session& s, std::uint32_t seq, std::int64_t tx_ns) {
    if (seq >= s.sent_ns.size() || s.answered[seq] != 0 || tx_ns < s.sent_ns[seq]) return false;
    if (seq + 1 < s.sent_ns.size() && tx_ns >= s.sent_ns[seq + 1]) return false;
    s.t1_ns[seq] = tx_ns;
    return true;
}

bool impossible_reflector_times(zel::tf::ntp_ts t2, zel::tf::ntp_ts t3, std::int64_t rtt_ns) {
    const std::int64_t held = zel::tf::ntp_diff_ns(t3, t2);
    return held < 0 || held > rtt_ns;
}

reply_kind session_reply(ping_session& s, const reflected& r, std::int64_t t4_ns, ping_reply& out) {
    if (r.sender_seq >= s.sent_ns.size()) return reply_kind::unknown_seq;
    const zel::tf::ntp_ts sent = ntp_of_ns(s.sent_ns[r.sender_seq]);
    if (r.sender_ts.sec != sent.sec || r.sender_ts.frac != sent.frac) return reply_kind::foreign;
    if (s.replies.size() >= kMaxReplies) return reply_kind::full;

    out.seq = r.sender_seq;
    out.rtt_ns = t4_ns - s.t1_ns[r.sender_seq];
    out.tw_ns = out.rtt_ns - zel::tf::ntp_diff_ns(r.send_ts, r.receive_ts);
    out.ttl = r.sender_ttl;
    out.duplicate = s.answered[r.sender_seq] != 0;
    // The round trip stays ours and counts; only the part that rests on the reflector's clock is dropped.
    out.bad_times = impossible_reflector_times(r.receive_ts, r.send_ts, out.rtt_ns);
    if (out.bad_times) ++s.bad_times;
    s.replies.push_back(out);

    if (out.duplicate) {
        ++s.duplicates;
        return reply_kind::duplicate;
    }
    s.answered[r.sender_seq] = 1;
    ++s.received;
    if (static_cast<std::int64_t>(r.sender_seq) < s.highest) {
        ++s.reordered;
        return reply_kind::reordered;
    }
    s.highest = r.sender_seq;
    return reply_kind::in_order;
}

bool session_complete(const ping_session& s) { return s.received == s.sent_ns.size(); }

}  // namespace zel::ping
