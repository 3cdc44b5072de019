// Session figures and their text forms.
#include "ping/summary.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zel::ping {
namespace {

// Nearest rank: the value at position ceil(p/100 x n) of the sorted values, counted from 1.
std::int64_t percentile(const std::vector<std::int64_t>& sorted, unsigned p) {
    const std::size_t n = sorted.size();
    const std::size_t rank = (p * n + 99) / 100;
    return sorted[rank == 0 ? 0 : rank - 1];
}

std::string printf_text(const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return n < 0 ? std::string()
                 : std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace

ping_stats summarize(const ping_session& s) {
    ping_stats st;
    st.sent = s.sent_ns.size();
    st.received = s.received;
    st.lost = st.sent - st.received;
    st.duplicates = s.duplicates;
    st.reordered = s.reordered;
    st.bad_times = s.bad_times;
    if (s.replies.empty()) return st;

    st.have_times = true;
    std::vector<std::int64_t> rtt;
    rtt.reserve(s.replies.size());
    double rtt_sum = 0, tw_sum = 0;
    std::int64_t tw_min = 0, tw_max = 0;
    std::size_t tw_n = 0;
    for (const ping_reply& r : s.replies) {
        rtt.push_back(r.rtt_ns);
        rtt_sum += static_cast<double>(r.rtt_ns);
        if (r.bad_times) continue;
        tw_sum += static_cast<double>(r.tw_ns);
        tw_min = tw_n == 0 ? r.tw_ns : std::min(tw_min, r.tw_ns);
        tw_max = tw_n == 0 ? r.tw_ns : std::max(tw_max, r.tw_ns);
        ++tw_n;
    }
    const auto n = static_cast<double>(rtt.size());
    st.rtt_avg = rtt_sum / n;
    double sq = 0;
    for (const std::int64_t v : rtt) {
        const double d = static_cast<double>(v) - st.rtt_avg;
        sq += d * d;
    }
    st.rtt_mdev = std::sqrt(sq / n);
    std::sort(rtt.begin(), rtt.end());
    st.rtt_min = static_cast<double>(rtt.front());
    st.rtt_max = static_cast<double>(rtt.back());
    st.rtt_p50 = static_cast<double>(percentile(rtt, 50));
    st.rtt_p95 = static_cast<double>(percentile(rtt, 95));
    st.rtt_p99 = static_cast<double>(percentile(rtt, 99));
    if (tw_n == 0) return st;
    st.have_tw = true;
    st.tw_min = static_cast<double>(tw_min);
    st.tw_avg = tw_sum / static_cast<double>(tw_n);
    st.tw_max = static_cast<double>(tw_max);
    return st;
}

std::string loss_text(std::uint64_t sent, std::uint64_t received) {
    if (sent == 0 || received >= sent) return "0%";
    const std::uint64_t lost = sent - received;
    // Tenths of a percent, rounded half up (sent is at most a few million: no overflow).
    std::uint64_t tenths = (lost * 2000 + sent) / (2 * sent);
    if (tenths == 0) tenths = 1;
    if (tenths == 1000 && received > 0) tenths = 999;
    if (tenths % 10 == 0) return printf_text("%" PRIu64 "%%", tenths / 10);
    return printf_text("%" PRIu64 ".%" PRIu64 "%%", tenths / 10, tenths % 10);
}

std::string ms_text(double ns) {
    const long long us = std::llround(ns / 1000.0);
    const unsigned long long mag =
        us < 0 ? 0ULL - static_cast<unsigned long long>(us) : static_cast<unsigned long long>(us);
    return printf_text("%s%llu.%03llu", us < 0 ? "-" : "", mag / 1000, mag % 1000);
}

std::string reply_line(std::size_t bytes, const std::string& addr, const ping_reply& r) {
    return printf_text("%zu bytes from %s: seq=%" PRIu32 " rtt=%s ms tw=%s ms ttl=%d%s%s", bytes,
                       addr.c_str(), r.seq, ms_text(static_cast<double>(r.rtt_ns)).c_str(),
                       r.bad_times ? "-" : ms_text(static_cast<double>(r.tw_ns)).c_str(), r.ttl,
                       r.duplicate ? " (DUP!)" : "", r.bad_times ? " (BAD T2/T3!)" : "");
}

std::string summary_text(const std::string& host, const ping_stats& st) {
    auto t = [&](double ns) { return st.have_times ? ms_text(ns) : std::string("-"); };
    std::string out = "--- " + host + " zel-ping statistics ---\n";
    out += printf_text(
        "%" PRIu64 " sent, %" PRIu64 " received, %s lost, %" PRIu64 " duplicates, %" PRIu64 " reordered",
        st.sent, st.received, loss_text(st.sent, st.received).c_str(), st.duplicates, st.reordered);
    if (st.bad_times > 0) out += printf_text(", %" PRIu64 " bad reflector times", st.bad_times);
    out += "\n";
    out += "rtt min/avg/max/mdev = " + t(st.rtt_min) + "/" + t(st.rtt_avg) + "/" + t(st.rtt_max) + "/" +
           t(st.rtt_mdev) + " ms\n";
    out += "rtt p50/p95/p99 = " + t(st.rtt_p50) + "/" + t(st.rtt_p95) + "/" + t(st.rtt_p99) + " ms\n";
    auto tw = [&](double ns) { return st.have_tw ? ms_text(ns) : std::string("-"); };
    out += "tw min/avg/max = " + tw(st.tw_min) + "/" + tw(st.tw_avg) + "/" + tw(st.tw_max) + " ms\n";
    return out;
}

}  // namespace zel::ping
