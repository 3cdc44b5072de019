// Command line of zel-top: strict values, the paths' defaults and their %i.
#include "top/top_options.h"

#include <getopt.h>

#include "flowutil/paths.h"
#include "flowutil/rx/rx_family.h"
#include "flowutil/tx/tx_family.h"

namespace zel::top {
namespace {

constexpr int64_t kMinIntervalMs = 100;
constexpr int64_t kMaxIntervalMs = 86400 * 1000;
constexpr uint64_t kMaxCount = 1000000000;

bool parse_count(const char* text, uint64_t& out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > kMaxCount) return false;
    }
    if (v == 0) return false;
    out = v;
    return true;
}

// Puts the interface in for %i; false with error when the path needs one that was not given.
bool substitute(std::string& path, const std::string& iface, const char* option, std::string& error) {
    char buf[flowutil::kPathMax];
    const int rc = flowutil::subst_iface_path(path.c_str(), iface.c_str(), buf, sizeof buf);
    if (rc == 255) {
        error = std::string(option) + " " + path + " holds %i: give the interface with -i IFACE";
        return false;
    }
    if (rc != 0) {
        error = std::string(option) + " " + path + ": the path is too long";
        return false;
    }
    path = buf;
    return true;
}

}  // namespace

const char* const kTopHelp =
    "Usage: zel-top [-D RXDB] [-T TXDB] [-C CONFDIR] [-i IFACE] [-n COUNT] [-d SECONDS]\n"
    "Shows the flows of an analyzer statistics database, one line per flow, and draws them again every\n"
    "SECONDS as zel-collect fills the database: frames/s and bit/s, lost frames and loss in the latest\n"
    "interval, frames, lost frames, loss, duplicates and reordered frames since the flow's start, and the\n"
    "delays of the series the flow measures (average, p99 where stored, jitter, in microseconds); with a\n"
    "generator status database, the frames the generator sent and dropped for the same flow ID.\n"
    "  -D RXDB     analyzer database (default /var/log/zel/zelrxd-IFACE.db)\n"
    "  -T TXDB     generator database (default /var/log/zel/zelgend-IFACE.db where it exists)\n"
    "  -C CONFDIR  analyzer flow directory for the names (default /etc/zel/rx/IFACE)\n"
    "  -i IFACE    the interface, also the value of %i in the paths\n"
    "  -n COUNT    draw COUNT times, then exit (default: until q or Ctrl-C)\n"
    "  -d SECONDS  time between views, from 0.1 (default 1)\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "On a terminal the view is redrawn in place (on the alternate screen unless -n is given) and q\n"
    "or Ctrl-C ends it; otherwise each view is printed as plain lines, an empty line between views.\n"
    "Exit status: 0 done, 1 a database could not be read, 2 a bad command line.\n";

bool parse_interval_ms(const char* text, int64_t min_ms, int64_t max_ms, int64_t& out_ms) {
    if (!text) return false;
    const char* p = text;
    int64_t whole = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        whole = whole * 10 + (*p - '0');
        if (whole > max_ms / 1000) return false;
    }
    int64_t frac = 0;
    if (*p == '.') {
        int64_t scale = 100;
        for (++p; *p >= '0' && *p <= '9'; ++p, ++digits) {
            frac += (*p - '0') * scale;
            scale /= 10;
        }
    }
    if (*p != '\0' || digits == 0) return false;
    const int64_t ms = whole * 1000 + frac;
    if (ms < min_ms || ms > max_ms) return false;
    out_ms = ms;
    return true;
}

int parse_top_options(int argc, char** argv, top_options& o, std::string& error) {
    static constexpr option kLongs[] = {{"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {nullptr, 0, nullptr, 0}};
    optind = 0;  // a full reset, so that the parser can run more than once in one process
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, ":D:T:C:i:n:d:hV", kLongs, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'h':
                return kOptHelp;
            case 'V':
                return kOptVersion;
            case 'D':
            case 'T':
            case 'C':
                if (!*optarg) {
                    error = std::string("-") + static_cast<char>(c) + " needs a path";
                    return kOptBad;
                }
                (c == 'D' ? o.rx_db : c == 'T' ? o.tx_db : o.confdir) = optarg;
                (c == 'D' ? o.rx_given : c == 'T' ? o.tx_given : o.confdir_given) = true;
                break;
            case 'i':
                if (!*optarg) {
                    error = "-i needs an interface name";
                    return kOptBad;
                }
                o.iface = optarg;
                break;
            case 'n':
                if (!parse_count(optarg, o.count)) {
                    error = std::string("bad value '") + optarg + "' for -n: COUNT is a whole number from 1";
                    return kOptBad;
                }
                break;
            case 'd':
                if (!parse_interval_ms(optarg, kMinIntervalMs, kMaxIntervalMs, o.interval_ms)) {
                    error = std::string("bad value '") + optarg +
                            "' for -d: SECONDS is a number of seconds from 0.1 to 86400, fractions allowed";
                    return kOptBad;
                }
                break;
            case ':':
                error = std::string("option -") + static_cast<char>(optopt) + " needs a value";
                return kOptBad;
            default:
                if (optopt != 0)
                    error = std::string("unknown option -") + static_cast<char>(optopt);
                else
                    error = std::string("unknown option ") + argv[optind - 1];
                return kOptBad;
        }
    }
    if (optind < argc) {
        error = std::string("unexpected operand '") + argv[optind] + "'";
        return kOptBad;
    }
    return kOptRun;
}

int resolve_top_paths(top_options& o, std::string& error) {
    const bool have_iface = !o.iface.empty();
    if (!o.rx_given) {
        if (!have_iface) {
            error = "give the interface with -i IFACE, or the analyzer database with -D RXDB";
            return kOptBad;
        }
        o.rx_db = flowutil::rx_family::kDefaultDb;
    }
    if (!substitute(o.rx_db, o.iface, "-D", error)) return kOptBad;
    if (!o.tx_given && have_iface) {
        o.tx_db = flowutil::tx_family::kDefaultDb;
        o.tx_optional = true;
    }
    if (!o.tx_db.empty() && !substitute(o.tx_db, o.iface, "-T", error)) return kOptBad;
    if (!o.confdir_given && have_iface) o.confdir = flowutil::rx_family::kDefaultConfdir;
    if (!o.confdir.empty() && !substitute(o.confdir, o.iface, "-C", error)) return kOptBad;
    return kOptRun;
}

}  // namespace zel::top
