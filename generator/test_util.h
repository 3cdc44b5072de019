// Shared fixtures of the generator's unit tests: records, record arrays as the configuration library hands
// them out, a stand-in resolver and a recording socket.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "generator/send_pass.h"
#include "generator/setup.h"
#include "generator/slot_table.h"
#include "testframe/frame.h"
#include "tests/lib/test_kit.h"

namespace zel::gen::test {

inline constexpr std::uint8_t kDefaultDmac[6] = {0x02, 0x5A, 0x45, 0x4C, 0x00, 0x00};

inline zel_tx_flow record(int index, int layer = zel::tf::layer_code(zel::tf::layer::l2),
                          std::uint32_t period = 1,
                          int state = zel::tf::state_code(zel::tf::flow_state::on)) {
    zel_tx_flow r;
    std::memset(&r, 0, sizeof r);
    r.index = index;
    r.flow_id = static_cast<std::int16_t>(index);
    r.state = state;
    r.layer = layer;
    r.frame_size = 64;
    r.period = period;
    for (int i = 0; i < 6; ++i) r.dmac[i] = static_cast<std::uint8_t>(0x10 + i);
    std::strcpy(r.host, "198.18.0.2");
    r.svlan_id = -1;
    r.cvlan_id = -1;
    return r;
}

// A heap array as zel_tx_flow_read returns it.
inline zel_tx_flow* array(std::initializer_list<zel_tx_flow> recs) {
    auto* a = static_cast<zel_tx_flow*>(std::malloc(sizeof(zel_tx_flow) * (recs.size() ? recs.size() : 1)));
    std::size_t i = 0;
    for (const auto& r : recs) a[i++] = r;
    return a;
}

class fake_resolver : public resolver {
  public:
    int host_ipv4(const char* host, char dotted[16]) override {
        ++host_calls;
        if (std::string(host) == "unresolvable") return -1;
        if (std::string(host) == "peer") host = "198.18.0.2";
        std::strncpy(dotted, host, 15);
        dotted[15] = '\0';
        return 0;
    }
    int arp(const char* dotted, const char*, std::uint8_t mac[6]) override {
        ++arp_calls;
        last_arp = dotted;
        if (!arp_ok || (last_arp != "198.18.0.2" && last_arp != "2001:db8::2" && last_arp != "fe80::2"))
            return -1;
        std::memcpy(mac, arp_mac, 6);
        return 0;
    }
    // IPv6: literals as they are, "peer6" as 2001:db8::2; the interface has 2001:db8::1 and fe80::1, or
    // no IPv6 address when has_ipv6 is false.
    int host_ipv6(const char* host, std::uint8_t addr[16]) override {
        ++host_calls;
        const std::string h = host == std::string("peer6") ? "2001:db8::2" : host;
        return inet_pton(AF_INET6, h.c_str(), addr) == 1 ? 0 : -1;
    }
    int source_ipv6(const char*, const std::uint8_t dst[16], std::uint8_t src[16]) override {
        if (!has_ipv6) return -1;
        const bool link = dst[0] == 0xfe && (dst[1] & 0xc0) == 0x80;
        return inet_pton(AF_INET6, link ? "fe80::1" : global6.c_str(), src) == 1 ? 0 : -1;
    }
    int host_calls = 0, arp_calls = 0;
    bool has_ipv6 = true;
    std::string global6 = "2001:db8::1";
    std::string last_arp;  // the address text of the last ARP or neighbour request
    bool arp_ok = true;
    std::uint8_t arp_mac[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
};

struct sent_frame {
    std::uint32_t mark;
    std::vector<std::uint8_t> bytes;
};

// Records every frame with its mark in order; sends can be made to fail.
struct recording_io {
    std::vector<sent_frame> frames;
    int marks = 0;       // frames handed over, each with its mark
    int fail_sends = 0;  // this many sends fail before they succeed again
    int fail_nth = -1;   // the frame handed over as number fail_nth (counting from 0) fails
    int batches = 0;
    zel::tf::ntp_ts clock{3908988800u, 4294};

    bool wall_clock(zel::tf::ntp_ts& ts) {
        ts = clock;
        return true;
    }
    // As the raw socket's side: a frame behind a failed one of its own flow in the batch is not sent.
    void send(std::span<const out_frame> batch, std::span<bool> sent) {
        ++batches;
        std::vector<std::uint16_t> failed;
        for (std::size_t k = 0; k < batch.size(); ++k) {
            if (std::find(failed.begin(), failed.end(), batch[k].flow) != failed.end()) {
                sent[k] = false;
                continue;
            }
            const bool nth = marks == fail_nth;
            ++marks;
            if (fail_sends > 0 || nth) {
                if (!nth) --fail_sends;
                sent[k] = false;
                failed.push_back(batch[k].flow);
                continue;
            }
            frames.push_back({batch[k].mark, {batch[k].bytes.begin(), batch[k].bytes.end()}});
            sent[k] = true;
        }
    }
};

// Reads the 16-bit flow ID and 32-bit sequence number of an L2 test frame from its trailer.
inline std::uint16_t l2_flow(const std::vector<std::uint8_t>& f) {
    return static_cast<std::uint16_t>((f[f.size() - 14] << 8) | f[f.size() - 13]);
}
inline std::uint32_t be32_at(const std::vector<std::uint8_t>& f, std::size_t off) {
    return (std::uint32_t{f[off]} << 24) | (std::uint32_t{f[off + 1]} << 16) |
           (std::uint32_t{f[off + 2]} << 8) | f[off + 3];
}
inline std::uint32_t l2_seq(const std::vector<std::uint8_t>& f) { return be32_at(f, f.size() - 12); }

// A table of n slots loaded with recs and set up.
struct loaded_table {
    slot_table table;
    fake_resolver res;
    build_env env;
    zel::test::mem_stream err_text;
    std::FILE* err = err_text.file();

    explicit loaded_table(std::size_t n) {
        table.allocate(n);
        env.iface = "gbe0";
        const std::uint8_t src[6] = {0x02, 0, 0, 0, 0, 0x01};
        std::memcpy(env.src_mac, src, 6);
        env.src_ip = htonl(0xC6120001);
        env.default_dmac = kDefaultDmac;
        env.res = &res;
        env.err = err;
    }
    std::string errors() { return err_text.text(); }
};

}  // namespace zel::gen::test
