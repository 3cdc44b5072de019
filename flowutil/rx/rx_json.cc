// The JSON form of zel-rx's listings.
#include "flowutil/rx/rx_json.h"

#include <cstdio>

#include "flowutil/json_build.h"
#include "testframe/layer_state.h"

namespace zel::flowutil {

namespace {

// name, state and period_s of a flow; null without an entry.
void put_entry_fields(json_value& o, const zel_rx_conf* e) {
    o["name"] = e ? json_text_or_null(e->name) : nullptr;
    o["flow_id"] = nullptr;  // set by the caller, kept at this place
    o["state"] = e ? json_value(tf::state_word(tf::state_of(e->state))) : json_value(nullptr);
    o["layer"] = nullptr;  // likewise
    o["period_s"] = e && e->period >= 0 ? json_value(e->period) : json_value(nullptr);
}

// A delay group, with p50_us, p95_us and p99_us where the database holds percentiles for it; a group
// without them has the keys it always had.
json_value delay_group(const stats_delays& d, const stats_pctl* p) {
    json_value g = json_delay_group(d);
    if (p && rx_pctl_present(*p)) {
        g["p50_us"] = json_delay_or_null(p->p50);
        g["p95_us"] = json_delay_or_null(p->p95);
        g["p99_us"] = json_delay_or_null(p->p99);
    }
    return g;
}

}  // namespace

void rx_json_config(json_list* l, const zel_rx_conf* e) {
    json_value o = json_value::object();
    o["idx"] = e->index;
    put_entry_fields(o, e);
    o["flow_id"] = e->flow_id;
    o["layer"] = tf::stream_layer(tf::is_udp(e->layer) ? tf::layer::udp : tf::layer::l2);
    // Only a flow that expects a class has the key, so that the entries of the others stay as they were.
    if (e->dscp != 0) o["dscp"] = e->dscp & ZEL_RX_DSCP_MASK;
    json_list_add(l, o);
}

int rx_json_row(const stats_row* row, void* user) {
    const auto* u = static_cast<const rx_json_user*>(user);
    const zel_rx_conf* e = nullptr;
    if (*u->count > 0) e = zel_rx_conf_getbyindex(row->idx, *u->list, *u->count);
    json_value o = json_value::object();
    o["idx"] = row->idx;
    put_entry_fields(o, e);
    // The row's own flow ID and layer, which the text display shows too and which pick the delay groups.
    o["flow_id"] = row->flow_id;
    o["layer"] = json_db_layer(row->layer);
    if (u->records) o["record"] = row->bucket_id;
    json_value time;
    if (!json_utc_time(row->time, &time)) {
        std::fflush(stdout);
        std::fprintf(stderr, "BUG: Unable to convert the timestamp value!\n");
        return 1;
    }
    o["time"] = time;
    o["elapsed_s"] = row->elapsed;
    o["packets"] = row->received;
    o["bytes"] = row->received_bytes;
    o["lost"] = row->loss;
    o["duplicates"] = row->dup;
    o["reordered"] = row->reordered;
    // Only a UDP row with type-of-service counts has their keys, so that the others stay as they were (an L2
    // frame has no IP header to count).
    stats_row_tos tos{};
    if (u->pctl && row->layer == tf::db_layer(tf::layer::udp) && rx_tos_fetch(u->pctl, row, &tos) != 0) {
        o["dscp_mismatch"] = tos.dscp_mismatch;
        o["dscp_last"] = tos.dscp_last >= 0 ? json_value(tos.dscp_last) : json_value(nullptr);
        o["ecn_ce"] = tos.ecn_ce;
    }
    stats_row_pctl pctl{};
    const bool with_pctl = u->pctl && rx_pctl_fetch(u->pctl, row, &pctl) != 0;
    if (row->layer == tf::db_layer(tf::layer::l2)) {
        o["zel"] = delay_group(row->zel, with_pctl ? &pctl.zel : nullptr);
    } else if (row->layer == tf::db_layer(tf::layer::udp)) {
        o["two_way"] = delay_group(row->tw, with_pctl ? &pctl.tw : nullptr);
        o["far_end"] = delay_group(row->ow_far, with_pctl ? &pctl.ow_far : nullptr);
        o["near_end"] = delay_group(row->ow_near, with_pctl ? &pctl.ow_near : nullptr);
    }
    json_list_add(u->out, o);
    return 0;
}

}  // namespace zel::flowutil
