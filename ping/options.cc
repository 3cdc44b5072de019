// zel-ping's option table and strict value converters: every value is checked against its range before
// anything is sent, and a refused one is named with the range it must fall in.
#include "ping/options.h"

#include <getopt.h>

#include <array>

#include "ping/probe.h"
#include "ping/session.h"
#include "ping/stamp_probe.h"
#include "testframe/traffic_class.h"

namespace zel::ping {
namespace {

constexpr std::int64_t kMinIntervalNs = 1000000;          // 0.001 s
constexpr std::int64_t kMaxSecondsNs = 86400000000000LL;  // one day, for -i and -W

// Options with a value: the letter, the value's name and the rule it must follow.
struct value_rule {
    int letter;
    const char* rule;
};
constexpr std::array<value_rule, 5> kRules = {{
    {'c', "COUNT is a whole number from 1 to 4000000"},
    {'i', "SECONDS is a number of seconds from 0.001 to 86400, fractions allowed"},
    {'p', "PORT is a whole number from 1 to 65535"},
    {'s', "BYTES is a whole number from 14 to 65507"},
    {'W', "SECONDS is a number of seconds from 0 to 86400, fractions allowed"},
}};
static_assert(kMaxProbes == 4000000 && kMinProbeSize == 14 && kMaxProbeSize == 65507);

const char* rule_of(int letter) {
    for (const value_rule& r : kRules)
        if (r.letter == letter) return r.rule;
    return "";
}

// Letters of the options that have only a long name.
constexpr int kOptStamp = 0x100;
constexpr int kOptDscp = 0x101;

constexpr option kLongOptions[] = {
    {"json", no_argument, nullptr, 'j'},
    {"stamp", no_argument, nullptr, kOptStamp},
    {"dscp", required_argument, nullptr, kOptDscp},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Applies one option with a value; false when the value is refused.
bool take_value(int letter, const char* arg, ping_options& o) {
    std::uint64_t v = 0;
    switch (letter) {
        case 'c':
            if (!parse_whole(arg, 1, kMaxProbes, v)) return false;
            o.count = v;
            return true;
        case 'i':
            return parse_seconds(arg, kMinIntervalNs, kMaxSecondsNs, o.interval_ns);
        case 'p':
            if (!parse_whole(arg, 1, 65535, v)) return false;
            o.port = static_cast<std::uint16_t>(v);
            o.port_given = true;
            return true;
        case 's':
            if (!parse_whole(arg, kMinProbeSize, kMaxProbeSize, v)) return false;
            o.size = static_cast<std::size_t>(v);
            o.size_given = true;
            return true;
        case 'W':
            return parse_seconds(arg, 0, kMaxSecondsNs, o.wait_ns);
        default:
            return false;
    }
}

}  // namespace

const char* const kHelpText =
    "Usage: zel-ping [options] HOST\n"
    "Sends TWAMP Light test packets (RFC 5357, unauthenticated) over UDP to the reflector at HOST and\n"
    "prints one line per reply, then a summary: the round trip (rtt) and the two-way delay without the\n"
    "reflector's own time (tw), in milliseconds.\n"
    "\n"
    "  -c COUNT    send COUNT probes, then wait for the last replies (default: until interrupted)\n"
    "  -i SECONDS  interval between probes (default 1, at least 0.001)\n"
    "  -p PORT     UDP port of the reflector (default 20000; 862 for standard reflectors)\n"
    "  -s BYTES    payload of each probe, at least 14 (default 41)\n"
    "  -W SECONDS  how long to wait for the last replies after the last probe (default 1)\n"
    "  -q          print the summary only\n"
    "  -j, --json  print one JSON object instead of the text\n"
    "  --stamp     a STAMP session (RFC 8762, unauthenticated; default port 862, probes of 96 bytes, else\n"
    "              96 or at least 100): asks the reflector for its clock, counters, the class it received\n"
    "              and the transmit time of its previous reply, and adds to the summary the reflector's\n"
    "              clock, loss forward and back, the classes and the two-way delay corrected by those times\n"
    "  --dscp VALUE  the probes' DSCP, 0 to 63 or a name (CS0-CS7, AF11-AF43, EF, VA); with --stamp also\n"
    "              the class asked for the replies\n"
    "  -4, -6      resolve HOST to IPv4 or to IPv6 only (default: a name to IPv4 if it has an IPv4 address)\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "HOST is a host name, an IPv4 or an IPv6 address (a link-local one with its scope: fe80::1%gbe0).\n"
    "Exit status: 0 when at least one reply came, 1 when none did, 2 on an error (a command line it does\n"
    "not accept among them).\n";

const char* const kVersionText =
    "zel-ping - TWAMP Light two-way probe, version " ZEL_VERSION " (zel " ZEL_VERSION ")\n";

bool parse_whole(const char* text, std::uint64_t min, std::uint64_t max, std::uint64_t& out) {
    if (text == nullptr || *text == '\0') return false;
    std::uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        const auto d = static_cast<std::uint64_t>(*p - '0');
        if (v > (max - d) / 10) return false;  // above max, and never overflowing on the way
        v = v * 10 + d;
    }
    if (v < min) return false;
    out = v;
    return true;
}

bool parse_seconds(const char* text, std::int64_t min_ns, std::int64_t max_ns, std::int64_t& out_ns) {
    if (text == nullptr) return false;
    const char* p = text;
    std::int64_t whole = 0;
    int int_digits = 0, frac_digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++int_digits) {
        whole = whole * 10 + (*p - '0');
        if (whole > max_ns / 1000000000) return false;
    }
    std::int64_t frac = 0, scale = 100000000;
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, ++frac_digits) {
            frac += (*p - '0') * scale;
            scale /= 10;
        }
    }
    if (*p != '\0' || int_digits + frac_digits == 0) return false;
    const std::int64_t ns = whole * 1000000000 + frac;
    if (ns < min_ns || ns > max_ns) return false;
    out_ns = ns;
    return true;
}

