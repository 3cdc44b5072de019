// Command line of zel-ping: the options, their ranges and the messages for values outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testframe/layout.h"

namespace zel::ping {

struct ping_options {
    std::string host;
    std::uint64_t count = 0;                        // 0: until interrupted
    std::int64_t interval_ns = 1000000000;          // -i
    std::uint16_t port = zel::tf::kDefaultUdpPort;  // -p: the suite's reflector port
    std::int64_t wait_ns = 1000000000;              // -W: how long to wait for the last replies
    std::size_t size = 41;                          // -s: payload bytes of each probe
    bool quiet = false;                             // -q: the summary only
    bool json = false;                              // -j, --json: one JSON object instead of the text
    bool stamp = false;                             // --stamp: a STAMP session with its TLVs
    bool port_given = false;                        // -p was given (else --stamp takes STAMP's port)
    bool size_given = false;                        // -s was given (else --stamp takes its probe size)
    int dscp = -1;                                  // --dscp: the probes' class (-1: the system's default)
    int family = 0;                                 // -4, -6; 0: an IPv6 address is IPv6, anything else IPv4
};

// Exit statuses, as ping's.
constexpr int kExitReplies = 0;  // at least one reply came
constexpr int kExitNoReply = 1;  // none did
constexpr int kExitError = 2;    // bad command line, unknown host, no socket

// Results of parse_options.
constexpr int kOptRun = 0;
constexpr int kOptHelp = 1;
constexpr int kOptVersion = 2;
constexpr int kOptBad = 3;  // error holds the message, without the program name

int parse_options(int argc, char** argv, ping_options& out, std::string& error);

// A count of seconds with an optional fraction ("1", "0.2", ".5", "2."), no sign or exponent, in
// nanoseconds within [min_ns, max_ns] (digits beyond the nanosecond are dropped). False when not.
bool parse_seconds(const char* text, std::int64_t min_ns, std::int64_t max_ns, std::int64_t& out_ns);

// Decimal digits only, within [min, max]. False when not.
bool parse_whole(const char* text, std::uint64_t min, std::uint64_t max, std::uint64_t& out);

extern const char* const kHelpText;
extern const char* const kVersionText;

}  // namespace zel::ping
