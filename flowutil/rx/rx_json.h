// The JSON form of zel-rx's listings: a receiver flow's configuration (show), and the rows of the
// statistics and status listings with their flow's configuration.
#pragma once

#include "extlib/zelcfg/zelcfg.h"
#include "flowutil/json_list.h"
#include "flowutil/rx/rx_pctl.h"
#include "flowutil/stats_db.h"

namespace zel::flowutil {

// One entry of the configuration listing: idx, name, flow_id, state, layer, period_s.
void rx_json_config(json_list* l, const zel_rx_conf* e);

// What the row callback needs: the flow list (by address), the array, whether the rows are records
// of the statistics listing (which carry their record number), and the percentile lookup (none: no
// percentiles).
struct rx_json_user {
    const int* count;
    zel_rx_conf* const* list;
    json_list* out;
    bool records;
    rx_pctl_lookup* pctl = nullptr;
};

// Row callback of both listings: 0, or 1 when the row's time has no calendar form.
int rx_json_row(const stats_row* row, void* user);

}  // namespace zel::flowutil
