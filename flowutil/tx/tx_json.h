// The JSON form of zel-tx's listings: a generator flow's configuration (show), and the rows of the status
// listing with their flow's configuration.
#pragma once

#include "extlib/zelcfg/zelcfg.h"
#include "flowutil/json_list.h"

namespace zel::flowutil {

// One entry of the configuration listing: idx, name, flow_id, state, layer, period_ms, size, mac, host,
// s_vlan, c_vlan.
void tx_json_config(json_list* l, const zel_tx_flow* e);

// What the row callback needs: the flow list (by address) and the array.
struct tx_json_user {
    const int* count;
    zel_tx_flow* const* list;
    json_list* out;
};

// Row callback of the status listing (a tx_status_cb): 0, or 1 when the row's time has no calendar form.
int tx_json_row(int idx, int flow_id, int layer, long long elapsed, long long packets, long long bytes,
                long long dropped, long long time, void* user);

}  // namespace zel::flowutil
