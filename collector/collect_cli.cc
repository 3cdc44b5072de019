// Command line of zel-collect.
#include "collector/collect_cli.h"

#include <getopt.h>

#include <cstdio>

#include "common/version_line.h"

namespace zel::collect {
namespace {

constexpr const char* kHelpText =
    "NAME\n"
    "    zel-collect - store a test daemon's report stream in a statistics database\n"
    "\n"
    "SYNOPSIS\n"
    "    zel-collect --rx DATABASE [--metrics ADDR:PORT [--iface NAME] [--confdir DIR]]\n"
    "    zel-collect --tx DATABASE [--metrics ADDR:PORT [--iface NAME] [--confdir DIR]]\n"
    "    zel-collect -h | --help | -V | --version\n"
    "\n"
    "DESCRIPTION\n"
    "    zel-collect reads the report stream of one daemon on standard input and writes it into the SQLite\n"
    "    database that zel-rx --show-stats, zel-rx --show-status and zel-tx --show-status read. It creates "
    "the\n"
    "    database and its tables when they are missing and puts the database in write-ahead-log mode, so "
    "that\n"
    "    the utilities can read while it writes. Each report block is stored in one transaction when its\n"
    "    closing line arrives; at the end of input a block that was not closed is stored as it stands.\n"
    "\n"
    "    While another connection holds the database, zel-collect goes on reading, so that the daemon is "
    "never\n"
    "    held up, and keeps the blocks in order until the database is free; at the end of input it waits "
    "for\n"
    "    it. It says so once per wait on standard error. The blocks kept waiting take at most 6 MiB (about\n"
    "    11000 flow lines); when a new block does not fit, the oldest are given up, each with a line on\n"
    "    standard error that counts the blocks still kept (\"queue full\"), and the exit status is 3.\n"
    "    A block that cannot be stored for another reason (a full disk, for one) is kept the same way and\n"
    "    tried again with the next block. A line that is not part of the stream's format is reported on\n"
    "    standard error with its line number and skipped; the lines around it are stored. So is a last\n"
    "    line without its line end: the daemon ended while writing it, and a number cut short would read\n"
    "    as another number. When a restarted daemon writes into the same pipe, its first block's opening\n"
    "    line may follow such a cut line on the same line: the cut part is skipped and the block opens.\n"
    "\n"
    "OPTIONS\n"
    "    --rx DATABASE\n"
    "        Read the analyzer's stream (zelrxd: STATUS and RESULTS blocks). STATUS lines replace the row "
    "of\n"
    "        their flow index in the table status; RESULTS lines are added to the table results, numbered\n"
    "        per flow from 0 in bucket_id, the numbering going on from the rows already stored.\n"
    "\n"
    "    --tx DATABASE\n"
    "        Read the generator's stream (zelgend: STATUS blocks). Each line replaces the row of its flow\n"
    "        index in the table status; period holds PER and time the time the block was read.\n"
    "\n"
    "    --metrics ADDR:PORT, --metrics :PORT\n"
    "        While collecting, serve GET /metrics over HTTP on this address (IPv4, or IPv6 in brackets),\n"
    "        or without one on every address of the host, IPv4 and IPv6, in Prometheus' text format: for\n"
    "        the analyzer zel_rx_frames_total, zel_rx_bytes_total,\n"
    "        zel_rx_lost_total, zel_rx_duplicates_total and zel_rx_reordered_total summed over the RESULTS\n"
    "        lines since the start, and zel_rx_delay_seconds{series,stat} and zel_rx_jitter_seconds{series}\n"
    "        of each flow's last RESULTS interval (series zel for L2 flows; owne, owfe and tw for UDP "
    "flows;\n"
    "        only the values the line had); for the generator zel_tx_frames_total, zel_tx_bytes_total and\n"
    "        zel_tx_dropped_total of its last STATUS line; for both zel_collect_lines_total,\n"
    "        zel_collect_malformed_lines_total and zel_collect_queued_blocks. Flow series carry the labels\n"
    "        iface, idx, flow_id and name. The server runs in the collecting loop and never waits for a\n"
    "        client.\n"
    "\n"
    "    --iface NAME\n"
    "        The iface label. By default, from the database file name without its extension, the text\n"
    "        after zelrxd- (--rx) or zelgend- (--tx), otherwise after its last '-' (zelrxd-gbe0.db: gbe0,\n"
    "        zelrxd-br-lan.db: br-lan, stats-gbe1.db: gbe1).\n"
    "\n"
    "    --confdir DIR\n"
    "        Where the name label comes from: the daemon's flow configuration directory, read again when it\n"
    "        changes. By default /etc/zel/rx/IFACE (--rx) or /etc/zel/tx/IFACE (--tx).\n"
    "\n"
    "    -h, --help\n"
    "        Print this help and exit.\n"
    "\n"
    "    -V, --version\n"
    "        Print the version and exit.\n"
    "\n"
    "STORED VALUES\n"
    "    layer is 2 for T L2 and 4 for T UDP. A delay item NULL is stored as NULL. time is UTC text of the\n"
    "    form YYYY-MM-DD HH:MM:SS: for the analyzer the line's TS, for the generator the reading time.\n"
    "\n"
    "EXIT STATUS\n"
    "    0  end of input, everything stored (also after -h and -V)\n"
    "    1  the database could not be opened or set up\n"
    "    2  command line not accepted\n"
    "    3  end of input, some lines could not be stored\n"
    "    4  the metrics address could not be served\n"
    "\n"
    "EXAMPLES\n"
    "    zelrxd gbe0 | zel-collect --rx /var/log/zel/zelrxd-gbe0.db\n"
    "    zelgend gbe0 | zel-collect --tx /var/log/zel/zelgend-gbe0.db\n"
    "    zelrxd gbe0 | zel-collect --rx /var/log/zel/zelrxd-gbe0.db --metrics 127.0.0.1:9108\n"
    "    zelgend gbe0 | zel-collect --tx /var/log/zel/zelgend-gbe0.db --metrics :9109\n";

constexpr option kLongOptions[] = {
    {"rx", required_argument, nullptr, 'r'},      {"tx", required_argument, nullptr, 't'},
    {"metrics", required_argument, nullptr, 'm'}, {"iface", required_argument, nullptr, 'i'},
    {"confdir", required_argument, nullptr, 'c'}, {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0},
};

}  // namespace

void print_collect_help() { std::fputs(kHelpText, stdout); }

void print_collect_version() {
    zel::print_version_line(stdout, "zel-collect", "ZEL report stream collector", zel::kPackageVersion);
}

std::string iface_of_db_path(stream_kind kind, const char* path) {
    std::string name = path ? path : "";
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    // Interface names may hold '-' themselves (br-lan): the daemon's own prefix is taken off whole.
    const std::string own = kind == stream_kind::analyzer ? "zelrxd-" : "zelgend-";
    if (name.size() > own.size() && name.compare(0, own.size(), own) == 0) return name.substr(own.size());
    const size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash + 1 < name.size()) name = name.substr(dash + 1);
    return name;
}

