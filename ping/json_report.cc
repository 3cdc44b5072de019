// The --json object, built with nlohmann::json so that the host name is escaped as JSON wants.
#include "ping/json_report.h"

#include <nlohmann/json.hpp>

namespace zping {
namespace {

nlohmann::ordered_json ms_or_null(bool have, double ns) {
    return have ? nlohmann::ordered_json(ns / 1e6) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string json_report(const std::string& host, std::uint16_t port, const ping_session& s,
                        const ping_stats& st) {
    nlohmann::ordered_json j;
    j["host"] = host;
    j["port"] = port;
    j["sent"] = st.sent;
    j["received"] = st.received;
    j["lost"] = st.lost;
    j["duplicates"] = st.duplicates;
    j["reordered"] = st.reordered;
    if (st.bad_times > 0) j["bad_reflector_times"] = st.bad_times;
    const bool h = st.have_times;
    j["rtt_ms"] = {{"min", ms_or_null(h, st.rtt_min)}, {"avg", ms_or_null(h, st.rtt_avg)},
                   {"max", ms_or_null(h, st.rtt_max)}, {"mdev", ms_or_null(h, st.rtt_mdev)},
                   {"p50", ms_or_null(h, st.rtt_p50)}, {"p95", ms_or_null(h, st.rtt_p95)},
                   {"p99", ms_or_null(h, st.rtt_p99)}};
    const bool tw = st.have_tw;
    j["tw_ms"] = {{"min", ms_or_null(tw, st.tw_min)},
                  {"avg", ms_or_null(tw, st.tw_avg)},
                  {"max", ms_or_null(tw, st.tw_max)}};
    nlohmann::ordered_json replies = nlohmann::ordered_json::array();
    for (const ping_reply& r : s.replies) {
        nlohmann::ordered_json one = {{"seq", r.seq},
                                      {"rtt_ms", static_cast<double>(r.rtt_ns) / 1e6},
                                      {"tw_ms", ms_or_null(!r.bad_times, static_cast<double>(r.tw_ns))},
                                      {"ttl", r.ttl}};
        if (r.bad_times) one["bad_reflector_times"] = true;
        replies.push_back(std::move(one));
    }
    j["replies"] = std::move(replies);
    // A host name that is not valid UTF-8 is written with replacement characters rather than refused.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace zping
