// The receiver flow parameter set: applying it to an entry, viewing an entry, and the flow display.
#include "flowutil/rx/rx_params.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "flowutil/entry_text.h"
#include "flowutil/flow_display.h"
#include "testframe/layer_state.h"
#include "testframe/traffic_class.h"

namespace zel::flowutil {

namespace {

void mark(rx_param_marker marker, const rx_flow_params* p, int field, void* user) {
    if (marker) marker(p, field, user);
}

}  // namespace

rx_flow_params rx_params_unset() {
    rx_flow_params p{};
    p.name = nullptr;
    p.flow_id = -1;
    p.iface = nullptr;
    p.state = 0;
    p.layer = 0;
    p.period = -1;
    p.dscp = -1;
    return p;
}

void apply_rx_flow_params(int index, const rx_flow_params* p, zel_rx_conf* e) {
    e->index = index;
    if (p->name) copy_text(e->name, p->name);
    if (p->flow_id >= 0) e->flow_id = static_cast<uint16_t>(p->flow_id);
    if (p->iface) copy_text(e->iface, p->iface);
    if (p->state != 0) e->state = tf::state_code(p->state == 2 ? tf::flow_state::on : tf::flow_state::off);
    if (p->layer != 0) e->layer = tf::layer_code(p->layer == 2 ? tf::layer::udp : tf::layer::l2);
    if (p->period >= 0) e->period = p->period;
    if (p->dscp >= 0) e->dscp = static_cast<uint16_t>(ZEL_RX_DSCP_SET | p->dscp);
    if (p->dscp == kRxDscpNone) e->dscp = 0;
}

rx_flow_params rx_entry_to_params(const zel_rx_conf* e) {
    rx_flow_params p{};
    p.name = e->name;
    p.flow_id = e->flow_id;
    p.iface = e->iface;
    p.state = tf::is_on(e->state) ? 2 : 1;
    p.layer = tf::is_udp(e->layer) ? 2 : 1;
    p.period = e->period;
    p.dscp = e->dscp != 0 ? e->dscp & ZEL_RX_DSCP_MASK : -1;
    return p;
}

void print_rx_flow_params(const rx_flow_params* p, rx_param_marker marker, void* user) {
    print_flow_head(p, marker, user, {kRxFieldName, kRxFieldIface, kRxFieldState, kRxFieldLayer});
    print_count_line(" Period        : ", p->period, " s");
    mark(marker, p, kRxFieldPeriod, user);
    print_count_line(" Flow ID       : ", p->flow_id, "");
    mark(marker, p, kRxFieldFlowId, user);
    // Only an expected class is shown (or its removal), so that the display of a flow without one stays as
    // it was.
    if (p->dscp >= 0) {
        const std::string_view name = tf::dscp_name(p->dscp);
        if (name.empty())
            std::printf("\n DSCP          : %d", p->dscp);
        else
            std::printf("\n DSCP          : %d (%.*s)", p->dscp, static_cast<int>(name.size()), name.data());
        mark(marker, p, kRxFieldDscp, user);
    } else if (p->dscp == kRxDscpNone) {
        std::printf("\n DSCP          : none");
        mark(marker, p, kRxFieldDscp, user);
    }
    std::printf("\n");
}

int check_rx_flow_params(const rx_flow_params* p, const zel_rx_conf* e) {
    if (e->dscp != 0 && tf::is_l2(e->layer) && (p->dscp >= 0 || p->layer != 0)) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: an expected DSCP applies to UDP flows only: flow #%i is L2.\n",
                     e->index);
        return EINVAL;
    }
    return 0;
}

}  // namespace zel::flowutil
