// The settings of one utility run: built-in defaults, then the settings file, then the command line, then
// the resolved paths. One record type serves both utilities; the flow parameter set is the only part that
// differs, so it is a union of the two families' sets: zel-rx fills and reads params.rx only, zel-tx
// params.tx only (the program's family fixes the member when the defaults are set, and nothing ever reads
// the other one).
#pragma once

#include "flowutil/rx/rx_params.h"
#include "flowutil/selection.h"
#include "flowutil/tx/tx_params.h"

namespace zel::flowutil {

// Values of util_settings::action.
enum util_action : int {
    kActionAdd = 0,
    kActionModify = 1,
    kActionDelete = 2,
    kActionShowConfig = 3,
    kActionShowStats = 4,  // zel-rx only
    kActionShowStatus = 5,
};

union flow_param_set {
    rx_flow_params rx;
    tx_flow_params tx;
};

struct util_settings {
    util_action action;  // default kActionShowConfig
    int range_start;     // -n as two ints, -1 and -1 without it: read it with selection_of() below
    int range_end;
    int record_selector;         // --show-stats N: <0 last -N records, >0 record N, 0 all
    const char* base_conf_path;  // the settings file, when it was read without error; else null
    const char* ifaces;          // configured interface names, for the inaccessible-path warning
    const char* confdir;         // flow configuration directory (substituted after start-up)
    bool no_reload;              // -A
    bool reload;                 // -R
    bool ignore_exist_errors;    // -E
    const char* pid_file;        // daemon PID file or runsv control FIFO (substituted)
    const char* db;              // statistics database (substituted)
    flow_param_set params;       // .rx in zel-rx, .tx in zel-tx
    bool flow_id_base;           // -F ID+
    int maxflows;                // add creates indexes below this
    bool json;                   // --json, -j: the listings as one JSON array

    // Set by path resolution: true when the path came out of "%i" substitution.
    bool confdir_substituted;
    bool pid_file_substituted;
    bool db_substituted;
};

// The selection that range_start/range_end encode.
constexpr flow_selection selection_of(const util_settings* s) {
    return selection_of(s->range_start, s->range_end);
}

}  // namespace zel::flowutil
