// What zel-tx plugs into the shared code: the generator entry and its library calls, the generator
// parameter set and display, the program's texts, paths and option table, and its status display.
#pragma once

#include "extlib/zelcfg/zelcfg.h"
#include "flowutil/display_hooks.h"
#include "flowutil/json_list.h"
#include "flowutil/settings.h"
#include "flowutil/tx/tx_json.h"
#include "flowutil/tx/tx_params.h"
#include "flowutil/tx/tx_warnings.h"

namespace zel::flowutil {

extern const cli_option kTxOptions[];
extern const char kTxUsage[];

struct tx_family {
    using entry = zel_tx_flow;
    using params = tx_flow_params;
    using marker = tx_param_marker;

    static constexpr const char* kName = "zel-tx";
    static constexpr const char* kDescription = "ZEL TX config util";
    static constexpr const char* kSettingsPath = "/etc/zel/zel-tx.conf";
    static constexpr const char* kDefaultConfdir = "/etc/zel/tx/%i";
    static constexpr const char* kDefaultPidFile = "/var/run/zel/zelgend-%i.pid";
    static constexpr const char* kDefaultDb = "/var/log/zel/zelgend-%i.db";
    static constexpr const char* kErasedLine = "Erasing the flow #%i ...\n";
    static constexpr bool kErasedLineOnFailure = true;
    static constexpr bool kHasShowStats = false;
    static constexpr int kFlowIdMarkerField = kTxFieldFlowId;

    static const cli_option* options() { return kTxOptions; }
    static const char* usage() { return kTxUsage; }
    static params& of(util_settings& s) { return s.params.tx; }
    static const params& of(const util_settings& s) { return s.params.tx; }
    static params unset() { return tx_params_unset(); }
    static params view(const entry* e) { return tx_entry_to_params(e); }
    static void print(const params* p, marker m, void* user) { print_tx_flow_params(p, m, user); }
    static void apply(int index, const params* p, entry* e) { apply_tx_flow_params(index, p, e); }
    static int check(const params* p, const entry* e) { return check_tx_flow_params(p, e); }
    static void json_config(json_list* l, const entry* e) { tx_json_config(l, e); }
    // A generator flow may have no flow ID (negative): the brief listing leaves it out then.
    static bool shows_flow_id(const entry* e) { return e->flow_id >= 0; }
    // The flow ID the frames carry, or -1 when the flow has none.
    static int flow_id_of(const entry* e) { return e->flow_id >= 0 ? e->flow_id : -1; }
    static void warn_entry(const util_settings* s, const entry* e) { tx_warn_entry(s, e); }

    // The entries with their extension (rate, burst, frame-size mix), so that an edit keeps them.
    static constexpr auto read = zel_tx_flow_read;
    static constexpr auto read_foreach = zel_tx_conf_read_foreach;
    static constexpr auto read_entry = zel_tx_flow_read_entry;
    static constexpr auto getbyindex = zel_tx_flow_getbyindex;
    static constexpr auto lastindex = zel_tx_flow_lastindex;
    static constexpr auto set_default = zel_tx_flow_default;
    static constexpr auto add = zel_tx_flow_add;
    static constexpr auto del = zel_tx_flow_del;
    static constexpr auto validate = zel_tx_flow_validate;
    static constexpr auto foreach_bad = zel_tx_flow_foreach_bad;
    static constexpr auto write = zel_tx_flow_write;
    static constexpr auto erase = zel_tx_flow_erase;
    static constexpr auto free_list = zel_tx_flow_free;
    static constexpr auto strerror = zel_tx_strerror;

    static int (*const show_stats)(util_settings*, cli_program*, entry*, int);
    static int (*const show_status)(util_settings*, cli_program*, entry*, int);
};

}  // namespace zel::flowutil
