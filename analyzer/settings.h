// zelrxd's process-wide settings: the command line, the environment with its bounds and messages, the usage
// text and the verbose settings dump. Fixed before any thread exists, read-only afterwards.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zel::rx {

constexpr std::size_t kPathMax = 4096;  // 4095 characters and the terminating zero

struct settings {
    char iface[kPathMax];
    bool daemonize;
    bool verbose;
    std::uint16_t ethertype;
    std::uint16_t udp_port;
    std::int32_t status_period;
    std::uint16_t flows;
    float ntp_threshold;
    bool percentiles;  // ZEL_RXPCTL=1: percentile items in the flow lines
    bool tos;          // ZEL_RXTOS=1: type-of-service items in the flow lines
    char conf_dir[kPathMax];
    char pid_dir[kPathMax];
    char pid_path[kPathMax];
    char prog[256];  // base name of argv[0]
};

// Parses the command line and the environment into s. Returns -1 when start-up goes on, else the exit status
// (after printing the usage, version or bound message on err).
int parse_settings(int argc, char** argv, settings& s, std::FILE* err);

void print_usage(std::FILE* err, const char* prog);
void print_settings(std::FILE* err, const settings& s);

}  // namespace zel::rx
