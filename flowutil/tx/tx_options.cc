// The command line of zel-tx: its usage header, option table and the handlers of its own options.
#include "flowutil/tx/tx_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flowutil/common_options.h"
#include "flowutil/flow_option_rows.h"
#include "flowutil/param_options.h"
#include "flowutil/tx/tx_family.h"
#include "testframe/traffic_class.h"

namespace zel::flowutil {

namespace {

tx_flow_params& params_of(cli_program* prog) { return settings_of(prog)->params.tx; }

// "ID:PRI"; each value keeps its low 16 bits, so "-1:0" means no tag (the entry holds 65535 as -1).
int parse_vlan(const char* arg, int32_t* id, int32_t* prio) {
    int a = 0;
    int b = 0;
    if (!arg || std::sscanf(arg, "%d:%d", &a, &b) != 2) return -1;
    *id = static_cast<int32_t>(static_cast<uint32_t>(a) & 0xffff);
    *prio = static_cast<int32_t>(static_cast<uint32_t>(b) & 0xffff);
    return 0;
}

int tx_help(cli_program*, const char*) {
    common_print_help(kTxOptions, kTxUsage);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

// The entry keeps the low 16 bits of the size. Up to 65535 the validation judges what is stored (above 32767
// it is negative and refused there); a larger value would silently become another size.
int opt_size(cli_program* prog, const char* arg) {
    uint32_t v = 0;
    int rc = str2ulong(&v, arg ? arg : "");
    if (rc == 0 && v > 65535) rc = EINVAL;
    if (rc != 0) {
        std::fprintf(stderr, "Incorrect flow frame size value: %s\n", arg ? arg : "");
        return rc;
    }
    params_of(prog).frame_size = static_cast<int32_t>(v);
    mark_param_given(settings_of(prog));
    return 0;
}

int opt_mac_dst(cli_program* prog, const char* arg) {
    uint8_t mac[6] = {};
    const int rc = str2mac(mac, arg ? arg : "");
    if (rc != 0) {
        std::fprintf(stderr, "Incorrect flow destination MAC-address value: %s\n", arg ? arg : "");
        return rc;
    }
    std::memcpy(params_of(prog).dmac, mac, sizeof(mac));
    mark_param_given(settings_of(prog));
    return 0;
}

int opt_host(cli_program* prog, const char* arg) {
    params_of(prog).host = arg;
    mark_param_given(settings_of(prog));
    return 0;
}

int opt_vlan_serv(cli_program* prog, const char* arg) {
    tx_flow_params& p = params_of(prog);
    if (parse_vlan(arg, &p.svlan_id, &p.svlan_prio) != 0) {
        std::fprintf(stderr, "Incorrect flow service VLAN ID and/or priority values: %s\n", arg ? arg : "");
        return -1;
    }
    mark_param_given(settings_of(prog));
    return 0;
}

int opt_vlan_cust(cli_program* prog, const char* arg) {
    tx_flow_params& p = params_of(prog);
    if (parse_vlan(arg, &p.cvlan_id, &p.cvlan_prio) != 0) {
        std::fprintf(stderr, "Incorrect flow customer VLAN ID and/or priority values: %s\n", arg ? arg : "");
        return -1;
    }
    mark_param_given(settings_of(prog));
    return 0;
}

int opt_dscp(cli_program* prog, const char* arg) {
    const int v = tf::parse_dscp(arg ? arg : "");
    if (v < 0) {
        std::fprintf(stderr, "Incorrect flow DSCP value (0-63, CS0-CS7, AF11-AF43, EF or VA): %s\n",
                     arg ? arg : "");
        return EINVAL;
    }
    params_of(prog).dscp = v;
    mark_param_given(settings_of(prog));
    return 0;
}

int opt_ecn(cli_program* prog, const char* arg) {
    const int v = tf::parse_ecn(arg ? arg : "");
    if (v < 0) {
        std::fprintf(stderr, "Incorrect flow ECN value (0-3, not-ect, ect1, ect0 or ce): %s\n",
                     arg ? arg : "");
        return EINVAL;
    }
    params_of(prog).ecn = v;
    mark_param_given(settings_of(prog));
    return 0;
}

int opt_family(cli_program* prog, const char* arg) {
    const char* a = arg ? arg : "";
    if (std::strcmp(a, "4") != 0 && std::strcmp(a, "6") != 0) {
        std::fprintf(stderr, "Incorrect flow IP family value (4 or 6): %s\n", a);
        return EINVAL;
    }
    params_of(prog).family = a[0] - '0';
    mark_param_given(settings_of(prog));
    return 0;
}

namespace {

int parse_rate_option(cli_program* prog, const char* arg, int l1) {
    zel_tx_ext x{};
    if (zel_tx_rate_parse(arg ? arg : "", l1, &x) != 0) {
        std::fprintf(
            stderr,
            l1 ? "Incorrect flow Layer 1 rate value (bit/s with k, M, G or T, or %% of the link speed): "
                 "%s\n"
               : "Incorrect flow rate value (fps, bit/s with k, M, G or T, or %% of the link speed): %s\n",
            arg ? arg : "");
        return EINVAL;
    }
    params_of(prog).rate_unit = static_cast<int32_t>(x.rate_unit);
    params_of(prog).rate = x.rate;
    mark_param_given(settings_of(prog));
    return 0;
}

}  // namespace

int opt_rate(cli_program* prog, const char* arg) { return parse_rate_option(prog, arg, 0); }
int opt_rate_l1(cli_program* prog, const char* arg) { return parse_rate_option(prog, arg, 1); }

int opt_burst(cli_program* prog, const char* arg) {
    uint32_t v = 0;
    const int rc = str2ulong(&v, arg ? arg : "");
    if (rc != 0 || v < 1 || v > 100000) {
        std::fprintf(stderr, "Incorrect flow burst value (1-100000 frames): %s\n", arg ? arg : "");
        return rc != 0 ? rc : EINVAL;
    }
    params_of(prog).burst = static_cast<int32_t>(v);
    mark_param_given(settings_of(prog));
    return 0;
}

int opt_sizes(cli_program* prog, const char* arg) {
    zel_tx_ext x{};
    if (zel_tx_sizes_parse(arg ? arg : "", &x) != 0) {
        std::fprintf(stderr,
                     "Incorrect flow frame-size mix value (SIZES or SIZES:WEIGHTS, up to 8 sizes, weights "
                     "1-1000): %s\n",
                     arg ? arg : "");
        return EINVAL;
    }
    tx_flow_params& p = params_of(prog);
    std::memcpy(p.sizes, x.sizes, sizeof p.sizes);
    std::memcpy(p.weights, x.weights, sizeof p.weights);
    mark_param_given(settings_of(prog));
    return 0;
}

// Help continuation lines line up under the first one.
#define NL "\n                                   "

const char kTxUsage[] =
    "Usage: zel-tx [ options ] [ -n <+NUM | NUM | N-M> ]\n\n"
    "  zel-tx [ options ] [ -n <NUM | N-M> ] -- show the configuration.\n\n"
    "  zel-tx [ options ] --add -n <+NUM | NUM | N-M>       -- add flow(s).\n"
    "  zel-tx [ options ] -n <NUM | N-M> < parameters ... > -- modify flow(s).\n"
    "  zel-tx [ options ] --del -n <NUM | N-M>              -- delete flow(s).\n\n"
    "  zel-tx [ options ] --show-status [ -n <NUM | N-M> ]  -- show status.\n\n"
    "Options:\n";

const cli_option kTxOptions[] = {
    {'h', "help", 0, nullptr, "Print the brief help page and exit.", 0, tx_help},
    {'v', "verbose", 0, nullptr, "Be verbose. Print information messages" NL "while running.", 0,
     cli_verbose_common},
    kVersionRow,
    kConfdirRow,
    {'P', "pid-file", 1, "FILE",
     "The TX daemon PID- or control-file path. Use %i" NL "within the path to get an interface-split" NL
     "configuration.",
     0, opt_pid_file},
    {'D', "db", 1, "FILE",
     "TX statistics database path. Use %i" NL "within the path to get an interface-split" NL "configuration.",
     0, opt_db},
    {'d', "debug", 2, "LVL", "Turn the debug mode on optionally setting" NL "its level to LVL.", 0,
     debug_level_common},
    kNumRow,
    kNameRow<tx_family>,
    kIfaceRow<tx_family>,
    kFlowIdRow<tx_family>,
    kLayerRow<tx_family>,
    {'s', "size", 1, "SIZE", "Flow frame size, bytes.", 1, opt_size},
    {0, "sizes", 1, "SIZES:WEIGHTS",
     "Frame-size mix in place of one size: sizes" NL "and their weights, 64,594,1518:7,4,1 (weights" NL
     "1 each when left out), sent in a fixed order.",
     1, opt_sizes},
    kStateRow<tx_family>,
    {0, "on", 0, nullptr, "Turn the flow state ON.", 1, opt_on<tx_family>},
    {0, "off", 0, nullptr, "Turn the flow state OFF.", 1, opt_off<tx_family>},
    {'t', "period", 1, "MSEC", "Flow frame send period, ms.", 1, opt_period<tx_family>},
    {0, "rate", 1, "RATE",
     "Flow rate in place of the period: 100000fps," NL "40Mbit (bits of each frame with its FCS; k," NL
     "M, G, T) or a percentage of the link speed.",
     1, opt_rate},
    {0, "rate-l1", 1, "RATE", "Flow rate in bit/s counting 20 more bytes per" NL "frame (preamble and gap).",
     1, opt_rate_l1},
    {0, "burst", 1, "N", "Frames sent back to back by a rated flow.", 1, opt_burst},
    {'M', "mac-dst", 1, "MAC", "Destination MAC-address.", 1, opt_mac_dst},
    {'H', "host", 1, "IP", "Destination host / IP-address.", 1, opt_host},
    {'T', "vlan-serv", 1, "ID:PRI", "Service VLAN tag: <id>:<priority>.", 1, opt_vlan_serv},
    {'Q', "vlan-cust", 1, "ID:PRI", "Customer VLAN tag: <id>:<priority>.", 1, opt_vlan_cust},
    {0, "dscp", 1, "DSCP", "DSCP of a UDP flow's frames: 0-63, CS0-CS7," NL "AF11-AF43, EF or VA.", 1,
     opt_dscp},
    {0, "ecn", 1, "ECN", "ECN of a UDP flow's frames: 0-3, not-ect," NL "ect1, ect0 or ce.", 1, opt_ecn},
    {0, "family", 1, "4|6",
     "IP version of a UDP flow's frames, for a host" NL "name with addresses of both (default 4; an" NL
     "IPv6 address as host gives 6).",
     1, opt_family},
    {'A', "no-reload", 0, nullptr,
     "Do not reload the TX daemon. Default is to reload" NL "the daemon if the configuration was altered.", 0,
     opt_no_reload},
    {'R', "reload", 0, nullptr, "Reload the TX daemon unconditionally.", 0, opt_reload},
    kIgnoreExistRow,
    kAddRow,
    kDelRow,
    {0, "show-status", 0, nullptr, "Show the generator status (all or the specified" NL "range of flows).", 0,
     opt_show_status},
    kJsonRow,
    kEndRow,
};

#undef NL

}  // namespace zel::flowutil
