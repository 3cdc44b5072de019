// Frame template building per flow. Everything a frame needs except its send-time stamps is written here
// once, so that the send pass only writes a few bytes per frame.
#include "generator/setup.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "generator/assign_records.h"
#include "testframe/frame.h"
#include "testframe/traffic_class.h"

namespace zel::gen {

namespace {

void describe(const zel_tx_conf& r, const build_env& env, zel::tf::frame_desc& d) {
    d.size = r.frame_size;
    d.layer = r.layer;
    d.flow_id = static_cast<std::uint16_t>(r.flow_id);
    std::memcpy(d.src_mac, env.src_mac, 6);
    d.ethertype = env.ethertype;
    d.svlan_id = r.svlan_id;
    d.svlan_prio = r.svlan_prio;
    d.cvlan_id = r.cvlan_id;
    d.cvlan_prio = r.cvlan_prio;
    d.src_ip = ntohl(env.src_ip);
    d.base_port = env.udp_port;
    d.tos = zel::tf::tos_byte(r.dscp, r.ecn);
}

// A flow with a rate or a mix gets its pace state; one whose rate cannot be known is not sent.
int plan_pace(slot_table& t, std::size_t i, const build_env& env, const char* file) {
    flow_slot& s = t.slot(i);
    const zel_tx_flow& r = *s.rec;
    if (r.ext.rate_unit == ZEL_RATE_NONE && r.ext.sizes[0] == 0) return 0;
    auto p = std::make_unique<flow_pace>();
    p->plan.plan(r, r.ext, env.link_mbps);
    const bool known = zel::tf::is_l2(r.layer) || zel::tf::is_udp(r.layer);
    const std::size_t need = !known ? 0
                             : zel::tf::is_l2(r.layer)
                                 ? s.hdr_len + zel::tf::kL2TrailerLen
                                 : s.hdr_len + zel::tf::kIpUdpHdrLen + zel::tf::kRxTsTrailerLen;
    for (std::uint16_t size : p->plan.cycle)
        if (size < zel::tf::kFcsLen || size - zel::tf::kFcsLen > zel::tf::kFrameBufSize ||
            size - zel::tf::kFcsLen < need) {
            std::fprintf(env.err, "ERROR: Frame size %d is too small for its headers (file: %s)\n", size,
                         file);
            s.sendable = 0;
            return 0;
        }
    if (r.ext.rate_unit != ZEL_RATE_NONE && !p->rated()) {
        std::fprintf(env.err, "ERROR: The link speed of %s is unknown, flow not sent (file: %s)\n", env.iface,
                     file);
        s.sendable = 0;
        return 0;
    }
    s.paced = p->rated() ? 1 : 0;
    s.mixed = p->plan.cycle.size() > 1 || p->plan.cycle[0] != r.frame_size ? 1 : 0;
    if (p->rated() && (p->plan.fps() >= kPaceCopiesFps || p->plan.burst > 1)) {
        const auto tmpl = t.buffer(i);
        p->copies.resize(kPaceCopies * zel::tf::kFrameBufSize);
        for (std::size_t c = 0; c < kPaceCopies; ++c) {
            std::copy(tmpl.begin(), tmpl.end(),
                      p->copies.begin() + static_cast<std::ptrdiff_t>(c * zel::tf::kFrameBufSize));
            p->copy_len[c] = s.frame_len;
        }
    }
    t.set_pace(i, std::move(p));
    return 0;
}

}  // namespace

int build_template(slot_table& t, std::size_t i, const build_env& env) {
    flow_slot& s = t.slot(i);
    const zel_tx_conf& r = *s.rec;
    char file[96];
    flow_file_name(file, sizeof file, r);

    s.seq = 0;
    s.packets = s.bytes = s.dropped = 0;
    s.sendable = 0;
    s.paced = s.mixed = 0;
    t.set_pace(i, nullptr);
    s.frame_len = s.hdr_len = s.payload_off = s.payload_len = s.stamp_off = 0;
    auto buf = t.buffer(i);
    std::fill(buf.begin(), buf.end(), std::uint8_t{0});
    s.used = 1;
    s.mark = zel::tf::generator_mark(r.layer, r.svlan_id, r.cvlan_id);

    // The buffer bounds every frame; a size the library let through but the buffer cannot hold is never sent.
    const int size = r.frame_size;
    if (size < static_cast<int>(zel::tf::kFcsLen) || size - zel::tf::kFcsLen > zel::tf::kFrameBufSize) {
        std::fprintf(env.err, "ERROR: Frame size %d does not fit the frame buffer (file: %s)\n", size, file);
        return 0;
    }
    const auto len = static_cast<std::uint16_t>(size - zel::tf::kFcsLen);

    if (!zel::tf::is_l2(r.layer) && !zel::tf::is_udp(r.layer)) {
        // An unknown layer goes out as an all-zero frame of its size, marked as neither kind.
        s.frame_len = s.payload_len = len;
        s.sendable = 1;
        return plan_pace(t, i, env, file);
    }

    zel::tf::frame_desc d;
    describe(r, env, d);
    if (zel::tf::is_udp(r.layer)) {
        char host[sizeof r.host + 1] = {};
        std::memcpy(host, r.host, sizeof r.host);
        // The address as text for the neighbour request, of either family.
        char text[INET6_ADDRSTRLEN] = {};
        d.family = zel_tx_conf_family(&r);
        if (d.family == 6) {
            if (env.res->host_ipv6(host, d.dst_ip6) != 0 ||
                !inet_ntop(AF_INET6, d.dst_ip6, text, sizeof text)) {
                std::fprintf(env.err, "ERROR: Can't resolve host %s, flow not sent (file: %s)\n", host, file);
                return EAGAIN;
            }
            // Without an address of the kind the frames leave from the unspecified one, as an IPv4 flow's
            // leave from 0.0.0.0 while the interface has none.
            if (env.res->source_ipv6(env.iface, d.dst_ip6, d.src_ip6) != 0)
                std::memset(d.src_ip6, 0, sizeof d.src_ip6);
        } else {
            in_addr a{};
            if (env.res->host_ipv4(host, text) != 0 || inet_pton(AF_INET, text, &a) != 1) {
                std::fprintf(env.err, "ERROR: Can't resolve host %s, flow not sent (file: %s)\n", host, file);
                return EAGAIN;
            }
            d.dst_ip = ntohl(a.s_addr);
        }
        if (env.default_dmac && std::memcmp(r.dmac, env.default_dmac, 6) == 0) {
            std::uint8_t mac[6];
            // Without an answer the previous destination stays (all zero for a new slot).
            if (env.res->arp(text, env.iface, mac) == 0) std::memcpy(s.dmac, mac, 6);
        } else {
            std::memcpy(s.dmac, r.dmac, 6);
        }
        std::memcpy(d.dst_mac, s.dmac, 6);
    } else {
        std::memcpy(d.dst_mac, r.dmac, 6);
    }

    std::size_t l = 0, h = 0;
    if (zel::tf::frame_build(d, buf, &l, &h) != 0) {
        std::fprintf(env.err, "ERROR: Frame size %d is too small for its headers (file: %s)\n", size, file);
        return 0;
    }
    s.frame_len = static_cast<std::uint16_t>(l);
    s.hdr_len = static_cast<std::uint16_t>(h);
    if (zel::tf::is_l2(r.layer)) {
        s.payload_off = static_cast<std::uint16_t>(h);
        s.stamp_off = static_cast<std::uint16_t>(l - zel::tf::kL2TrailerLen);
    } else {
        s.payload_off = static_cast<std::uint16_t>(h + zel::tf::ip_udp_hdr_len(d.family));
        s.stamp_off = static_cast<std::uint16_t>(l - zel::tf::kRxTsTrailerLen);
    }
    s.payload_len = static_cast<std::uint16_t>(l - s.payload_off);
    s.sendable = 1;
    return plan_pace(t, i, env, file);
}

void setup_flows(slot_table& t, const build_env& env) {
    if (env.log) std::fputs("Flows setup in progress...\n", env.log);
    for (std::size_t i = 0; i < t.size(); ++i) {
        flow_slot& s = t.slot(i);
        if (!s.present || s.ready) continue;
        if (env.log) std::fprintf(env.log, "Flow #%zu setup in progress...\n", i);
        if (build_template(t, i, env) == 0) s.ready = 1;
        if (env.touched) env.touched->push_back(static_cast<std::uint32_t>(i));
    }
    if (env.log) std::fputs("Flows setup ended!\n", env.log);
    t.rebuild_enabled();
}

void mark_all_for_setup(slot_table& t, const build_env& env) {
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t.slot(i).ready) t.slot(i).ready = 0;
    setup_flows(t, env);
}

void mark_ipv6_for_setup(slot_table& t, const build_env& env) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        flow_slot& s = t.slot(i);
        if (s.ready && s.rec && zel::tf::is_udp(s.rec->layer) && zel_tx_conf_family(s.rec) == 6) s.ready = 0;
    }
    setup_flows(t, env);
}

}  // namespace zel::gen
