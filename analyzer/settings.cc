// Command line and environment of zelrxd.
#include "analyzer/settings.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/daemon_chores.h"
#include "common/version_line.h"
#include "testframe/layout.h"

namespace zel::rx {

namespace {

constexpr const char* kVersion = "0.0.9";
constexpr const char* kConfRoot = "/etc/zel/rx";
constexpr const char* kPidDir = "/run/zel";
constexpr std::int32_t kDefaultStatusPeriod = 30;
constexpr long kDefaultFlows = 10000;
constexpr float kDefaultNtpThreshold = 0.2f;
constexpr std::int32_t kMinStatusPeriod = 10;
constexpr float kMinNtpThreshold = 0.01f;

constexpr const char* kUsageLines[] = {
    "%s <iface> --- The ZEL analyzer daemon",
    "Options:",
    "  -d --- daemonize",
    "  -v --- increase verbosity",
    "  -V --- print version",
    "  -h --- print this help",
    "",
    "Environment",
    "  ZEL_ETHERTYPE --- Use this Ethertype for receive L2 packets",
    "  ZEL_UDPPORT --- Use this UDP port for receive ZEL traffic",
    "  ZEL_PIDDIR --- Path to directory with daemon PID files",
    "  ZEL_RXCONFDIR --- Path to directory with per-flow configuration files",
    "  ZEL_RXSTPER --- Status report period in seconds",
    "  ZEL_RXFLOWS --- Maximum ZEL flows count",
    "  ZEL_RXNTPTHR --- Maximum acceptable out of sync time value without warning, ms",
};

// The long forms print on standard output, as every program of the package does; -h and -V keep their own
// stream, standard error.
constexpr int kLongHelp = 256;
constexpr int kLongVersion = 257;
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kLongHelp},
    {"version", no_argument, nullptr, kLongVersion},
    {nullptr, 0, nullptr, 0},
};

// Texts longer than their buffer are cut to fit; the caller does not need to know.
void copy_text(char* dst, std::size_t size, const char* src) {
    if (std::snprintf(dst, size, "%s", src) >= static_cast<int>(size)) dst[size - 1] = '\0';
}

// An opt-in setting: 1 on; 0, empty or unset off; anything else is refused with its name.
bool read_switch(const char* name, const char* what, bool& on, std::FILE* err) {
    const char* v = std::getenv(name);
    if (!v || v[0] == '\0' || std::strcmp(v, "0") == 0) return true;
    if (std::strcmp(v, "1") == 0) {
        on = true;
        return true;
    }
    std::fprintf(err, "Incorrect %s setting %s! %s should be 0 or 1.\n", what, v, name);
    return false;
}

}  // namespace

void print_usage(std::FILE* err, const char* prog) {
    for (const char* line : kUsageLines) {
        if (std::strstr(line, "%s")) {
            std::fprintf(err, "%s <iface> --- The ZEL analyzer daemon\n", prog);
        } else {
            std::fputs(line, err);
            std::fputc('\n', err);
        }
    }
}

void print_settings(std::FILE* err, const settings& s) {
    std::fprintf(err, "ZEL Ethertype: 0x%x\n", unsigned{s.ethertype});
    std::fprintf(err, "ZEL UDP port: %u\n", unsigned{s.udp_port});
    std::fprintf(err, "ZEL Rx interface: %s\n", s.iface);
    std::fprintf(err, "Configuration files directory: %s\n", s.conf_dir);
    std::fprintf(err, "Path to PID file: %s\n", s.pid_path);
    std::fprintf(err, "ZEL Rx status report period: %ld s\n", static_cast<long>(s.status_period));
    std::fprintf(err, "ZEL Rx flows: %u\n", unsigned{s.flows});
    std::fprintf(err, "ZEL Rx NTP threshold: %.3f ms\n", static_cast<double>(s.ntp_threshold));
    std::fprintf(err, "Daemonize: %s\n", s.daemonize ? "enabled" : "disabled");
    if (s.percentiles) std::fputs("ZEL Rx delay percentiles: enabled\n", err);
    if (s.tos) std::fputs("ZEL Rx type-of-service counts: enabled\n", err);
}

