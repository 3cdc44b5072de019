// The generator flow parameter set: applying it to an entry, viewing an entry, and the flow display.
#include "flowutil/tx/tx_params.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/link_speed.h"
#include "common/tx_pace.h"
#include "extlib/getoptw/getoptw.h"
#include "flowutil/entry_text.h"
#include "flowutil/flow_display.h"
#include "testframe/frame.h"
#include "testframe/layer_state.h"
#include "testframe/traffic_class.h"

namespace zel::flowutil {

namespace {

void mark(tx_param_marker marker, const tx_flow_params* p, int field, void* user) {
    if (marker) marker(p, field, user);
}

bool mac_is_zero(const uint8_t* mac) {
    for (int i = 0; i < 6; ++i)
        if (mac[i]) return false;
    return true;
}

bool is_ipv4(const char* host) {
    in_addr a{};
    return inet_pton(AF_INET, host, &a) == 1;
}

zel_tx_ext ext_of(const tx_flow_params* p) {
    zel_tx_ext x{};
    x.rate_unit = p->rate_unit > 0 ? static_cast<uint32_t>(p->rate_unit) : uint32_t{ZEL_RATE_NONE};
    x.rate = p->rate;
    x.burst = p->burst > 0 ? static_cast<uint32_t>(p->burst) : 0;
    std::memcpy(x.sizes, p->sizes, sizeof x.sizes);
    std::memcpy(x.weights, p->weights, sizeof x.weights);
    return x;
}

// Low 16 bits, as the entry's signed field holds them (65535 becomes -1: no tag / none).
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xffff)); }

void print_vlan(const char* label, int32_t id, int32_t prio, int id_field, const tx_flow_params* p,
                tx_param_marker marker, void* user) {
    std::printf("%s", label);
    if (id < 0) {
        std::printf("N/A\n");
        return;
    }
    std::printf("%u", static_cast<unsigned>(id));
    mark(marker, p, id_field, user);
    std::printf("/%u", static_cast<unsigned>(prio));
    mark(marker, p, id_field + 1, user);
    std::printf("\n");
}

// A class value with its name, "46 (EF)", or the number alone; N/A when unset.
void print_class(int32_t value, std::string_view name) {
    if (value < 0) {
        std::printf("N/A");
    } else if (name.empty()) {
        std::printf("%d", static_cast<int>(value));
    } else {
        std::printf("%d (%.*s)", static_cast<int>(value), static_cast<int>(name.size()), name.data());
    }
}

// The family a parameter set stands for: the given one, else the host's address form (as the library
// decides it for an entry).
int shown_family(const tx_flow_params* p) {
    if (p->family == 4 || p->family == 6) return p->family;
    return p->host && std::strchr(p->host, ':') ? 6 : 4;
}

}  // namespace

tx_flow_params tx_params_unset() {
    tx_flow_params p{};
    p.name = nullptr;
    p.flow_id = -1;
    p.iface = nullptr;
    p.state = 0;
    p.layer = 0;
    p.frame_size = -1;
    p.period = -1;
    std::memset(p.dmac, 0, sizeof(p.dmac));
    p.host = nullptr;
    p.svlan_id = -1;
    p.svlan_prio = -1;
    p.cvlan_id = -1;
    p.cvlan_prio = -1;
    p.dscp = -1;
    p.ecn = -1;
    p.family = -1;
    p.rate_unit = -1;
    p.rate = 0;
    p.burst = -1;
    return p;
}

