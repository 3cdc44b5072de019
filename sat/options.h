// zel-sat's command line: the method (rfc2544 or y1564), its options and the reflector's host. Every value
// is checked before anything is sent; a refused one is named with the form it must have.
#pragma once

#include <cstdint>
#include <string>

#include "sat/records.h"
#include "sat/rfc2544.h"

namespace zel::sat {

constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitError = 2;

struct sat_options {
    run_method method = run_method::rfc2544;
    std::string host;
    std::uint16_t port = 20000;
    std::string config;    // y1564: -c FILE
    std::string database;  // -D FILE
    bool json = false;
    std::uint64_t line_bps = 0;  // --line-rate (0: from the link speed)
    std::int64_t trial_ns = 60'000'000'000LL;
    std::int64_t wait_ns = 2'000'000'000LL;
    rfc2544_settings rfc;  // sizes, resolution, tests, latency trials
};

constexpr int kOptRun = 0;
constexpr int kOptHelp = 1;
constexpr int kOptVersion = 2;
constexpr int kOptBad = 3;

// A kOpt* result; with kOptBad the reason is in error.
int parse_options(int argc, char** argv, sat_options& o, std::string& error);

extern const char kHelpText[];

}  // namespace zel::sat