int parse_options(int argc, char** argv, ping_options& out, std::string& error) {
    optind = 0;  // a full reset of getopt, so that the parser can run more than once in one process
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, ":c:i:p:s:W:qj46hV", kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'h':
                return kOptHelp;
            case 'V':
                return kOptVersion;
            case 'q':
                out.quiet = true;
                break;
            case 'j':
                out.json = true;
                break;
            case kOptStamp:
                out.stamp = true;
                break;
            case kOptDscp:
                out.dscp = zel::tf::parse_dscp(optarg);
                if (out.dscp < 0) {
                    error = std::string("bad value '") + optarg +
                            "' for --dscp: VALUE is 0 to 63 or a name (CS0-CS7, AF11-AF43, EF, VA)";
                    return kOptBad;
                }
                break;
            case '4':
            case '6':
                out.family = c - '0';
                break;
            case ':':
                if (optopt == kOptDscp)
                    error = "option --dscp needs a value";
                else
                    error = std::string("option -") + static_cast<char>(optopt) + " needs a value";
                return kOptBad;
            case '?':
                if (optopt != 0)
                    error = std::string("unknown option -") + static_cast<char>(optopt);
                else
                    error = std::string("unknown option ") + argv[optind - 1];
                return kOptBad;
            default:
                if (!take_value(c, optarg, out)) {
                    error = std::string("bad value '") + optarg + "' for -" + static_cast<char>(c) + ": " +
                            rule_of(c);
                    return kOptBad;
                }
        }
    }
    if (optind >= argc) {
        error = "no HOST given";
        return kOptBad;
    }
    if (optind + 1 < argc) {
        error = std::string("one HOST only, not also '") + argv[optind + 1] + "'";
        return kOptBad;
    }
    if (out.stamp) {
        if (!out.port_given) out.port = zel::tf::stamp::kPort;
        if (!out.size_given) out.size = kStampProbeSize;
        if (!stamp_size_ok(out.size)) {
            error = "bad value '" + std::to_string(out.size) +
                    "' for -s: with --stamp BYTES is 96 or from 100 to 65507 (the base packet, its TLVs and "
                    "an Extra Padding TLV)";
            return kOptBad;
        }
    }
    out.host = argv[optind];
    if (out.host.empty()) {
        error = "the HOST is empty";
        return kOptBad;
    }
    return kOptRun;
}

}  // namespace zel::ping
