/* Command line of zel-collect: which stream it reads and which database it writes, and its help text. */
#ifndef ZEL_COLLECTOR_COLLECT_CLI_H
#define ZEL_COLLECTOR_COLLECT_CLI_H

#include "collector/report_line.h"

namespace zel::collect {

struct collect_options {
    stream_kind kind = stream_kind::analyzer;
    const char *db_path = nullptr;
    bool help = false;
};

// Exit statuses of zel-collect.
constexpr int exit_ok = 0;
constexpr int exit_usage = 1;     // command line not accepted
constexpr int exit_database = 2;  // database could not be opened or set up
constexpr int exit_unstored = 3;  // end of input with lines that could not be stored

// Reads argv; returns 0, or exit_usage after printing what was wrong on standard error.
int parse_collect_options(int argc, char **argv, collect_options *out);

void print_collect_help();

}  // namespace zel::collect

#endif
