// The --json object, built with nlohmann::json so that the host name is escaped as JSON wants.
#include "ping/json_report.h"

#include <nlohmann/json.hpp>

namespace zel::ping {
namespace {

nlohmann::ordered_json ms_or_null(bool have, double ns) {
    return have ? nlohmann::ordered_json(ns / 1e6) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json int_or_null(int v) {
    return v >= 0 ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json stamp_object(const stamp_stats& sst) {
    nlohmann::ordered_json clock = {
        {"synchronised", nullptr}, {"error_ns", nullptr}, {"sync_source", nullptr}};
    if (sst.have_clock) {
        clock["synchronised"] = sst.synced;
        clock["error_ns"] = sst.error_ns;
    }
    if (sst.have_sync_source) clock["sync_source"] = sync_source_text(sst.sync_source);
    nlohmann::ordered_json loss = {{"forward", nullptr}, {"back", nullptr}, {"from", nullptr}};
    if (sst.loss_source != stamp_stats::loss_from::none) {
        loss["forward"] = sst.lost_forward;
        loss["back"] = sst.lost_back;
        loss["from"] = sst.loss_source == stamp_stats::loss_from::counters ? "counters" : "sequence numbers";
    }
    auto cls = [](int dscp, int ecn) {
        return nlohmann::ordered_json{{"dscp", int_or_null(dscp)}, {"ecn", int_or_null(ecn)}};
    };
    const bool c = sst.have_corrected;
    return {{"reflector_clock", clock},
            {"loss", loss},
            {"class",
             {{"sent", cls(sst.dscp_sent, sst.ecn_sent)},
              {"at_reflector", cls(sst.dscp_at_reflector, sst.ecn_at_reflector)},
              {"back", cls(sst.dscp_back, sst.ecn_back)}}},
            {"tw_corrected_ms",
             {{"min", ms_or_null(c, sst.twc_min)},
              {"avg", ms_or_null(c, sst.twc_avg)},
              {"max", ms_or_null(c, sst.twc_max)}}},
            {"corrected", sst.corrected},
            {"unrecognised_tlvs", sst.unrecognised}};
}

std::string report(const std::string& host, std::uint16_t port, const ping_session& s, const ping_stats& st,
                   const stamp_track* stamp, const stamp_stats* sst) {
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
    if (sst != nullptr) j["stamp"] = stamp_object(*sst);
    nlohmann::ordered_json replies = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < s.replies.size(); ++i) {
        const ping_reply& r = s.replies[i];
        nlohmann::ordered_json one = {{"seq", r.seq},
                                      {"rtt_ms", static_cast<double>(r.rtt_ns) / 1e6},
                                      {"tw_ms", ms_or_null(!r.bad_times, static_cast<double>(r.tw_ns))},
                                      {"ttl", r.ttl}};
        if (r.bad_times) one["bad_reflector_times"] = true;
        if (stamp != nullptr && i < stamp->replies.size()) {
            const stamp_reply& x = stamp->replies[i];
            one["reflector_seq"] = x.reflector_seq;
            one["tw_corrected_ms"] = ms_or_null(x.corrected, static_cast<double>(x.tw_corrected_ns));
            one["dscp_at_reflector"] = int_or_null(x.dscp_at_reflector);
            one["ecn_at_reflector"] = int_or_null(x.ecn_at_reflector);
            one["dscp_back"] = int_or_null(x.dscp_back);
            one["ecn_back"] = int_or_null(x.ecn_back);
        }
        replies.push_back(std::move(one));
    }
    j["replies"] = std::move(replies);
    // A host name that is not valid UTF-8 is written with replacement characters rather than refused.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string json_report(const std::string& host, std::uint16_t port, const ping_session& s,
                        const ping_stats& st) {
    return report(host, port, s, st, nullptr, nullptr);
}

std::string json_report(const std::string& host, std::uint16_t port, const ping_session& s,
                        const ping_stats& st, const stamp_track& stamp, const stamp_stats& sst) {
    return report(host, port, s, st, &stamp, &sst);
}

}  // namespace zel::ping
