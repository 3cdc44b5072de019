// The option table of both methods; the values go through the value forms of units.h.
#include "sat/options.h"

#include <getopt.h>

#include <cstring>
#include <string_view>

#include "sat/trial.h"
#include "sat/units.h"

namespace zel::sat {

namespace {

constexpr int kOptFrameSizes = 0x100;
constexpr int kOptResolution = 0x101;
constexpr int kOptTrial = 0x102;
constexpr int kOptLineRate = 0x103;
constexpr int kOptTests = 0x104;
constexpr int kOptLatencyTrials = 0x105;
constexpr int kOptWait = 0x106;

constexpr option kLongOptions[] = {
    {"port", required_argument, nullptr, 'p'},
    {"config", required_argument, nullptr, 'c'},
    {"database", required_argument, nullptr, 'D'},
    {"json", no_argument, nullptr, 'j'},
    {"frame-sizes", required_argument, nullptr, kOptFrameSizes},
    {"resolution", required_argument, nullptr, kOptResolution},
    {"trial", required_argument, nullptr, kOptTrial},
    {"line-rate", required_argument, nullptr, kOptLineRate},
    {"tests", required_argument, nullptr, kOptTests},
    {"latency-trials", required_argument, nullptr, kOptLatencyTrials},
    {"wait", required_argument, nullptr, kOptWait},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool parse_tests(std::string_view text, rfc2544_settings& s) {
    s.throughput = s.latency = s.frame_loss = s.back_to_back = false;
    if (text.empty()) return false;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view word = text.substr(0, comma);
        if (word == "throughput")
            s.throughput = true;
        else if (word == "latency")
            s.latency = true;
        else if (word == "frame_loss")
            s.frame_loss = true;
        else if (word == "back_to_back")
            s.back_to_back = true;
        else
            return false;
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

bool bad(std::string& error, const char* what, const char* arg) {
    error = std::string(what) + ": '" + arg + "'";
    return false;
}

bool take(int c, const char* arg, sat_options& o, std::string& error) {
    std::uint64_t list[16] = {};
    std::size_t n = 0;
    switch (c) {
        case 'p':
            if (!parse_number_list(arg, 1, 65535, list, 1, n)) return bad(error, "PORT is 1 to 65535", arg);
            o.port = static_cast<std::uint16_t>(list[0]);
            return true;
        case 'c':
            o.config = arg;
            return true;
        case 'D':
            o.database = arg;
            return true;
        case 'j':
            o.json = true;
            return true;
        case kOptFrameSizes:
            if (!parse_number_list(arg, kMinFrameSize, kMaxFrameSize, list, 16, n))
                return bad(error,
                           "--frame-sizes takes up to 16 frame sizes from 64 to 9600, such as 64,128,1518",
                           arg);
            o.rfc.sizes.assign(list, list + n);
            return true;
        case kOptResolution: {
            double f = 0;
            if (!parse_percent(arg, f) || f <= 0)
                return bad(error, "--resolution is a percentage of the line rate above 0, such as 1%", arg);
            o.rfc.resolution_pct = f * 100;
            return true;
        }
        case kOptTrial:
            if (!parse_duration(arg, o.trial_ns) || o.trial_ns < 1'000'000'000LL)
                return bad(error, "--trial is a duration of at least 1s (s, min or h), such as 60s", arg);
            return true;
        case kOptWait:
            if (!parse_duration(arg, o.wait_ns) || o.wait_ns > 60'000'000'000LL)
                return bad(error, "--wait is a duration up to 60s (ms, s), such as 2s", arg);
            return true;
        case kOptLineRate:
            if (!parse_bit_rate(arg, o.line_bps))
                return bad(error, "--line-rate is a rate in bit/s, such as 100Mbit or 1Gbit", arg);
            return true;
        case kOptTests:
            if (!parse_tests(arg, o.rfc))
                return bad(error, "--tests is a list of throughput, latency, frame_loss and back_to_back",
                           arg);
            return true;
        case kOptLatencyTrials:
            if (!parse_number_list(arg, 1, 1000, list, 1, n))
                return bad(error, "--latency-trials is a whole number from 1 to 1000", arg);
            o.rfc.latency_trials = static_cast<std::uint32_t>(list[0]);
            return true;
        default:
            return false;
    }
}

}  // namespace

int parse_options(int argc, char** argv, sat_options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return kOptHelp;
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) return kOptVersion;
    }
    if (argc < 2) {
        error = "a method is needed: rfc2544 or y1564";
        return kOptBad;
    }
    const std::string_view method = argv[1];
    if (method == "rfc2544") {
        o.method = run_method::rfc2544;
    } else if (method == "y1564") {
        o.method = run_method::y1564;
    } else {
        error = "unknown method '" + std::string(method) + "' (rfc2544 or y1564)";
        return kOptBad;
    }
    optind = 2;
    opterr = 0;
    int c = 0;
    while ((c = getopt_long(argc, argv, "+p:c:D:jhV", kLongOptions, nullptr)) != -1) {
        if (c == '?' || c == ':') {
            error = optopt && optopt < 0x100
                        ? std::string("bad option or missing value: -") + static_cast<char>(optopt)
                        : std::string("bad option or missing value: ") + argv[optind - 1];
            return kOptBad;
        }
        if (!take(c, optarg, o, error)) return kOptBad;
    }
    if (optind != argc - 1) {
        error = optind >= argc ? "the reflector's HOST is missing" : "only one HOST is taken";
        return kOptBad;
    }
    o.host = argv[optind];
    if (o.method == run_method::y1564 && o.config.empty()) {
        error = "y1564 needs its configuration file: -c FILE";
        return kOptBad;
    }
    if (o.method == run_method::rfc2544 && !o.config.empty()) {
        error = "-c is for y1564";
        return kOptBad;
    }
    return kOptRun;
}

const char kHelpText[] =
    "Usage: zel-sat rfc2544 [options] HOST\n"
    "       zel-sat y1564 -c FILE [options] HOST\n"
    "Runs RFC 2544 benchmarks or a Y.1564 service activation test against a TWAMP Light reflector at HOST.\n"
    "\n"
    "Both methods:\n"
    "  -p, --port PORT        the reflector's UDP port (default 20000)\n"
    "  -j, --json             print one JSON object at the end\n"
    "  -D, --database FILE    store the results in this SQLite database\n"
    "      --wait DURATION    wait for the last replies of a trial (default 2s)\n"
    "RFC 2544:\n"
    "      --tests LIST       throughput,latency,frame_loss,back_to_back (default all)\n"
    "      --frame-sizes LIST frame sizes with FCS (default 64,128,256,512,1024,1280,1518)\n"
    "      --trial DURATION   each trial, at least 1s (default 60s)\n"
    "      --resolution PCT   the throughput search's resolution (default 1%)\n"
    "      --line-rate RATE   the line's bit rate (default: the link speed)\n"
    "      --latency-trials N latency trials per frame size (default 20)\n"
    "Y.1564:\n"
    "  -c, --config FILE      the services and the test settings\n"
    "\n"
    "  -h, --help             this help;  -V, --version  the version\n"
    "Exit status: 0 all passed, 1 a step failed, 2 an error or an interruption.\n";

}  // namespace zel::sat
