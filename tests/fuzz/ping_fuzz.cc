// Fuzz target of zel-ping's engine: any stream of replies, raw bytes or well-formed answers to chosen
// probes, against a session of up to 255 probes. Beyond surviving, every run checks that
//  - a reply is read exactly when it holds a whole reflector test packet;
//  - each taken reply is kept once, and counts as exactly one of in order, reordered or duplicate;
//  - received never exceeds sent, and equals the number of sequence numbers answered;
//  - the figures are ordered (min <= p50 <= p95 <= p99 <= max, min <= avg <= max, mdev >= 0), and the
//    loss text reads 0% or 100% only when nothing or everything was lost;
//  - the JSON object parses back with the same counts and one entry per kept reply.
//
// Input: the probe count, then records of a flag byte and either a raw reply (length byte and bytes), or with
// bit 0 of the flag set a sequence number byte and two delay bytes for an answer to that probe, or for a flag
// of 2 a sequence number byte and an offset byte for a kernel transmit time of that probe.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "ping/json_report.h"
#include "ping/probe.h"
#include "ping/session.h"
#include "ping/summary.h"
#include "testframe/be.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "ping_fuzz: %s\n", what);
        std::abort();
    }
}

constexpr std::int64_t kStart = 1700000000LL * 1000000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    zel::ping::ping_session s;
    const unsigned probes = data[0];
    for (unsigned i = 0; i < probes; ++i)
        check(zel::ping::session_send(s, kStart + i * 1000000LL) == i, "sequence");
    std::size_t pos = 1;
    std::int64_t t4 = kStart;
    while (pos < size) {
        const std::uint8_t flag = data[pos++];
        std::vector<std::uint8_t> reply;
        if (flag == 2) {  // a kernel transmit time for a probe, somewhere around its send time
            if (pos + 2 > size) break;
            const std::uint32_t seq = data[pos];
            const std::int64_t tx = kStart + seq * 1000000LL + (data[pos + 1] - 64) * 10000LL;
            pos += 2;
            const bool fits = seq < s.sent_ns.size() && s.answered[seq] == 0 && tx >= s.sent_ns[seq] &&
                              (seq + 1 == s.sent_ns.size() || tx < s.sent_ns[seq + 1]);
            check(zel::ping::session_tx_time(s, seq, tx) == fits, "a transmit time is taken when it fits");
            if (fits) check(s.t1_ns[seq] == tx, "the transmit time is T1");
            continue;
        }
        if ((flag & 1) != 0) {
            if (pos + 3 > size) break;
            const std::uint32_t seq = data[pos];
            const std::int64_t t1 = kStart + seq * 1000000LL;
            reply.assign(41 + (flag >> 4), 0);
            zel::tf::put_be32(reply, 24, seq);
            const zel::tf::ntp_ts sent = zel::ping::ntp_of_ns(t1);
            zel::tf::put_be32(reply, 28, sent.sec);
            zel::tf::put_be32(reply, 32, sent.frac);
            const zel::tf::ntp_ts t2 = zel::ping::ntp_of_ns(t1 + data[pos + 1] * 1000LL);
            const zel::tf::ntp_ts t3 = zel::ping::ntp_of_ns(t1 + (data[pos + 1] + data[pos + 2]) * 1000LL);
            zel::tf::put_be32(reply, 16, t2.sec);
            zel::tf::put_be32(reply, 20, t2.frac);
            zel::tf::put_be32(reply, 4, t3.sec);
            zel::tf::put_be32(reply, 8, t3.frac);
            reply[40] = flag;
            pos += 3;
        } else {
            if (pos >= size) break;
            const std::size_t want = data[pos++];
            const std::size_t len = std::min(want, size - pos);
            reply.assign(data + pos, data + pos + len);
            pos += len;
        }
        t4 += 7000 + (flag << 6);

        zel::ping::reflected r;
        const int parsed = zel::ping::parse_reply(reply, r);
        check((parsed == zel::ping::kReplyOk) == (reply.size() >= 41), "a reply is read when it is whole");
        if (parsed != zel::ping::kReplyOk) continue;
        const std::size_t kept = s.replies.size();
        const std::uint64_t rec = s.received, dup = s.duplicates, reo = s.reordered;
        zel::ping::ping_reply out;
        const zel::ping::reply_kind k = zel::ping::session_reply(s, r, t4, out);
        const bool taken = k == zel::ping::reply_kind::in_order || k == zel::ping::reply_kind::reordered ||
                           k == zel::ping::reply_kind::duplicate;
        check(s.replies.size() == kept + (taken ? 1 : 0), "a taken reply is kept once");
        check(s.received - rec == (k != zel::ping::reply_kind::duplicate && taken ? 1u : 0u), "received");
        check(s.duplicates - dup == (k == zel::ping::reply_kind::duplicate ? 1u : 0u), "duplicates");
        check(s.reordered - reo == (k == zel::ping::reply_kind::reordered ? 1u : 0u), "reordered");
        check(s.received <= s.sent_ns.size() && s.reordered <= s.received, "counts within what was sent");
        if (taken) check(out.rtt_ns == t4 - s.t1_ns[out.seq], "round trip from the probe's T1");
    }
    check(s.received == static_cast<std::uint64_t>(std::count(s.answered.begin(), s.answered.end(), 1)),
          "received is the number of sequence numbers answered");

    const zel::ping::ping_stats st = zel::ping::summarize(s);
    check(st.sent == probes && st.lost == st.sent - st.received, "lost");
    check(st.have_times == !s.replies.empty(), "times only with replies");
    if (st.have_times) {
        check(st.rtt_min <= st.rtt_p50 && st.rtt_p50 <= st.rtt_p95 && st.rtt_p95 <= st.rtt_p99 &&
                  st.rtt_p99 <= st.rtt_max,
              "percentiles ordered");
        check(st.rtt_min <= st.rtt_avg + 1e-6 && st.rtt_avg <= st.rtt_max + 1e-6 && st.rtt_mdev >= 0,
              "mean within the extremes");
        check(st.tw_min <= st.tw_avg + 1e-6 && st.tw_avg <= st.tw_max + 1e-6, "tw mean within the extremes");
    }
    const std::string loss = zel::ping::loss_text(st.sent, st.received);
    check((loss == "0%") == (st.sent == 0 || st.lost == 0), "0% only when nothing was lost");
    check((loss == "100%") == (st.sent > 0 && st.received == 0), "100% only when everything was lost");
    const std::string text = zel::ping::summary_text("h", st);
    check(std::count(text.begin(), text.end(), '\n') == 5, "five summary lines");

    const nlohmann::json j = nlohmann::json::parse(zel::ping::json_report("h", 862, s, st), nullptr, false);
    check(!j.is_discarded(), "the JSON object parses");
    check(j["sent"] == st.sent && j["received"] == st.received && j["lost"] == st.lost &&
              j["duplicates"] == st.duplicates && j["reordered"] == st.reordered,
          "JSON counts");
    check(j["replies"].size() == s.replies.size(), "one JSON entry per reply");
    check(j["rtt_ms"]["min"].is_null() == !st.have_times, "JSON null times only without replies");
    const auto bad = static_cast<std::uint64_t>(std::count_if(
        s.replies.begin(), s.replies.end(), [](const zel::ping::ping_reply& r) { return r.bad_times; }));
    check(st.bad_times == bad, "every reply with impossible reflector times is counted");
    check(st.have_tw == (st.have_times && bad < s.replies.size()), "tw figures from the other replies only");
    check(j["tw_ms"]["min"].is_null() == !st.have_tw, "JSON tw null only without a usable reply");
    check(j.contains("bad_reflector_times") == (bad > 0), "the JSON count only with such replies");
    return 0;
}
