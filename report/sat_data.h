// What zel-report draws of a zel-sat results database: the runs that started within the range, each with
// its Y.1564 steps or its RFC 2544 results. Plain records; a NULL kept as absent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_data.h"

namespace zel::report {

struct sat_step {
    std::string service, name, kind;
    double offered_bps = 0, received_bps = 0, flr = 0;
    opt_real ftd_avg_ms, ftd_max_ms, fdv_ms, avail;
    bool pass = false;
};

struct sat_result {
    std::string test;  // throughput, latency, back_to_back
    int64_t frame_size = 0;
    opt_real rate_bps, fps, frames, avg_ms, min_ms, max_ms, p99_ms;
};

struct sat_run {
    int64_t id = 0;
    std::string method, host;
    int64_t port = 0, started = 0, ended = 0;
    bool pass = false, interrupted = false;
    opt_real line_rate_bps;
    std::vector<sat_step> steps;      // y1564
    std::vector<sat_result> results;  // rfc2544
};

// Reads the runs that started from from to to (both included), oldest first. Returns 0, or an SQLite result
// code with a message in err.
int read_sat_database(const char* path, int64_t from, int64_t to, std::vector<sat_run>& out,
                      std::string& err);

// The page's section of the runs: a table per run with the verdicts coloured, and per Y.1564 service charts
// of FLR, FTD and FDV over its rate steps.
std::string render_sat_section(const std::string& path, const std::vector<sat_run>& runs);

}  // namespace zel::report