std::string default_confdir(stream_kind kind, const std::string& iface) {
    return std::string(kind == stream_kind::analyzer ? "/etc/zel/rx/" : "/etc/zel/tx/") + iface;
}

int parse_collect_options(int argc, char** argv, collect_options& out) {
    int given = 0;
    optind = 1;
    opterr = 1;
    for (;;) {
        int ch = getopt_long(argc, argv, "hV", kLongOptions, nullptr);
        if (ch == -1) break;
        switch (ch) {
            case 'h':
                out.help = true;
                break;
            case 'V':
                out.version = true;
                break;
            case 'm':
                out.metrics = optarg;
                break;
            case 'i':
                out.iface = optarg;
                break;
            case 'c':
                out.confdir = optarg;
                break;
            case 'r':
            case 't':
                out.kind = ch == 'r' ? stream_kind::analyzer : stream_kind::generator;
                out.db_path = optarg;
                ++given;
                break;
            default:
                std::fputs("Try 'zel-collect -h' for help.\n", stderr);
                return kExitUsage;
        }
    }
    if (out.help || out.version) return 0;
    if (optind < argc) {
        std::fprintf(stderr, "zel-collect: unexpected operand: %s\nTry 'zel-collect -h' for help.\n",
                     argv[optind]);
        return kExitUsage;
    }
    if (out.iface && out.iface[0] == '\0') {
        std::fputs("zel-collect: --iface needs a name\nTry 'zel-collect -h' for help.\n", stderr);
        return kExitUsage;
    }
    if (given != 1 || out.db_path[0] == '\0') {
        std::fputs(
            "zel-collect: give exactly one of --rx DATABASE and --tx DATABASE\n"
            "Try 'zel-collect -h' for help.\n",
            stderr);
        return kExitUsage;
    }
    return 0;
}

}  // namespace zel::collect