void apply_tx_flow_params(int index, const tx_flow_params* p, zel_tx_flow* e) {
    e->index = index;
    if (p->name) copy_text(e->name, p->name);
    if (p->flow_id >= 0) e->flow_id = low16(p->flow_id);
    if (p->iface) copy_text(e->iface, p->iface);
    if (p->state != 0) e->state = tf::state_code(p->state == 2 ? tf::flow_state::on : tf::flow_state::off);
    if (p->layer != 0) e->layer = tf::layer_code(p->layer == 2 ? tf::layer::udp : tf::layer::l2);
    if (p->frame_size >= 0) e->frame_size = low16(p->frame_size);
    if (p->period >= 0) e->period = static_cast<uint32_t>(p->period);
    if (!mac_is_zero(p->dmac)) std::memcpy(e->dmac, p->dmac, sizeof(e->dmac));
    if (p->host && p->host[0]) copy_text(e->host, p->host);
    if (p->svlan_id >= 0) e->svlan_id = low16(p->svlan_id);
    if (p->svlan_prio >= 0) e->svlan_prio = low16(p->svlan_prio);
    if (p->cvlan_id >= 0) e->cvlan_id = low16(p->cvlan_id);
    if (p->cvlan_prio >= 0) e->cvlan_prio = low16(p->cvlan_prio);
    if (p->dscp >= 0) e->dscp = static_cast<uint8_t>(p->dscp);
    if (p->ecn >= 0) e->ecn = static_cast<uint8_t>(p->ecn);
    if (p->family >= 0) e->family = static_cast<uint8_t>(p->family);
    // A period and a rate replace each other, as do a single size and a mix.
    if (p->rate_unit > 0) {
        e->ext.rate_unit = static_cast<uint32_t>(p->rate_unit);
        e->ext.rate = p->rate;
    } else if (p->period >= 0) {
        e->ext.rate_unit = ZEL_RATE_NONE;
        e->ext.rate = 0;
        e->ext.burst = 0;
    }
    if (p->burst >= 0) e->ext.burst = p->burst > 1 ? static_cast<uint32_t>(p->burst) : 0;
    if (p->sizes[0] != 0) {
        std::memcpy(e->ext.sizes, p->sizes, sizeof e->ext.sizes);
        std::memcpy(e->ext.weights, p->weights, sizeof e->ext.weights);
    } else if (p->frame_size >= 0) {
        std::memset(e->ext.sizes, 0, sizeof e->ext.sizes);
        std::memset(e->ext.weights, 0, sizeof e->ext.weights);
    }
}

tx_flow_params tx_entry_to_params(const zel_tx_flow* e) {
    tx_flow_params p{};
    p.name = e->name;
    p.flow_id = e->flow_id;
    p.iface = e->iface;
    p.state = tf::is_on(e->state) ? 2 : 1;
    p.layer = tf::is_udp(e->layer) ? 2 : 1;
    p.frame_size = e->frame_size;
    p.period = static_cast<int32_t>(e->period);
    std::memcpy(p.dmac, e->dmac, sizeof(p.dmac));
    p.host = e->host;
    p.svlan_id = e->svlan_id;
    p.svlan_prio = e->svlan_prio;
    p.cvlan_id = e->cvlan_id;
    p.cvlan_prio = e->cvlan_prio;
    p.dscp = e->dscp;
    p.ecn = e->ecn;
    p.family = e->family;
    p.rate_unit = static_cast<int32_t>(e->ext.rate_unit);
    p.rate = e->ext.rate;
    p.burst = static_cast<int32_t>(e->ext.burst);
    std::memcpy(p.sizes, e->ext.sizes, sizeof p.sizes);
    std::memcpy(p.weights, e->ext.weights, sizeof p.weights);
    // A rated flow has no period.
    if (p.rate_unit > 0) p.period = -1;
    return p;
}

void print_tx_flow_params(const tx_flow_params* p, tx_param_marker marker, void* user) {
    print_flow_head(p, marker, user, {kTxFieldName, kTxFieldIface, kTxFieldState, kTxFieldLayer});
    print_count_line(" Frame size    : ", p->frame_size, " B");
    mark(marker, p, kTxFieldFrameSize, user);
    print_count_line(" Period        : ", p->period, " ms");
    mark(marker, p, kTxFieldPeriod, user);
    // The extension's lines only for a flow that has them, so that every other display stays as it was.
    if (p->rate_unit > 0) {
        zel_tx_ext x = ext_of(p);
        std::printf("\n Rate          : ");
        print_tx_rate(x, p->frame_size, p->iface);
        mark(marker, p, kTxFieldRate, user);
    }
    if (p->burst > 1) {
        std::printf("\n Burst         : %d frames", static_cast<int>(p->burst));
        mark(marker, p, kTxFieldBurst, user);
    }
    if (p->sizes[0] != 0) {
        zel_tx_ext x = ext_of(p);
        char text[128];
        zel_tx_sizes_format(&x, text, sizeof text);
        std::printf("\n Frame sizes   : %s", text);
        mark(marker, p, kTxFieldSizes, user);
    }
    print_count_line(" Flow ID       : ", p->flow_id, "");
    mark(marker, p, kTxFieldFlowId, user);
    std::printf("\n Dest MAC      : ");
    if (mac_is_zero(p->dmac)) {
        std::printf("N/A");
    } else {
        print_mac(stdout, p->dmac);
    }
    mark(marker, p, kTxFieldDmac, user);
    std::printf("\n");
    if (p->layer == 2) {
        std::printf(" Host / IP     : %s", text_or_na(p->host));
        mark(marker, p, kTxFieldHost, user);
        std::printf("\n");
    }
    print_vlan(" S-VLAN Id/pri : ", p->svlan_id, p->svlan_prio, kTxFieldSvlanId, p, marker, user);
    print_vlan(" C-VLAN Id/pri : ", p->cvlan_id, p->cvlan_prio, kTxFieldCvlanId, p, marker, user);
    // Only IPv6 is named, so that the display of an IPv4 flow stays as it was.
    if (p->layer == 2 && shown_family(p) == 6) {
        std::printf(" IP family     : IPv6");
        mark(marker, p, kTxFieldFamily, user);
        std::printf("\n");
    }
    // Only a class that was set is shown, so that the display of a flow without one stays as it was.
    if (p->dscp > 0 || p->ecn > 0) {
        std::printf(" DSCP / ECN    : ");
        print_class(p->dscp, tf::dscp_name(p->dscp));
        mark(marker, p, kTxFieldDscp, user);
        std::printf(" / ");
        print_class(p->ecn, tf::ecn_name(p->ecn));
        mark(marker, p, kTxFieldEcn, user);
        std::printf("\n");
    }
}

