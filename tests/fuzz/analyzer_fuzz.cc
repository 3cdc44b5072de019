// Fuzz target of the analyzer's receive path: frame classification (with the VLAN tag the kernel reports as
// removed and the packet type), the hand-over to a flow and the payload parsing, over a sequence of frames on
// one flow table, then the report lines of every flow. Beyond surviving, every run checks that
//  - what the classifier hands over lies inside the frame and agrees with the frame's bytes;
//  - a refused frame, a frame of a slot that is off or of the other kind, and a payload too short for its
//    format leave the whole flow table unchanged;
//  - an accepted frame changes its own slot only, counting one frame and its bytes;
//  - every report line the flows give is one the collector accepts, with and without percentiles and
//    type-of-service items.
//
// Input: one settings byte (thread kind, removed tag, packet type, clock), the removed tag's TCI and a clock
// fraction, then frames, each a 16-bit length and its bytes.
#include <linux/if_packet.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "analyzer/classify.h"
#include "analyzer/flow_update.h"
#include "analyzer/pctl.h"
#include "analyzer/report.h"
#include "analyzer/rx_flow.h"
#include "analyzer/samples.h"
#include "analyzer/series.h"
#include "analyzer/tos.h"
#include "analyzer/tracker.h"
#include "collector/report_line.h"
#include "testframe/be.h"
#include "testframe/layout.h"

