// The server process: its options, the UDP socket that reports the receiving interface, and the request loop.
#pragma once

namespace zel::ixu {

inline constexpr int default_port = 32792;

struct server_settings {
    int port = default_port;
    bool verbose = false;
};

// parse_options's result when the program ends at once with status 0 (--help, --version).
inline constexpr int exit_now_ok = -1;

// 0 when the server should run; exit_now_ok after --help or --version; otherwise the exit status (-h and a
// bad port give 1).
int parse_options(int argc, char** argv, server_settings& settings);
// Serves requests until a fatal error; returns the exit status.
int run_server(const server_settings& settings);

}  // namespace zel::ixu
