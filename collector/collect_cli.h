// Command line of zel-collect: which stream it reads and which database it writes, and its help text.
#pragma once

#include <string>

#include "collector/report_line.h"

namespace zel::collect {

struct collect_options {
    stream_kind kind = stream_kind::analyzer;
    const char* db_path = nullptr;
    const char* metrics = nullptr;  // ADDR:PORT of the metrics endpoint, or none
    const char* iface = nullptr;    // the iface label; by default from the database file name
    const char* confdir = nullptr;  // where the flow names come from; by default the daemon's directory
    bool help = false;
    bool version = false;
};

// Exit statuses of zel-collect. A command line it does not accept gives 2, as in the package's other
// command-line tools.
constexpr int kExitOk = 0;
constexpr int kExitDatabase = 1;  // database could not be opened or set up
constexpr int kExitUsage = 2;     // command line not accepted
constexpr int kExitUnstored = 3;  // end of input with lines that could not be stored
constexpr int kExitMetrics = 4;   // the metrics address could not be served

// The interface a database file name stands for, from the file name without its extension: after the
// daemon's own "zelrxd-" or "zelgend-" the rest ("zelrxd-br-lan.db" gives "br-lan"), otherwise the text
// after the last '-' ("stats-gbe0.db" gives "gbe0"), or the whole name without one.
std::string iface_of_db_path(stream_kind kind, const char* path);

// The flow configuration directory of the daemon whose stream is read, for that interface.
std::string default_confdir(stream_kind kind, const std::string& iface);

// Reads argv; returns 0, or kExitUsage after printing what was wrong on standard error.
int parse_collect_options(int argc, char** argv, collect_options& out);

void print_collect_help();
void print_collect_version();

}  // namespace zel::collect
