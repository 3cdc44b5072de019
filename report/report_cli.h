// Command line of zel-report: the range (--from, --to, local or ISO 8601 times or @seconds), the output file
// and the databases; and writing the page to its file so that a failure never leaves half a page behind.
#pragma once

#include <cstdint>
#include <string>

namespace zel::report {

struct report_options {
    bool help = false;
    bool version = false;
    bool have_from = false, have_to = false;
    int64_t from = 0, to = 0;
    std::string output;  // empty: standard output
    std::string rx_db;
    std::string tx_db;
    std::string tx_conf;  // --tx-conf: a generator flow directory that names the flows' IP versions
    std::string sat_db;   // --sat: a zel-sat results database, drawn as a section of its own
};

// Exit statuses. A command line it does not accept gives 2, as in the package's other command-line tools.
constexpr int kExitDatabase = 1;
constexpr int kExitUsage = 2;
constexpr int kExitOutput = 3;

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS" (or with T between) in local time, or "@SECONDS".
// A time of day may carry a fraction of a second (".5") and, as in ISO 8601, a zone: "Z" for UTC or an
// offset "+HH:MM", "+HHMM", "+HH" (or with '-'), which then stands instead of local time. A fraction is
// dropped, or with round_up rounds up to the next second. Returns 0 with out set, -1 when text is none of
// these or names no time.
int parse_time(const char* text, int64_t& out, bool round_up = false);

// Returns 0 to go on, else the exit status after a message on standard error.
int parse_report_options(int argc, char** argv, report_options* out);

// Fills the range the options leave open: to defaults to now, from to 24 h before to; a to after
// kLastRecordTime becomes that time. Returns 0, or the usage status after a message when from lies after
// kLastRecordTime or after to.
int settle_range(report_options& o, int64_t now);

void print_report_help();

// Writes text to path by way of a temporary file beside it, renamed into place when complete; a path that
// names a link, a pipe or a device is written through instead, and stays what it is. Returns 0 or an errno
// value.
int write_file_atomically(const std::string& path, const std::string& text);

int report_main(int argc, char** argv);

}  // namespace zel::report
