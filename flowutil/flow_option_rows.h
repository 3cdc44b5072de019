// The option table rows zel-rx and zel-tx hold alike, word for word: each program's table (rx/rx_options.cc,
// tx/tx_options.cc) lists them in its own order among the rows of its own texts.
#pragma once

#include "extlib/getoptw/getoptw.h"
#include "flowutil/common_options.h"
#include "flowutil/param_options.h"

namespace zel::flowutil {

// Help continuation lines line up under the first one.
#define ZEL_FLOW_ROW_NL "\n                                   "

inline constexpr cli_option kVersionRow = {'V', "version",  0, nullptr, "Print the program version and exit.",
                                           0,   opt_version};
inline constexpr cli_option kConfdirRow = {'C',
                                           "confdir",
                                           1,
                                           "DIR",
                                           "Configuration directory path. Use %i" ZEL_FLOW_ROW_NL
                                           "within the path to get an interface-split" ZEL_FLOW_ROW_NL
                                           "configuration.",
                                           0,
                                           opt_confdir};
inline constexpr cli_option kNumRow = {'n',
                                       "num",
                                       1,
                                       "NUM",
                                       "Flow index, index range (n-m) or flow count" ZEL_FLOW_ROW_NL
                                       "(+n). Use +NUM to add NUM new flows. Use NUM" ZEL_FLOW_ROW_NL
                                       "or N-M (inclusive) to operate within the" ZEL_FLOW_ROW_NL "range.",
                                       1,
                                       opt_num};
inline constexpr cli_option kIgnoreExistRow = {
    'E', "ignore-exist-errors", 0, nullptr, "Ignore flow already exists and flow doesn't exist errors.",
    0,   opt_ignore_exist};
inline constexpr cli_option kAddRow = {0, "add",  0, nullptr, "Add flow(s). Default is to modify, not add.",
                                       0, opt_add};
inline constexpr cli_option kDelRow = {0, "del", 0, nullptr, "Delete the flow(s).", 0, opt_del};
inline constexpr cli_option kJsonRow = {'j',
                                        "json",
                                        0,
                                        nullptr,
                                        "Print the listing (configuration, statistics or" ZEL_FLOW_ROW_NL
                                        "status) as one JSON array.",
                                        0,
                                        opt_json};
inline constexpr cli_option kEndRow = {0, nullptr, 0, nullptr, nullptr, 0, nullptr};

// The flow parameter rows of the same texts, each filling the parameter set of family F.
template <class F>
constexpr cli_option kNameRow = {'N',
                                 "name",
                                 1,
                                 "NAME",
                                 "Flow name (optional). When operate on " ZEL_FLOW_ROW_NL
                                 "multiple flows the value is used as basename.",
                                 1,
                                 opt_name<F>};
template <class F>
constexpr cli_option kIfaceRow = {'i',
                                  "iface",
                                  1,
                                  "IFNAME",
                                  "Interface name. Mandatory in the interface-split" ZEL_FLOW_ROW_NL
                                  "configuration (i.e. when `%i` is used in one or" ZEL_FLOW_ROW_NL
                                  "more configuration paths)",
                                  1,
                                  opt_iface<F>};
template <class F>
constexpr cli_option kFlowIdRow = {'F',
                                   "flow-id",
                                   1,
                                   "ID",
                                   "Flow ID number. Use ID+ syntax to set the base" ZEL_FLOW_ROW_NL
                                   "number for a multi-flow operation. By default the" ZEL_FLOW_ROW_NL
                                   "flow number is used as ID",
                                   1,
                                   opt_flow_id<F>};
template <class F>
constexpr cli_option kLayerRow = {'l', "layer", 1, "TYPE", "Flow layer (type): L2 or UDP.", 1, opt_layer<F>};
template <class F>
constexpr cli_option kStateRow = {'S', "state", 1, "STATE", "Flow state: ON or OFF.", 1, opt_state<F>};

#undef ZEL_FLOW_ROW_NL

}  // namespace zel::flowutil
