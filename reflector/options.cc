// twamp-reflector's options, strict where the environment is lenient: a port outside 1 to 65535 or with
// trailing text, an empty or overlong interface name and any operand are refused instead of being used.
#include "reflector/options.h"

#include <getopt.h>
#include <net/if.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/version_line.h"

namespace zel::refl {

namespace {

constexpr const char* kHelp =
    "Usage: twamp-reflector [-i IFACE] [-p PORT]\n"
    "\n"
    "Returns every UDP test frame addressed to PORT on IFACE to its sender, with the reflector's receive\n"
    "and send timestamps (TWAMP Light).\n"
    "\n"
    "Options:\n"
    "  -i, --iface IFACE  interface to listen and answer on (default: TWAMP_RXIFACE, else eth0)\n"
    "  -p, --port PORT    UDP port of the test frames to reflect, 1 to 65535\n"
    "                     (default: TWAMP_UDPPORT, else 20000)\n"
    "      --stamp        answer as a STAMP session-reflector (unauthenticated, with the optional TLVs;\n"
    "                     862 is the protocol's registered port), stateful: its own sequence numbers\n"
    "      --stateless    with --stamp: return the sender's sequence numbers\n"
    "  -V, --version      print the version and exit\n"
    "  -h, --help         print this help and exit\n"
    "\n"
    "Environment:\n"
    "  TWAMP_RXIFACE      interface, when -i is not given\n"
    "  TWAMP_UDPPORT      UDP port, when -p is not given\n";

constexpr const char* kUsage = "Usage: twamp-reflector [-i IFACE] [-p PORT] (twamp-reflector -h for help)\n";

constexpr option kLongOptions[] = {
    {"iface", required_argument, nullptr, 'i'},
    {"port", required_argument, nullptr, 'p'},
    {"stamp", no_argument, nullptr, 'S'},
    {"stateless", no_argument, nullptr, 'L'},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A decimal port of 1 to 65535 with nothing around it.
bool parse_port(const char* text, std::uint16_t& port) {
    if (text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > 65535) return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

int refuse(std::FILE* err, const char* what, const char* value, const char* why) {
    std::fprintf(err, "twamp-reflector: %s \"%s\": %s\n%s", what, value, why, kUsage);
    return 1;
}

}  // namespace

int parse_options(int argc, char** argv, reflector_settings& s, std::FILE* out, std::FILE* err) {
    optind = 0;  // glibc: start afresh, also when called again (the tests do)
    opterr = 0;
    bool stateless = false;
    int c;
    while ((c = getopt_long(argc, argv, ":i:p:Vh", kLongOptions, nullptr)) != -1) {
        switch (c) {
            case 'i':
                if (optarg[0] == '\0') return refuse(err, "invalid interface name", optarg, "empty");
                if (std::strlen(optarg) >= IFNAMSIZ)
                    return refuse(err, "invalid interface name", optarg, "longer than 15 characters");
                s.iface = optarg;
                break;
            case 'p':
                if (!parse_port(optarg, s.port))
                    return refuse(err, "invalid UDP port", optarg, "not 1 to 65535");
                break;
            case 'S':
                s.stamp = true;
                break;
            case 'L':
                stateless = true;
                break;
            case 'V':
                zel::print_version_line(out, "twamp-reflector", "ZEL TWAMP Light reflector",
                                        zel::kPackageVersion);
                return 0;
            case 'h':
                std::fputs(kHelp, out);
                return 0;
            case ':':
                return refuse(err, "option needs an argument", argv[optind - 1], "none given");
            default:
                return refuse(err, "unknown option", argv[optind - 1], "not an option of twamp-reflector");
        }
    }
    if (optind < argc)
        return refuse(err, "unexpected argument", argv[optind], "the reflector takes no operand");
    if (stateless && !s.stamp) return refuse(err, "option", "--stateless", "only with --stamp");
    s.stateful = !stateless;
    return kStart;
}

}  // namespace zel::refl
