// zel-txconf: writes or erases one generator flow file through the flow configuration library, so that
// network tests set up flows exactly as the daemon reads them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extlib/getoptw/getoptw.h"
#include "extlib/zelcfg/zelcfg.h"

namespace {

const char* kUsage =
    "Usage: zel-txconf DIR INDEX [KEY=VALUE...]   writes the generator flow INDEX into DIR\n"
    "       zel-txconf DIR INDEX --erase [name=NAME] removes its file\n"
    "Keys (defaults are the library's): name, id, state=on|off, layer=l2|udp, size, period,\n"
    "  dmac=MAC|default, host, svlan=ID:PRIO, cvlan=ID:PRIO, dscp, ecn, family, rate=RATE, rate_l1=RATE,\n"
    "  burst=N, sizes=SIZES[:WEIGHTS]\n";

bool set_key(zel_tx_flow& e, const std::string& key, const std::string& v) {
    int a = 0, b = 0;
    if (key == "name") {
        std::snprintf(e.name, sizeof e.name, "%s", v.c_str());
    } else if (key == "id") {
        e.flow_id = static_cast<std::int16_t>(std::strtol(v.c_str(), nullptr, 10));
    } else if (key == "state") {
        e.state = v == "on" ? 1 : 0;
    } else if (key == "layer") {
        e.layer = v == "udp" ? 1 : 0;
    } else if (key == "size") {
        e.frame_size = static_cast<std::int16_t>(std::strtol(v.c_str(), nullptr, 10));
    } else if (key == "period") {
        e.period = static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (key == "dmac") {
        if (v == "default")
            std::memcpy(e.dmac, ZEL_DEFAULT_DMAC, 6);
        else if (str2mac(e.dmac, v.c_str()) != 0)
            return false;
    } else if (key == "host") {
        std::snprintf(e.host, sizeof e.host, "%s", v.c_str());
    } else if (key == "family") {
        e.family = static_cast<std::uint8_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (key == "dscp" || key == "ecn") {
        (key == "dscp" ? e.dscp : e.ecn) = static_cast<std::uint8_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (key == "rate" || key == "rate_l1") {
        return zel_tx_rate_parse(v.c_str(), key == "rate_l1", &e.ext) == 0;
    } else if (key == "burst") {
        e.ext.burst = static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (key == "sizes") {
        return zel_tx_sizes_parse(v.c_str(), &e.ext) == 0;
    } else if ((key == "svlan" || key == "cvlan") && std::sscanf(v.c_str(), "%d:%d", &a, &b) == 2) {
        (key == "svlan" ? e.svlan_id : e.cvlan_id) = static_cast<std::int16_t>(a);
        (key == "svlan" ? e.svlan_prio : e.cvlan_prio) = static_cast<std::int16_t>(b);
    } else {
        return false;
    }
    return true;
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    zel_tx_flow e;
    zel_tx_flow_default(&e);
    e.index = std::atoi(argv[2]);
    e.flow_id = static_cast<std::int16_t>(e.index);
    bool erase = false;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--erase") {
            erase = true;
            continue;
        }
        auto eq = arg.find('=');
        if (eq == std::string::npos || !set_key(e, arg.substr(0, eq), arg.substr(eq + 1))) {
            std::fprintf(stderr, "zel-txconf: bad argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    int rc = erase ? zel_tx_flow_erase(argv[1], &e) : zel_tx_flow_write(argv[1], &e, 1);
    if (rc != 0) {
        std::perror(erase ? "zel-txconf: erase" : "zel-txconf: write");
        if (!erase && e.error) std::fprintf(stderr, "zel-txconf: %s\n", zel_tx_strerror(e.error));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