int parse_settings(int argc, char** argv, settings& s, std::FILE* err) {
    s = {};
    copy_text(s.prog, sizeof s.prog, zel::base_name(argv[0]));
    bool have_iface = false;
    int c;
    // The leading '-' hands operands over in order, so options may follow the interface.
    while ((c = getopt_long(argc, argv, "-dvhV", kLongOptions, nullptr)) != -1) {
        switch (c) {
            case 1:
                copy_text(s.iface, sizeof s.iface, optarg);
                have_iface = true;
                break;
            case 'd':
                s.daemonize = true;
                break;
            case 'v':
                s.verbose = true;
                break;
            case 'V':
                std::fprintf(err, "%s, version %s\n", s.prog, kVersion);
                return 0;
            case 'h':
                print_usage(err, s.prog);
                return 0;
            case kLongHelp:
                print_usage(stdout, s.prog);
                return 0;
            case kLongVersion:
                zel::print_version_line(stdout, s.prog, "ZEL analyzer daemon", kVersion);
                return 0;
            default:
                print_usage(err, s.prog);
                return 1;
        }
    }
    if (!have_iface) {
        std::fputs("Interface for receiving is not specified!\n", err);
        return 1;
    }
    if (const char* dir = std::getenv("ZEL_RXCONFDIR"))
        copy_text(s.conf_dir, sizeof s.conf_dir, dir);
    else if (std::snprintf(s.conf_dir, sizeof s.conf_dir, "%s/%s", kConfRoot, s.iface) >=
             int{sizeof s.conf_dir})
        s.conf_dir[sizeof s.conf_dir - 1] = '\0';
    const char* piddir = std::getenv("ZEL_PIDDIR");
    copy_text(s.pid_dir, sizeof s.pid_dir, piddir ? piddir : kPidDir);
    if (std::snprintf(s.pid_path, sizeof s.pid_path, "%s/%s-%s.pid", s.pid_dir, s.prog, s.iface) >=
        int{sizeof s.pid_path})
        s.pid_path[sizeof s.pid_path - 1] = '\0';

    s.ethertype = static_cast<std::uint16_t>(zel::env_long("ZEL_ETHERTYPE", 16, zel::tf::kDefaultEthertype));
    s.udp_port = static_cast<std::uint16_t>(zel::env_long("ZEL_UDPPORT", 10, zel::tf::kDefaultUdpPort));
    s.status_period = static_cast<std::int32_t>(zel::env_long("ZEL_RXSTPER", 10, kDefaultStatusPeriod));
    if (s.status_period < kMinStatusPeriod) {
        std::fprintf(err,
                     "Incorrect status period %ld! Status period should be more or equal than 10 seconds.\n",
                     static_cast<long>(s.status_period));
        return 1;
    }
    s.flows = static_cast<std::uint16_t>(zel::env_long("ZEL_RXFLOWS", 10, kDefaultFlows));
    if (s.flows == 0) {
        std::fprintf(err, "Incorrect maximum flows count %u! Maximum flows count should be more than 0.\n",
                     unsigned{s.flows});
        return 1;
    }
    const char* thr = std::getenv("ZEL_RXNTPTHR");
    s.ntp_threshold = thr ? static_cast<float>(std::strtod(thr, nullptr)) : kDefaultNtpThreshold;
    if (!(s.ntp_threshold >= kMinNtpThreshold)) {
        std::fprintf(err,
                     "Incorrect NTP threshold value %.3f! Status period should be more or equal than 0.01 "
                     "milliseconds.\n",
                     static_cast<double>(s.ntp_threshold));
        return 1;
    }
    // Percentiles are asked for by name only: any value but 0 and 1 is refused rather than guessed at.
    if (!read_switch("ZEL_RXPCTL", "percentile", s.percentiles, err)) return 1;
    if (!read_switch("ZEL_RXTOS", "type-of-service", s.tos, err)) return 1;
    return -1;
}

}  // namespace zel::rx