namespace {

// A refused combination: its message after whatever standard output holds, and EINVAL.
[[gnu::format(printf, 1, 2)]] int fail(const char* fmt, ...) {
    std::fflush(stdout);
    std::va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    return EINVAL;
}

}  // namespace

int check_tx_flow_params(const tx_flow_params* p, const zel_tx_flow* e) {
    if ((p->dscp > 0 || p->ecn > 0) && tf::is_l2(e->layer))
        return fail("Error: DSCP and ECN apply to UDP flows only: flow #%i is L2.\n", e->index);
    if (p->rate_unit > 0 && p->period >= 0)
        return fail("Error: A period and a rate replace each other: give one of them.\n");
    if (p->sizes[0] != 0 && p->frame_size >= 0)
        return fail("Error: A frame size and a frame-size mix replace each other: give one of them.\n");
    if (e->ext.burst > 1 && e->ext.rate_unit == ZEL_RATE_NONE)
        return fail("Error: A burst needs a rate: flow #%i is sent by its period.\n", e->index);
    if (p->rate_unit == ZEL_RATE_PERCENT) {
        char own[sizeof e->iface + 1] = {};
        std::memcpy(own, e->iface, sizeof e->iface);
        const char* iface = p->iface && p->iface[0] ? p->iface : own;
        if (zel::link_speed_mbps(iface) <= 0)
            return fail("Error: The link speed of %s is unknown: give the rate in fps or bit/s.\n",
                        iface[0] ? iface : "the flow's interface");
    }
    if (!tf::is_udp(e->layer)) return 0;
    const int family = zel_tx_conf_family(e);
    if ((e->family == 4 && family == 4 && std::strchr(e->host, ':')) ||
        (e->family == 6 && is_ipv4(e->host))) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: flow #%i: host %s is no IPv%d address.\n", e->index, e->host, e->family);
        return EINVAL;
    }
    // The IPv6 header is 20 bytes longer than the IPv4 one: so is the smallest frame that holds the headers
    // and the sender packet's first fields.
    const int need = std::max(tf::kMinFrameSizeIpv6,
                              static_cast<int>(tf::eth_header_len(e->svlan_id, e->cvlan_id) +
                                               tf::kIp6UdpHdrLen + tf::kSndPaddingOff + tf::kFcsLen));
    if (family == 6 && e->frame_size < need) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: frame size %d is too small for IPv6 flow #%i: %d bytes at least.\n",
                     e->frame_size, e->index, need);
        return EINVAL;
    }
    return 0;
}

double tx_rate_fps(const zel_tx_ext& x, int size, const char* iface) {
    if (x.rate_unit == ZEL_RATE_NONE) return 0;
    if (x.sizes[0] == 0 && size <= 0) return 0;
    zel_tx_conf e{};
    e.frame_size = static_cast<int16_t>(size);
    zel::pace_plan plan;
    plan.plan(e, x, x.rate_unit == ZEL_RATE_PERCENT ? zel::link_speed_mbps(iface) : 0);
    return plan.fps();
}

void print_tx_rate(const zel_tx_ext& x, int size, const char* iface) {
    char text[32];
    zel_tx_rate_format(&x, text, sizeof text);
    std::printf("%s", text);
    if (x.rate_unit == ZEL_RATE_BITS_L1) std::printf(" L1");
    if (x.rate_unit == ZEL_RATE_PERCENT) {
        const std::int64_t mbps = zel::link_speed_mbps(iface);
        if (mbps > 0)
            std::printf(" of %lld Mbit/s", static_cast<long long>(mbps));
        else
            std::printf(" of an unknown link speed");
    }
    const double fps = tx_rate_fps(x, size, iface);
    if (fps > 0) std::printf(" (%.3f fps)", fps);
}

}  // namespace zel::flowutil
