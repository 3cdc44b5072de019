// The JSON form of zel-tx's listings.
#include "flowutil/tx/tx_json.h"

#include <cstdio>
#include <string>

#include "common/mac_addr.h"
#include "flowutil/json_build.h"
#include "flowutil/tx/tx_params.h"
#include "testframe/layer_state.h"

namespace zel::flowutil {

namespace {

json_value vlan_or_null(int16_t id, int16_t pri) {
    if (id < 0) return nullptr;
    json_value v = json_value::object();
    v["id"] = id;
    v["pri"] = pri;
    return v;
}

json_value mac_or_null(const uint8_t* mac) {
    bool zero = true;
    for (int i = 0; i < 6; ++i) zero = zero && mac[i] == 0;
    if (zero) return nullptr;
    return std::string(zel::format_mac(std::span<const std::uint8_t, 6>(mac, 6)).data());
}

// The configuration fields in their order; flow_id and layer are the caller's (the entry's in the
// configuration listing, the row's in the status listing). Without an entry every entry field is null.
json_value tx_object(int idx, json_value flow_id, json_value layer, const zel_tx_flow* e) {
    json_value o = json_value::object();
    o["idx"] = idx;
    o["name"] = e ? json_text_or_null(e->name) : nullptr;
    o["flow_id"] = std::move(flow_id);
    o["state"] = e ? json_value(tf::state_word(tf::state_of(e->state))) : json_value(nullptr);
    o["layer"] = std::move(layer);
    o["period_ms"] = e ? json_value(e->period) : json_value(nullptr);
    o["size"] = e && e->frame_size >= 0 ? json_value(e->frame_size) : json_value(nullptr);
    o["mac"] = e ? mac_or_null(e->dmac) : nullptr;
    // As in the text display, a host belongs to UDP flows only.
    o["host"] = e && tf::is_udp(e->layer) ? json_text_or_null(e->host) : nullptr;
    // The IP version of a UDP flow's frames, 4 or 6.
    o["family"] = e && tf::is_udp(e->layer) ? json_value(zel_tx_conf_family(e)) : json_value(nullptr);
    o["s_vlan"] = e ? vlan_or_null(e->svlan_id, e->svlan_prio) : nullptr;
    o["c_vlan"] = e ? vlan_or_null(e->cvlan_id, e->cvlan_prio) : nullptr;
    // The class of service travels in the IP header: UDP flows only.
    const bool udp = e && tf::is_udp(e->layer);
    o["dscp"] = udp ? json_value(e->dscp) : json_value(nullptr);
    o["ecn"] = udp ? json_value(e->ecn) : json_value(nullptr);
    // Only a flow with a rate or a mix has these, so that every other flow's object stays as it was.
    if (e && e->ext.rate_unit != ZEL_RATE_NONE) {
        char text[32];
        zel_tx_rate_format(&e->ext, text, sizeof text);
        o["rate"] = std::string(text);
        o["rate_l1"] = e->ext.rate_unit != ZEL_RATE_BITS;
        const double fps = tx_rate_fps(e->ext, e->frame_size, e->iface);
        o["fps"] = fps > 0 ? json_value(fps) : json_value(nullptr);
        o["burst"] = e->ext.burst > 1 ? e->ext.burst : 1u;
    }
    if (e && e->ext.sizes[0] != 0) {
        json_value sizes = json_value::array();
        for (int i = 0; i < ZEL_TX_MAX_SIZES && e->ext.sizes[i]; ++i) {
            json_value one = json_value::object();
            one["size"] = e->ext.sizes[i];
            one["weight"] = e->ext.weights[i];
            sizes.push_back(std::move(one));
        }
        o["sizes"] = std::move(sizes);
    }
    return o;
}

}  // namespace

void tx_json_config(json_list* l, const zel_tx_flow* e) {
    const json_value flow_id = e->flow_id >= 0 ? json_value(e->flow_id) : json_value(nullptr);
    json_list_add(l, tx_object(e->index, flow_id,
                               tf::stream_layer(tf::is_udp(e->layer) ? tf::layer::udp : tf::layer::l2), e));
}

int tx_json_row(int idx, int flow_id, int layer, long long elapsed, long long packets, long long bytes,
                long long dropped, long long time, void* user) {
    const auto* u = static_cast<const tx_json_user*>(user);
    const zel_tx_flow* e = nullptr;
    if (*u->count > 0) e = zel_tx_flow_getbyindex(idx, *u->list, *u->count);
    json_value o = tx_object(idx, flow_id, json_db_layer(layer), e);
    json_value t;
    if (!json_utc_time(time, &t)) {
        std::fflush(stdout);
        std::fprintf(stderr, "BUG: Unable to convert the timestamp value!\n");
        return 1;
    }
    o["time"] = t;
    o["elapsed_ms"] = elapsed;
    o["packets"] = packets;
    o["bytes"] = bytes;
    o["dropped"] = dropped;
    json_list_add(u->out, o);
    return 0;
}

}  // namespace zel::flowutil
