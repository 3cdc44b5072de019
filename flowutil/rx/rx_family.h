// What zel-rx plugs into the shared code: the receiver entry and its library calls, the receiver parameter
// set and display, the program's texts, paths and option table, and the displays of its listings.
#pragma once

#include "extlib/zelcfg/zelcfg.h"
#include "flowutil/display_hooks.h"
#include "flowutil/json_list.h"
#include "flowutil/rx/rx_json.h"
#include "flowutil/rx/rx_params.h"
#include "flowutil/settings.h"

namespace zel::flowutil {

extern const cli_option kRxOptions[];
extern const char kRxUsage[];

struct rx_family {
    using entry = zel_rx_conf;
    using params = rx_flow_params;
    using marker = rx_param_marker;

    static constexpr const char* kName = "zel-rx";
    static constexpr const char* kDescription = "ZEL RX config util";
    static constexpr const char* kSettingsPath = "/etc/zel/zel-rx.conf";
    static constexpr const char* kDefaultConfdir = "/etc/zel/rx/%i";
    static constexpr const char* kDefaultPidFile = "/var/run/zel/zelrxd-%i.pid";
    static constexpr const char* kDefaultDb = "/var/log/zel/zelrxd-%i.db";
    static constexpr const char* kErasedLine = "Erased flow #%i ...\n";
    static constexpr bool kErasedLineOnFailure = false;
    static constexpr bool kHasShowStats = true;
    static constexpr int kFlowIdMarkerField = kRxFieldFlowId;

    static const cli_option* options() { return kRxOptions; }
    static const char* usage() { return kRxUsage; }
    static params& of(util_settings& s) { return s.params.rx; }
    static const params& of(const util_settings& s) { return s.params.rx; }
    static params unset() { return rx_params_unset(); }
    static params view(const entry* e) { return rx_entry_to_params(e); }
    static void print(const params* p, marker m, void* user) { print_rx_flow_params(p, m, user); }
    static void apply(int index, const params* p, entry* e) { apply_rx_flow_params(index, p, e); }
    static int check(const params* p, const entry* e) { return check_rx_flow_params(p, e); }
    static void json_config(json_list* l, const entry* e) { rx_json_config(l, e); }
    // The brief listing shows the receiver's flow ID always.
    static bool shows_flow_id(const entry*) { return true; }
    static int flow_id_of(const entry* e) { return e->flow_id; }
    // A receiver flow has nothing of its own to warn about.
    static void warn_entry(const util_settings*, const entry*) {}

    static constexpr auto read = zel_rx_conf_read;
    static constexpr auto read_foreach = zel_rx_conf_read_foreach;
    static constexpr auto read_entry = zel_rx_conf_read_entry;
    static constexpr auto getbyindex = zel_rx_conf_getbyindex;
    static constexpr auto lastindex = zel_rx_conf_lastindex;
    static constexpr auto set_default = zel_rx_conf_default;
    static constexpr auto add = zel_rx_conf_add;
    static constexpr auto del = zel_rx_conf_del;
    static constexpr auto validate = zel_rx_conf_validate;
    static constexpr auto foreach_bad = zel_rx_conf_foreach_bad;
    static constexpr auto write = zel_rx_conf_write;
    static constexpr auto erase = zel_rx_conf_erase;
    static constexpr auto free_list = zel_rx_conf_free;
    static constexpr auto strerror = zel_rx_strerror;

    // The listings of the statistics database (null: the program has no such listing).
    static int (*const show_stats)(util_settings*, cli_program*, entry*, int);
    static int (*const show_status)(util_settings*, cli_program*, entry*, int);
};

}  // namespace zel::flowutil
