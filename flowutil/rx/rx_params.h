// The receiver flow parameter set of zel-rx: the record the parameter options fill, how it is written into a
// receiver configuration entry, the view of an entry in the same layout, and the flow display that prints it.
#pragma once

#include "extlib/zelcfg/zelcfg.h"

namespace zel::flowutil {

// Unset fields: texts null, flow ID, period and DSCP -1, state and layer 0.
struct rx_flow_params {
    const char* name;
    int flow_id;        // 0 to 65535
    const char* iface;  // also the value substituted for "%i" in the paths
    int state;          // 1 OFF, 2 ON
    int layer;          // 1 L2, 2 UDP
    int period;         // seconds
    int dscp;           // the class the flow expects, 0 to 63; kRxDscpNone: expects none (given as "none")
};

// The DSCP value of a parameter set that clears the flow's expected class.
constexpr int kRxDscpNone = -2;

// The field a marker callback is called after.
enum rx_param_field : int {
    kRxFieldName = 0,
    kRxFieldIface,
    kRxFieldState,
    kRxFieldLayer,
    kRxFieldPeriod,
    kRxFieldFlowId,
    kRxFieldDscp,
};

// Called right after a value is printed, before its line end.
using rx_param_marker = void (*)(const rx_flow_params* params, int field, void* user);

// A parameter set with nothing given.
rx_flow_params rx_params_unset();

// Writes the given fields of params into entry, and sets its index.
void apply_rx_flow_params(int index, const rx_flow_params* params, zel_rx_conf* entry);

// A view of entry: the texts point into the entry, so it lives as long as the entry.
rx_flow_params rx_entry_to_params(const zel_rx_conf* entry);

// The six-line flow display on standard output, with a seventh line for an expected class when there is one;
// marker may be null.
void print_rx_flow_params(const rx_flow_params* params, rx_param_marker marker, void* user);

// An expected class fits UDP flows only: L2 test frames carry no IP header. 0, or EINVAL after the error
// message when the change gives an L2 flow one.
int check_rx_flow_params(const rx_flow_params* params, const zel_rx_conf* entry);

}  // namespace zel::flowutil
