// The command line of zel-rx: its usage header and option table.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "flowutil/common_options.h"
#include "flowutil/flow_option_rows.h"
#include "flowutil/param_options.h"
#include "flowutil/rx/rx_family.h"
#include "testframe/traffic_class.h"

namespace zel::flowutil {

// Help continuation lines line up under the first one.
#define NL "\n                                   "

const char kRxUsage[] =
    "Usage: zel-rx [ options ] [ -n <+NUM | NUM | N-M> ]\n\n"
    "  zel-rx [ options ] [ -n <NUM | N-M> ] -- show the configuration.\n\n"
    "  zel-rx [ options ] --add -n <+NUM | NUM | N-M>       -- add flow(s).\n"
    "  zel-rx [ options ] -n <NUM | N-M> < parameters ... > -- modify flow(s).\n"
    "  zel-rx [ options ] --del -n <NUM | N-M>              -- delete flow(s).\n\n"
    "  zel-rx [ options ] --show-stats  [ -n <NUM | N-M> ]  -- show statistics.\n"
    "  zel-rx [ options ] --show-status [ -n <NUM | N-M> ]  -- show status.\n\n"
    "Options:\n";

namespace {

// The class the flow's frames are expected with; "none" takes the expectation away.
int rx_opt_dscp(cli_program* prog, const char* arg) {
    util_settings* s = settings_of(prog);
    const char* text = arg ? arg : "";
    const int v = strcasecmp(text, "none") == 0 ? kRxDscpNone : tf::parse_dscp(text);
    if (v == -1) {
        std::fprintf(stderr, "Incorrect expected DSCP value (0-63, CS0-CS7, AF11-AF43, EF, VA or none): %s\n",
                     text);
        return EINVAL;
    }
    rx_family::of(*s).dscp = v;
    mark_param_given(s);
    return 0;
}

int rx_help(cli_program*, const char*) {
    common_print_help(kRxOptions, kRxUsage);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

const cli_option kRxOptions[] = {
    {'h', "help", 0, nullptr, "Print the brief help page and exit.", 0, rx_help},
    {'v', "verbose", 0, nullptr, "Be verbose. Print information messages" NL "while running.", 0,
     cli_verbose_common},
    kVersionRow,
    kConfdirRow,
    {'P', "pid-file", 1, "FILE",
     "The RX daemon PID- or control-file path. Use %i" NL "within the path to get an interface-split" NL
     "configuration.",
     0, opt_pid_file},
    {'D', "db", 1, "FILE",
     "RX statistics database path. Use %i" NL "within the path to get an interface-split" NL "configuration.",
     0, opt_db},
    {'d', "debug", 2, "LVL", "Trun the debug mode on optionally setting" NL "its level to LVL.", 0,
     debug_level_common},
    kNumRow,
    kNameRow<rx_family>,
    kIfaceRow<rx_family>,
    kFlowIdRow<rx_family>,
    kLayerRow<rx_family>,
    kStateRow<rx_family>,
    {0, "on", 0, nullptr, "Trun the flow state ON.", 1, opt_on<rx_family>},
    {0, "off", 0, nullptr, "Trun the flow state OFF.", 1, opt_off<rx_family>},
    {'t', "period", 1, "SEC", "Report period, s.", 1, opt_period<rx_family>},
    {0, "dscp", 1, "DSCP",
     "DSCP a UDP flow's frames are expected with:" NL "0-63, CS0-CS7, AF11-AF43, EF or VA; frames" NL
     "received with another are counted (none: no" NL "expected class, the default).",
     1, rx_opt_dscp},
    {'A', "no-reload", 0, nullptr,
     "Do not reload the RX daemon. Default is to reload" NL "the daemon if the configuration was altered.", 0,
     opt_no_reload},
    {'R', "reload", 0, nullptr, "Reload the RX daemon unconditionally.", 0, opt_reload},
    kIgnoreExistRow,
    kAddRow,
    kDelRow,
    {0, "show-stats", 2, "N",
     "Show the receiver statistics (for all or the" NL "specified range of flows). Select last N records" NL
     "passing -N. Pass N to select the particular record.",
     0, opt_show_stats},
    {0, "show-status", 0, nullptr, "Show the receiver status (all or the specified" NL "range of flows).", 0,
     opt_show_status},
    kJsonRow,
    kEndRow,
};

#undef NL

}  // namespace zel::flowutil
