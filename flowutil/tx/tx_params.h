// The generator flow parameter set of zel-tx: the record the parameter options fill, how it is written into a
// generator configuration entry, the view of an entry in the same layout, and the flow display that prints
// it.
#pragma once

#include <cstdint>

#include "extlib/zelcfg/zelcfg.h"

namespace zel::flowutil {

// Unset fields: texts null, numbers -1, state and layer 0, MAC all zero.
struct tx_flow_params {
    const char* name;
    int32_t flow_id;     // 0 to 65535
    const char* iface;   // also the value substituted for "%i" in the paths
    int32_t state;       // 1 OFF, 2 ON
    int32_t layer;       // 1 L2, 2 UDP
    int32_t frame_size;  // bytes
    int32_t period;      // milliseconds
    uint8_t dmac[6];
    const char* host;
    int32_t svlan_id;
    int32_t svlan_prio;
    int32_t cvlan_id;
    int32_t cvlan_prio;
    int32_t dscp;    // 0 to 63
    int32_t ecn;     // 0 to 3
    int32_t family;  // 4 or 6; 0 in a view of an entry that leaves it to the host
    // The extension. rate_unit: -1 not given, else a zel_tx_rate_unit with rate (ZEL_RATE_NONE: a view of a
    // flow without one); burst -1 not given; sizes[0] 0: no mix given (or none in a view).
    int32_t rate_unit;
    uint64_t rate;
    int32_t burst;
    uint16_t sizes[ZEL_TX_MAX_SIZES];
    uint16_t weights[ZEL_TX_MAX_SIZES];
};

// The field a marker callback is called after; on a VLAN line it is called after the id and the priority.
enum tx_param_field : int {
    kTxFieldName = 0,
    kTxFieldIface,
    kTxFieldState,
    kTxFieldLayer,
    kTxFieldFrameSize,
    kTxFieldPeriod,
    kTxFieldFlowId,
    kTxFieldDmac,
    kTxFieldHost,
    kTxFieldSvlanId,
    kTxFieldSvlanPrio,
    kTxFieldCvlanId,
    kTxFieldCvlanPrio,
    kTxFieldDscp,
    kTxFieldEcn,
    kTxFieldFamily,
    kTxFieldRate,
    kTxFieldBurst,
    kTxFieldSizes,
};

using tx_param_marker = void (*)(const tx_flow_params* params, int field, void* user);

tx_flow_params tx_params_unset();

// Writes the given fields of params into entry, and sets its index.
void apply_tx_flow_params(int index, const tx_flow_params* params, zel_tx_flow* entry);

// A view of entry: the texts point into the entry, so it lives as long as the entry.
tx_flow_params tx_entry_to_params(const zel_tx_flow* entry);

// The generator flow display on standard output; marker may be null.
void print_tx_flow_params(const tx_flow_params* params, tx_param_marker marker, void* user);

// After params were applied to entry: 0, or an error code once the error is printed (a class of service
// given for an L2 flow, which has no IP header to carry it; an IPv6 flow's frame size below what its longer
// header needs; a family that contradicts the host's address; a period and a rate, or a size and a mix,
// given together; a burst without a rate; a percentage of a link whose speed is unknown).
int check_tx_flow_params(const tx_flow_params* params, const zel_tx_flow* entry);

// The frames per second a rate gives with these frame sizes (the mix, or size alone) on iface (for a
// percentage of its link speed); 0 when it cannot be known.
double tx_rate_fps(const zel_tx_ext& ext, int size, const char* iface);
// "40Mbit (3293.841 fps)", "40Mbit L1 (...)", "50% of 10000 Mbit/s (...)"; without the frames per second
// when they cannot be known.
void print_tx_rate(const zel_tx_ext& ext, int size, const char* iface);

}  // namespace zel::flowutil
