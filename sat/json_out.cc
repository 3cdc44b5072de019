// One object per run, built with nlohmann::json; a figure that was not measured is left out rather than
// given as 0.
#include "sat/json_out.h"

#include <nlohmann/json.hpp>

namespace zel::sat {

namespace {

using nlohmann::ordered_json;

double ms(double ns) { return ns / 1e6; }

ordered_json trial_json(const rfc2544_trial& t) {
    ordered_json j;
    j["pct"] = t.asked_pct;
    j["offered_bps"] = t.measure.offered_bps;
    j["received_bps"] = t.measure.received_bps;
    j["sent"] = t.measure.sent;
    j["received"] = t.measure.received;
    j["loss_pct"] = 100 * loss_ratio(t.measure);
    return j;
}

void rfc2544_json(const rfc2544_result& r, ordered_json& j) {
    j["line_rate_bps"] = r.line_bps;
    ordered_json tp = ordered_json::array();
    for (const throughput_row& t : r.throughput) {
        ordered_json o;
        o["frame_size"] = t.frame_size;
        o["rate_bps"] = t.rate_bps;
        o["fps"] = t.fps;
        o["pct"] = t.pct;
        o["return_leg_limits"] = t.return_leg_limits;
        o["trials"] = ordered_json::array();
        for (const rfc2544_trial& x : t.trials) o["trials"].push_back(trial_json(x));
        tp.push_back(o);
    }
    j["throughput"] = tp;
    ordered_json lat = ordered_json::array();
    for (const latency_row& l : r.latency) {
        ordered_json o;
        o["frame_size"] = l.frame_size;
        o["rate_bps"] = l.rate_bps;
        o["trials"] = l.trials;
        if (l.delay.count > 0) {
            o["avg_ms"] = ms(l.delay.avg_ns);
            o["min_ms"] = ms(static_cast<double>(l.delay.min_ns));
            o["max_ms"] = ms(static_cast<double>(l.delay.max_ns));
            o["p99_ms"] = ms(static_cast<double>(l.delay.p99_ns));
        }
        lat.push_back(o);
    }
    j["latency"] = lat;
    ordered_json fl = ordered_json::array();
    for (const frame_loss_row& f : r.frame_loss) {
        ordered_json o;
        o["frame_size"] = f.frame_size;
        o["steps"] = ordered_json::array();
        for (const rfc2544_trial& x : f.steps) o["steps"].push_back(trial_json(x));
        fl.push_back(o);
    }
    j["frame_loss"] = fl;
    ordered_json bb = ordered_json::array();
    for (const back_to_back_row& b : r.back_to_back) {
        ordered_json o;
        o["frame_size"] = b.frame_size;
        o["frames"] = b.frames;
        o["seconds"] = b.seconds;
        bb.push_back(o);
    }
    j["back_to_back"] = bb;
}

ordered_json step_json(const step_result& s) {
    ordered_json o;
    o["name"] = s.plan.name;
    o["offered_bps"] = s.measure.offered_bps;
    o["received_bps"] = s.measure.received_bps;
    o["sent"] = s.measure.sent;
    o["received"] = s.measure.received;
    o["flr"] = s.flr;
    if (s.measure.delay.count > 0) {
        o["ftd_avg_ms"] = ms(s.measure.delay.avg_ns);
        o["ftd_min_ms"] = ms(static_cast<double>(s.measure.delay.min_ns));
        o["ftd_max_ms"] = ms(static_cast<double>(s.measure.delay.max_ns));
        o["fdv_ms"] = ms(static_cast<double>(s.measure.delay.fdv_ns));
    }
    if (s.avail >= 0) o["avail"] = s.avail;
    o["pass"] = s.pass;
    return o;
}

}  // namespace

std::string json_of(const run_record& run) {
    ordered_json j;
    j["method"] = run.method == run_method::rfc2544 ? "rfc2544" : "y1564";
    j["host"] = run.host;
    j["port"] = run.port;
    j["pass"] = run.pass;
    j["interrupted"] = run.interrupted;
    if (run.method == run_method::rfc2544) {
        rfc2544_json(run.rfc2544, j);
    } else {
        ordered_json services = ordered_json::array();
        for (const service_result& s : run.services) {
            ordered_json o;
            o["name"] = s.name;
            o["pass"] = s.pass;
            o["steps"] = ordered_json::array();
            for (const step_result& st : s.steps) o["steps"].push_back(step_json(st));
            services.push_back(o);
        }
        j["services"] = services;
    }
    return j.dump(2) + "\n";
}

}  // namespace zel::sat
