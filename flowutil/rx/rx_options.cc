// The command line of zel-rx: its usage header and option table.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "flowutil/common_options.h"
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
int rx_opt_dscp(cli_program *prog, const char *arg) {
    util_settings *s = settings_of(prog);
    const char *text = arg ? arg : "";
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

int rx_help(cli_program *, const char *) {
    common_print_help(kRxOptions, kRxUsage);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

const cli_option kRxOptions[] = {
    {'h', "help", 0, nullptr, "Print the brief help page and exit.", 0, rx_help},
    {'v', "verbose", 0, nullptr, "Be verbose. Print information messages" NL "while running.", 0,
     cli_verbose_common},
    {'V', "version", 0, nullptr, "Print the program version and exit.", 0, opt_version},
    {'C', "confdir", 1, "DIR",
     "Configuration directory path. Use %i" NL "within the path to get an interface-split" NL
     "configuration.",
     0, opt_confdir},
    {'P', "pid-file", 1, "FILE",
     "The RX daemon PID- or control-file path. Use %i" NL "within the path to get an interface-split" NL
     "configuration.",
     0, opt_pid_file},
    {'D', "db", 1, "FILE",
     "RX statistics database path. Use %i" NL "within the path to get an interface-split" NL "configuration.",
     0, opt_db},
    {'d', "debug", 2, "LVL", "Trun the debug mode on optionally setting" NL "its level to LVL.", 0,
     debug_level_common},
    {'n', "num", 1, "NUM",
     "Flow index, index range (n-m) or flow count" NL "(+n). Use +NUM to add NUM new flows. Use NUM" NL
     "or N-M (inclusive) to operate within the" NL "range.",
     1, opt_num},
    {'N', "name", 1, "NAME",
     "Flow name (optional). When operate on " NL "multiple flows the value is used as basename.", 1,
     opt_name<rx_family>},
    {'i', "iface", 1, "IFNAME",
     "Interface name. Mandatory in the interface-split" NL
     "configuration (i.e. when `%i` is used in one or" NL "more configuration paths)",
     1, opt_iface<rx_family>},
    {'F', "flow-id", 1, "ID",
     "Flow ID number. Use ID+ syntax to set the base" NL
     "number for a multi-flow operation. By default the" NL "flow number is used as ID",
     1, opt_flow_id<rx_family>},
    {'l', "layer", 1, "TYPE", "Flow layer (type): L2 or UDP.", 1, opt_layer<rx_family>},
    {'S', "state", 1, "STATE", "Flow state: ON or OFF.", 1, opt_state<rx_family>},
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
    {'E', "ignore-exist-errors", 0, nullptr, "Ignore flow already exists and flow doesn't exist errors.", 0,
     opt_ignore_exist},
    {0, "add", 0, nullptr, "Add flow(s). Default is to modify, not add.", 0, opt_add},
    {0, "del", 0, nullptr, "Delete the flow(s).", 0, opt_del},
    {0, "show-stats", 2, "N",
     "Show the receiver statistics (for all or the" NL "specified range of flows). Select last N records" NL
     "passing -N. Pass N to select the particular record.",
     0, opt_show_stats},
    {0, "show-status", 0, nullptr, "Show the receiver status (all or the specified" NL "range of flows).", 0,
     opt_show_status},
    {'j', "json", 0, nullptr,
     "Print the listing (configuration, statistics or" NL "status) as one JSON array.", 0, opt_json},
    {0, nullptr, 0, nullptr, nullptr, 0, nullptr},
};

#undef NL

}  // namespace zel::flowutil