namespace {

constexpr std::uint16_t kSlots = 16;
constexpr std::uint16_t kBasePort = 20000;
constexpr std::size_t kMaxFrames = 64;
constexpr std::int64_t kClockSec = 1798761600;  // 2027-01-01

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "analyzer_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Slots of both kinds, on and off, so that the kind and state checks are crossed by the frames.
void setup_table(std::array<zel::rx::rx_flow, kSlots>& table) {
    for (std::uint16_t i = 0; i < kSlots; ++i) {
        zel::rx::rx_flow& f = table[i];
        zel::rx::flow_reset(f, static_cast<std::uint32_t>(kClockSec - 100));
        f.conf.index = i;
        f.conf.flow_id = i;
        f.conf.state = (i % 4 == 3) ? 0 : zel::tf::state_code(zel::tf::flow_state::on);
        f.conf.layer =
            (i % 2 == 0) ? zel::tf::layer_code(zel::tf::layer::l2) : zel::tf::layer_code(zel::tf::layer::udp);
        f.conf.period = 60;
        // Some UDP slots expect EF, one DSCP 0, the others no class.
        if (i % 8 == 1) f.conf.dscp = ZEL_RX_DSCP_SET | 46;
        if (i % 8 == 5) f.conf.dscp = ZEL_RX_DSCP_SET;
    }
    // Percentile histograms on every slot with a start time (the off ones too, as a failed read leaves them),
    // kept from run to run and emptied by the attach.
    static zel::rx::pctl_pool pool;
    std::FILE* devnull = std::fopen("/dev/null", "w");
    zel::rx::pctl_attach(pool, table.data(), kSlots, devnull ? devnull : stderr);
    if (devnull) std::fclose(devnull);
}

bool same(const zel::rx::rx_flow& a, const zel::rx::rx_flow& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::uint16_t be16_at(std::span<const std::uint8_t> b, std::size_t off) {
    std::uint16_t v = 0;
    check(zel::tf::get_be16(b, off, v), "classifier handed over a field outside the frame");
    return v;
}

std::uint32_t be32_at(std::span<const std::uint8_t> b, std::size_t off) {
    std::uint32_t v = 0;
    check(zel::tf::get_be32(b, off, v), "classifier handed over a field outside the frame");
    return v;
}

// What the classifier says must agree with the frame's own bytes.
void check_verdict(const zel::rx::classified& c, std::span<const std::uint8_t> b, int pkttype,
                   zel::rx::removed_tag tag, const zel::rx::classify_settings& s) {
    if (pkttype != PACKET_HOST) {
        check(c.what == zel::rx::verdict::drop, "a frame for another host was not dropped");
        return;
    }
    if (b.size() < zel::tf::kEthHdrLen) {
        check(c.what == zel::rx::verdict::small, "a frame shorter than its header was not refused as small");
        return;
    }
    if (c.what == zel::rx::verdict::small) fail("a frame with a whole header was refused as small");
    if (c.what == zel::rx::verdict::drop) return;
    const std::size_t wire = b.size() + (tag.present ? zel::tf::kVlanTagLen : 0);
    check(c.tag_off == 0 || (c.tag_off == zel::tf::kVlanTagLen && tag.present),
          "tag offset without a removed tag");
    const std::uint16_t ethertype = be16_at(b, zel::tf::kEthTypeOff + c.tag_off);
    check(ethertype == s.ethertype || (zel::tf::is_udp(s.kind) && ethertype == zel::tf::kEthertypeIpv6),
          "a frame of another Ethertype was taken");
    if (c.what == zel::rx::verdict::big_id) {
        check(c.flow_id >= s.slots, "a flow ID inside the table refused as too big");
        return;
    }
    check(c.flow_id < s.slots, "a flow ID beyond the table was handed over");
    if (c.what == zel::rx::verdict::l2) {
        check(zel::tf::is_l2(s.kind), "an L2 frame handed to the UDP thread");
        check(c.trailer.wire_len == static_cast<std::uint16_t>(wire), "L2 wire length");
        check(c.flow_id == be16_at(b, b.size() - zel::tf::kL2FlowIdFromEnd),
              "L2 flow ID is not the trailer's");
        check(c.trailer.seq == be32_at(b, b.size() - zel::tf::kL2SeqFromEnd), "L2 sequence number");
        check(c.trailer.tx_counter == be32_at(b, b.size() - zel::tf::kL2TxCounterFromEnd),
              "L2 transmit counter");
        check(c.trailer.rx_counter == be32_at(b, b.size() - zel::tf::kL2RxCounterFromEnd),
              "L2 receive counter");
        return;
    }
    check(c.what == zel::rx::verdict::udp, "unknown verdict");
    check(zel::tf::is_udp(s.kind), "a UDP frame handed to the L2 thread");
    // IPv4: UDP behind a 20-byte header; IPv6: right behind the 40-byte fixed header, nothing in between.
    const bool v6 = c.family == 6;
    check(c.family == 4 || v6, "UDP frame of no IP version");
    check(!v6 || be16_at(b, c.tag_off + 12) == zel::tf::kEthertypeIpv6, "IPv6 frame without its Ethertype");
    check(v6 || be16_at(b, c.tag_off + 12) == zel::tf::kEthertypeIpv4, "IPv4 frame without its Ethertype");
    const std::size_t hdr = v6 ? 40 : 20;
    check(c.payload_off == c.tag_off + 14 + hdr + 8, "UDP payload offset");
    check(c.payload_off < b.size() && c.payload_off + c.payload_len == b.size(),
          "UDP payload outside the frame");
    check(b[c.tag_off + (v6 ? 20 : 23)] == zel::tf::kIpProtoUdp, "a frame of another IP protocol was taken");
    check(!v6 || (b[c.tag_off + 14] >> 4) == 6, "an IPv6 frame of another version was taken");
    const std::uint16_t sport = be16_at(b, c.tag_off + 14 + hdr),
                        dport = be16_at(b, c.tag_off + 14 + hdr + 2);
    if (c.kind == zel::rx::payload_kind::reflected)
        check(dport > s.base_port && c.flow_id == dport - s.base_port,
              "reflected frame's flow from its ports");
    else
        check(dport == s.base_port && sport > s.base_port && c.flow_id == sport - s.base_port,
              "sender frame's flow from its ports");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t opts = data[0];
    zel::rx::classify_settings s{};
    s.kind = (opts & 1) ? zel::tf::layer_code(zel::tf::layer::udp) : zel::tf::layer_code(zel::tf::layer::l2);
    s.ethertype = zel::tf::is_udp(s.kind) ? zel::tf::kEthertypeIpv4 : zel::tf::kDefaultEthertype;
    s.base_port = kBasePort;
    s.slots = kSlots;
    const zel::rx::removed_tag tag{(opts & 2) != 0, static_cast<std::uint16_t>((data[1] << 8) | data[2])};
    const int pkttype = (opts & 4) ? PACKET_OTHERHOST : PACKET_HOST;
    const zel::rx::local_clock now{(opts & 8) == 0, kClockSec + ((opts >> 4) & 3), data[3] * 3900};
    data += 4;
    size -= 4;

    auto table = std::make_unique<std::array<zel::rx::rx_flow, kSlots>>();
    setup_table(*table);
    for (std::size_t n = 0; n < kMaxFrames && size >= 2; ++n) {
        std::size_t len = (std::size_t{data[0]} << 8) | data[1];
        data += 2;
        size -= 2;
        if (len > size) len = size;
        if (len > zel::tf::kFrameBufSize) len = zel::tf::kFrameBufSize;
        // Each frame in a heap block of exactly its length, so that any read beyond it is caught.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[len ? len : 1]);
        if (len) std::memcpy(copy.get(), data, len);
        data += len;
        size -= len;
        const std::span<const std::uint8_t> frame(copy.get(), len);

        const zel::rx::classified c = zel::rx::classify_frame(frame, pkttype, tag, s);
        check_verdict(c, frame, pkttype, tag, s);

        const auto before = *table;
        bool applied = false;
        if (c.what == zel::rx::verdict::l2 || c.what == zel::rx::verdict::udp) {
            // The receive thread's hand-over: only a slot that is on and of the thread's kind is touched.
            zel::rx::rx_flow& f = (*table)[c.flow_id];
            if (zel::tf::is_on(f.conf.state) && f.conf.layer == static_cast<std::int32_t>(s.kind)) {
                if (zel::tf::is_l2(s.kind)) {
                    zel::rx::apply_l2_sample(f, c.trailer);
                    applied = true;
                } else {
                    const auto payload = frame.subspan(c.payload_off, c.payload_len);
                    zel::rx::delay_sample d;
                    if (payload.size() >= zel::rx::min_payload(c.kind) &&
                        zel::rx::parse_payload(c.kind, payload, now, d) == 0) {
                        check(d.bytes == payload.size(), "sample bytes are not the payload's length");
                        zel::rx::apply_delay_sample(f, d);
                        zel::rx::tos_update(f, c.tos);
                        applied = true;
                    }
                }
            }
        }
        for (std::uint16_t i = 0; i < kSlots; ++i) {
            if (applied && i == c.flow_id) continue;
            check(same((*table)[i], before[i]), "a refused or foreign frame changed the flow table");
        }
        if (applied) {
            const zel::rx::rx_flow& f = (*table)[c.flow_id];
            const zel::rx::rx_flow& b = before[c.flow_id];
            check(f.seq.frames == b.seq.frames + 1 || f.seq.frames == 1,
                  "an accepted frame was not counted once");
            const std::uint64_t add = zel::tf::is_l2(s.kind) ? c.trailer.wire_len : c.payload_len;
            check(f.seq.bytes == (f.seq.frames == 1 ? 0 : b.seq.bytes) + add,
                  "an accepted frame's bytes were not counted");
            check(f.seq.duplicates <= f.seq.frames && f.seq.reordered <= f.seq.frames,
                  "more duplicates or reorders than frames");
            check(f.tos_diff <= f.seq.frames && f.tos_ce <= f.seq.frames,
                  "more re-marked or CE frames than frames");
            check(f.conf.dscp != 0 || f.tos_diff == 0, "re-marked frames of a flow that expects no class");
            check(zel::tf::is_l2(s.kind) ? f.tos_seen == 0 : f.tos_seen == 1 && f.tos_last == c.tos >> 2,
                  "the last DSCP is not the accepted frame's");
        }
    }

    // Every report line the flows now give must be one the collector takes.
    for (int n = 0; n < 4 * kSlots; ++n) {
        zel::rx::rx_flow& f = (*table)[n / 4];
        const bool percentiles = n % 2 == 1;
        const bool tos = n % 4 >= 2;
        zel::rx::compute_lost(f.seq);
        zel::rx::compute_averages(f);
        char* text = nullptr;
        std::size_t text_len = 0;
        FILE* mem = open_memstream(&text, &text_len);
        if (!mem) fail("open_memstream");
        zel::rx::write_flow_line(mem, f, kClockSec, percentiles, tos);
        std::fclose(mem);
        zel::collect::report_line line{};
        const int rc = zel::collect::parse_report_line(std::string_view(text, text_len),
                                                       zel::collect::stream_kind::analyzer, &line);
        if (rc != zel::collect::parse_ok) {
            std::fprintf(stderr, "line: %s\nparse: %s\n", text, zel::collect::parse_status_text(rc));
            fail("a report line the collector refuses");
        }
        check(line.rx.frames == f.seq.frames && line.rx.lost == f.seq.lost, "report line figures");
        check(line.rx.has_pctl == percentiles, "percentile items where none were asked for, or none");
        check(line.rx.has_tos == tos, "type-of-service items where none were asked for, or none");
        check(!tos || (line.rx.dscp_mismatch == f.tos_diff && line.rx.ecn_ce == f.tos_ce &&
                       line.rx.dscp_last == (f.tos_seen ? f.tos_last : -1)),
              "type-of-service figures of the report line");
        for (int k = 0; percentiles && k < zel::rx::kSeriesCount; ++k) {
            // A percentile lies within the interval's samples: never above the maximum or below the minimum.
            const zel::collect::opt_real& p99 = line.rx.pctl[k * 3 + 2];
            const zel::collect::opt_real& max = line.rx.delays[k * 4 + 1];
            if (p99.present && max.present && f.hist[k] && f.hist[k]->count == f.delay_count)
                check(p99.value <= max.value, "P99 above the maximum");
        }
        std::free(text);
    }
    return 0;
}
