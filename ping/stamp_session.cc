// STAMP figures of a session and their text.
#include "ping/stamp_session.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "ping/summary.h"
#include "testframe/error_estimate.h"
#include "testframe/traffic_class.h"

namespace zel::ping {
namespace {

std::string printf_text(const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return n < 0 ? std::string()
                 : std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace

void stamp_take(stamp_track& t, const ping_reply& rec, const stamp_reflected& r, int tos_back) {
    stamp_reply x;
    x.reflector_seq = r.reflector_seq;
    x.t2 = r.base.receive_ts;
    x.rtt_ns = rec.rtt_ns;
    x.duplicate = rec.duplicate;
    if (r.has_cos) {
        x.dscp_at_reflector = r.dscp_at_reflector;
        x.ecn_at_reflector = r.ecn_at_reflector;
    }
    if (tos_back >= 0) {
        x.dscp_back = zel::tf::tos_dscp(static_cast<std::uint8_t>(tos_back));
        x.ecn_back = zel::tf::tos_ecn(static_cast<std::uint8_t>(tos_back));
    }
    t.replies.push_back(x);
    const std::size_t index = t.replies.size() - 1;

    t.have_clock = true;
    t.error_estimate = r.error_estimate;
    if (r.has_ts_info) {
        t.have_sync_source = true;
        t.sync_source = r.sync_source;
    }
    t.unrecognised = t.unrecognised || r.unrecognised;
    if (!rec.duplicate) {
        if (t.by_reflector_seq.emplace(r.reflector_seq, index).second) ++t.distinct_numbers;
        if (r.reflector_seq != r.base.sender_seq) t.numbered = true;
        if (!t.have_top || r.reflector_seq > t.top_reflector_seq) {
            t.have_top = true;
            t.top_reflector_seq = r.reflector_seq;
            t.top_sender_seq = r.base.sender_seq;
        }
        if (r.has_counters) {
            ++t.counted;
            if (!t.have_counters || r.reflector_tx > t.reflector_tx) {
                t.have_counters = true;
                t.sender_tx = r.sender_tx;
                t.reflector_rx = r.reflector_rx;
                t.reflector_tx = r.reflector_tx;
            }
        }
    }
    // The follow-up is the transmit time of the reflector's previous reply; when that reply came, its
    // two-way delay is taken again with the real transmit time (and only when that time can be true).
    if (r.has_follow_up) {
        const auto it = t.by_reflector_seq.find(r.follow_up_seq);
        if (it != t.by_reflector_seq.end()) {
            stamp_reply& prev = t.replies[it->second];
            const std::int64_t held = zel::tf::ntp_diff_ns(r.follow_up_ts, prev.t2);
            if (!prev.corrected && held >= 0 && held <= prev.rtt_ns) {
                prev.corrected = true;
                prev.tw_corrected_ns = prev.rtt_ns - held;
            }
        }
    }
}

stamp_stats stamp_summarize(const stamp_track& t) {
    stamp_stats st;
    st.own_synced = t.own_synced;
    st.dscp_sent = t.dscp_sent;
    st.ecn_sent = t.ecn_sent;
    st.unrecognised = t.unrecognised;
    if (t.have_clock) {
        st.have_clock = true;
        st.synced = zel::tf::error_estimate_synced(t.error_estimate);
        st.error_ns = zel::tf::error_estimate_ns(t.error_estimate);
    }
    st.have_sync_source = t.have_sync_source;
    st.sync_source = t.sync_source;
    if (t.have_counters) {
        // Up to the reply with the most replies sent: the probes sent that the reflector did not count, and
        // the replies it sent that did not come.
        st.loss_source = stamp_stats::loss_from::counters;
        st.lost_forward = t.sender_tx > t.reflector_rx ? t.sender_tx - t.reflector_rx : 0;
        st.lost_back = t.reflector_tx > t.counted ? t.reflector_tx - t.counted : 0;
    } else if (t.numbered && t.have_top) {
        // The reflector numbers from 0 what it received: up to its highest number, the probes before the
        // one it answers with it that it never numbered, and its numbers that never came back.
        st.loss_source = stamp_stats::loss_from::numbers;
        const std::uint64_t numbered = std::uint64_t{t.top_reflector_seq} + 1;
        const std::uint64_t sent = std::uint64_t{t.top_sender_seq} + 1;
        st.lost_forward = sent > numbered ? sent - numbered : 0;
        st.lost_back = numbered > t.distinct_numbers ? numbered - t.distinct_numbers : 0;
    }
    if (!t.replies.empty()) {
        const stamp_reply& last = t.replies.back();
        st.dscp_at_reflector = last.dscp_at_reflector;
        st.ecn_at_reflector = last.ecn_at_reflector;
        st.dscp_back = last.dscp_back;
        st.ecn_back = last.ecn_back;
    }
    double sum = 0;
    for (const stamp_reply& r : t.replies) {
        if (!r.corrected) continue;
        const auto v = static_cast<double>(r.tw_corrected_ns);
        st.twc_min = st.corrected == 0 ? v : std::min(st.twc_min, v);
        st.twc_max = st.corrected == 0 ? v : std::max(st.twc_max, v);
        sum += v;
        ++st.corrected;
    }
    st.have_corrected = st.corrected > 0;
    if (st.have_corrected) st.twc_avg = sum / static_cast<double>(st.corrected);
    return st;
}

std::string dscp_text(int dscp) {
    if (dscp < 0) return "-";
    const std::string_view n = zel::tf::dscp_name(dscp);
    return n.empty() ? std::to_string(dscp) : std::string(n);
}

std::string ecn_text(int ecn) {
    if (ecn < 0) return "-";
    const std::string_view n = zel::tf::ecn_name(ecn);
    return n.empty() ? std::to_string(ecn) : std::string(n);
}

std::string error_text(std::uint64_t ns) {
    if (ns < 1000) return printf_text("%" PRIu64 " ns", ns);
    const char* unit = ns < 1000000 ? "us" : ns < 1000000000 ? "ms" : "s";
    const double div = ns < 1000000 ? 1e3 : ns < 1000000000 ? 1e6 : 1e9;
    return printf_text("%.3f %s", static_cast<double>(ns) / div, unit);
}

std::string sync_source_text(std::uint8_t s) {
    switch (s) {
        case zel::tf::stamp::kSyncNtp:
            return "NTP";
        case zel::tf::stamp::kSyncPtp:
            return "PTP";
        case 3:
            return "SSU/BITS";
        case 4:
            return "GNSS";
        case zel::tf::stamp::kSyncFreeRunning:
            return "free-running";
        default:
            return "source " + std::to_string(s);
    }
}

std::string stamp_summary_text(const stamp_stats& st) {
    std::string out = "reflector clock: ";
    if (!st.have_clock) {
        out += "- (no reply)\n";
    } else {
        out += st.synced ? "synchronised" : "not synchronised";
        if (st.have_sync_source) out += " (" + sync_source_text(st.sync_source) + ")";
        out += ", error " + error_text(st.error_ns);
        if (!st.synced)
            out += ": one-way figures cannot be trusted";
        else if (!st.own_synced)
            out += "; this host's clock is not synchronised: one-way figures cannot be trusted";
        out += "\n";
    }
    switch (st.loss_source) {
        case stamp_stats::loss_from::counters:
            out += printf_text("loss forward/back = %" PRIu64 "/%" PRIu64 " (the reflector's counters)\n",
                               st.lost_forward, st.lost_back);
            break;
        case stamp_stats::loss_from::numbers:
            out += printf_text("loss forward/back = %" PRIu64 "/%" PRIu64
                               " (the reflector's sequence numbers)\n",
                               st.lost_forward, st.lost_back);
            break;
        case stamp_stats::loss_from::none:
            out += "loss forward/back = -/- (the reflector neither counts nor numbers the session)\n";
            break;
    }
    out += "class sent/at reflector/back = " + dscp_text(st.dscp_sent) + "," + ecn_text(st.ecn_sent) + "/" +
           dscp_text(st.dscp_at_reflector) + "," + ecn_text(st.ecn_at_reflector) + "/" +
           dscp_text(st.dscp_back) + "," + ecn_text(st.ecn_back) + "\n";
    auto t = [&](double ns) { return st.have_corrected ? ms_text(ns) : std::string("-"); };
    out +=
        "tw corrected min/avg/max = " + t(st.twc_min) + "/" + t(st.twc_avg) + "/" + t(st.twc_max) + " ms\n";
    if (st.unrecognised) out += "the reflector did not recognise some of the TLVs asked for\n";
    return out;
}

}  // namespace zel::ping
