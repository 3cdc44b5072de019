// Command line of zel-top: the databases (with the utilities' default paths and their %i), the flow
// configuration directory the names come from, the number of views and the time between them.
#pragma once

#include <cstdint>
#include <string>

namespace zel::top {

struct top_options {
    std::string rx_db;           // -D
    std::string tx_db;           // -T; empty: no generator columns
    bool tx_optional = false;    // tx_db is the default path: used only where it exists
    std::string confdir;         // -C; empty: no names
    std::string iface;           // -i, the value of %i
    uint64_t count = 0;          // -n: views to draw; 0 until told to stop
    int64_t interval_ms = 1000;  // -d
    bool rx_given = false, tx_given = false, confdir_given = false;
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitDatabase = 1;  // a database is missing, unreadable or of another kind
constexpr int kExitUsage = 2;

// Results of parse_top_options.
constexpr int kOptRun = 0;
constexpr int kOptHelp = 1;
constexpr int kOptVersion = 2;
constexpr int kOptBad = 3;  // error holds the message, without the program name

int parse_top_options(int argc, char** argv, top_options& out, std::string& error);

// Gives the paths left open their defaults (the utilities' databases and the analyzer's flow directory of
// the interface) and puts the interface in for %i. kOptRun, or kOptBad with error.
int resolve_top_paths(top_options& o, std::string& error);

// Seconds with an optional fraction ("1", "0.5", ".25"), no sign, in milliseconds within [min_ms, max_ms];
// digits below the millisecond are dropped. False when not.
bool parse_interval_ms(const char* text, int64_t min_ms, int64_t max_ms, int64_t& out_ms);

extern const char* const kTopHelp;

}  // namespace zel::top
