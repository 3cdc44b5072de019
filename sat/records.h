// The plain records zel-sat's parts hand each other: what one trial measured, the services and test settings
// of a Y.1564 run, the steps and verdicts, and the results of an RFC 2544 run. Rates count Layer 2 bits (the
// frame's bytes with its frame check sequence) unless a record says otherwise; delays are nanoseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::sat {

// Two-way delays of one trial, without the reflector's hold time. fdv_ns is the 99.9th percentile minus the
// minimum (the two-point delay variation). count 0: no delay was measured and the other fields mean nothing.
struct delay_summary {
    std::uint64_t count = 0;
    std::int64_t min_ns = 0;
    double avg_ns = 0;
    std::int64_t max_ns = 0;
    std::int64_t p99_ns = 0;
    std::int64_t p999_ns = 0;
    std::int64_t fdv_ns = 0;
};

// Frames sent and answered within one second of a trial, for availability.
struct second_window {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
};

// What one stream of one trial measured. Frames lost on either leg are sent - received; a reply counts once
// however often it comes. offered_bps is the rate achieved on the wire (sent bits over the time the sending
// took), received_bps the answered frames' bits over the same time, or over the time the replies took to
// arrive when that was longer (a queue that drains after the sending); both count the sent frames' sizes.
struct stream_measure {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t sent_bytes = 0;  // frame bytes with FCS
    std::uint64_t received_bytes = 0;
    double seconds = 0;  // from the first send to the end of the sending
    double offered_bps = 0;
    double received_bps = 0;
    delay_summary delay;
    std::vector<second_window> windows;  // by the second of the send time, from the trial's start
};

// Loss as a fraction of the frames sent (0 when none were sent).
inline double loss_ratio(const stream_measure& m) {
    return m.sent == 0 ? 0.0 : static_cast<double>(m.sent - m.received) / static_cast<double>(m.sent);
}

// ---- Y.1564 ----

// A frame-size mix: sizes with their weights (weights empty: one size, or all of weight 1).
struct size_mix {
    std::vector<std::uint16_t> sizes;  // frame sizes with FCS
    std::vector<std::uint16_t> weights;
};

// One service of the configuration file. Acceptance criteria below 0 are not set and not judged.
struct service_config {
    std::string name;
    std::uint64_t cir_bps = 0;  // committed information rate
    std::uint64_t eir_bps = 0;  // excess information rate (0: no EIR step)
    bool layer1 = false;        // the rates count Layer 1 bits (20 more bytes per frame: preamble and gap)
    size_mix frames;            // frame_size = N gives one size; sizes = ... a mix
    int dscp = 0;
    int svlan_id = -1, svlan_pri = 0;  // id -1: no tag
    int cvlan_id = -1, cvlan_pri = 0;
    double flr = -1;           // frame loss ratio at most (a fraction: 0.1% is 0.001)
    std::int64_t ftd_ns = -1;  // average two-way frame transfer delay at most
    std::int64_t fdv_ns = -1;  // frame delay variation at most
    double avail = -1;         // availability in the performance test at least (a fraction)
};

struct y1564_config {
    std::int64_t step_time_ns = 10'000'000'000LL;
    std::vector<double> steps = {25, 50, 75, 100};  // % of CIR
    std::int64_t performance_time_ns = 900'000'000'000LL;
    double tolerance = 0.02;  // of CIR + EIR, for the policing step
    std::vector<service_config> services;
};

enum class step_kind { cir, eir, policing, performance };

// One step of a service: its name as reported ("CIR 25%", "CIR+EIR", "policing", "performance") and the rate
// offered, in the service's own unit (Layer 1 bits when service_config::layer1).
struct step_plan {
    step_kind kind = step_kind::cir;
    std::string name;
    double rate_bps = 0;
};

// A step as measured and judged. avail below 0: not measured (all but the performance step).
struct step_result {
    step_plan plan;
    stream_measure measure;
    double flr = 0;
    double avail = -1;
    bool pass = false;
};

struct service_result {
    std::string name;
    bool pass = false;
    std::vector<step_result> steps;
};

// ---- RFC 2544 ----

// One trial as the RFC 2544 tests report it: the rate asked (percent of line rate and bit/s) and what the
// trial measured.
struct rfc2544_trial {
    std::uint32_t frame_size = 0;
    double asked_pct = 0;
    double asked_bps = 0;
    stream_measure measure;
};

struct throughput_row {
    std::uint32_t frame_size = 0;
    double rate_bps = 0;  // achieved on the wire in the best lossless trial (0: none was lossless)
    double fps = 0;
    double pct = 0;                  // rate_bps in % of the line rate
    bool return_leg_limits = false;  // the reply is longer than the request, so the return leg limits first
    std::vector<rfc2544_trial> trials;  // the search's trials in order
};

struct latency_row {
    std::uint32_t frame_size = 0;
    double rate_bps = 0;  // the throughput rate it was measured at
    delay_summary delay;  // over all latency trials together
    std::uint32_t trials = 0;
};

struct frame_loss_row {
    std::uint32_t frame_size = 0;
    std::vector<rfc2544_trial> steps;  // from 100 % down
};

struct back_to_back_row {
    std::uint32_t frame_size = 0;
    std::uint64_t frames = 0;  // the longest burst at line rate sent without loss
    double seconds = 0;        // its length in time at line rate
    std::vector<rfc2544_trial> trials;
};

struct rfc2544_result {
    std::uint64_t line_bps = 0;
    std::vector<throughput_row> throughput;
    std::vector<latency_row> latency;
    std::vector<frame_loss_row> frame_loss;
    std::vector<back_to_back_row> back_to_back;
};

// ---- a whole run ----

enum class run_method { rfc2544, y1564 };

struct run_record {
    run_method method = run_method::rfc2544;
    std::string host;
    std::uint16_t port = 20000;
    std::int64_t started = 0;  // seconds since 1970
    std::int64_t ended = 0;
    bool pass = false;
    bool interrupted = false;  // stopped by a signal or an error: the results hold what was measured
    rfc2544_result rfc2544;
    std::vector<service_result> services;  // Y.1564
};

}  // namespace zel::sat
