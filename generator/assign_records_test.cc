// Unit tests of the reload decisions and the flow setup: which slots keep their template, sequence and
// counters, which restart, which are emptied or skipped, and how destinations are resolved.
#include "generator/assign_records.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "generator/send_pass.h"
#include "generator/setup.h"
#include "generator/test_util.h"
#include "testframe/traffic_class.h"
#include "tests/lib/test_kit.h"

namespace zel::gen {
namespace {

using test::loaded_table;
using test::record;
using test::recording_io;

// Runs ticks 1..n on the table.
void run(loaded_table& lt, std::uint64_t from, std::uint64_t to) {
    recording_io io;
    for (std::uint64_t t = from; t <= to; ++t) send_pass(lt.table, t, io);
}

struct reload : ::testing::Test {
    loaded_table lt{300};
    zel::test::mem_stream log;

    void SetUp() override {
        apply_records(lt.table, test::array({record(3), record(5), record(7)}), 3, lt.err);
        setup_flows(lt.table, lt.env);
        run(lt, 1, 10);
    }
    // A second read with recs, set up with progress messages captured.
    std::string reread(zel_tx_flow* recs, int n) {
        lt.env.log = log.file();
        apply_records(lt.table, recs, n, lt.err);
        setup_flows(lt.table, lt.env);
        return log.text();
    }
};

TEST_F(reload, UnchangedFlowsKeepSequenceAndCounters) {
    std::string msgs = reread(test::array({record(3), record(5), record(7)}), 3);
    EXPECT_EQ(msgs, "Flows setup in progress...\nFlows setup ended!\n");
    for (int i : {3, 5, 7}) {
        EXPECT_EQ(lt.table.slot(i).seq, 10u);
        EXPECT_EQ(lt.table.slot(i).packets, 10u);
    }
}

TEST_F(reload, ChangedFlowRestartsAloneFromZero) {
    auto changed = record(5, 0, 2);
    std::string msgs = reread(test::array({record(3), changed, record(7)}), 3);
    EXPECT_EQ(msgs, "Flows setup in progress...\nFlow #5 setup in progress...\nFlows setup ended!\n");
    EXPECT_EQ(lt.table.slot(5).seq, 0u);
    EXPECT_EQ(lt.table.slot(5).packets, 0u);
    EXPECT_EQ(lt.table.slot(3).seq, 10u);
    EXPECT_EQ(lt.table.slot(7).seq, 10u);
}

TEST_F(reload, AnyByteCountsAsAChange) {
    auto changed = record(7);
    changed.pad3[1] = 1;  // even a byte no field uses
    reread(test::array({record(3), record(5), changed}), 3);
    EXPECT_EQ(lt.table.slot(7).seq, 0u);
    EXPECT_EQ(lt.table.slot(3).seq, 10u);
}

TEST_F(reload, DeletedFlowIsEmptied) {
    reread(test::array({record(3), record(5)}), 2);
    const flow_slot& s = lt.table.slot(7);
    EXPECT_EQ(s.rec, nullptr);
    EXPECT_EQ(s.packets, 0u);
    EXPECT_EQ(s.seq, 0u);
    EXPECT_EQ(s.present, 0);
    auto buf = lt.table.buffer(7);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(lt.table.enabled().size(), 2u);
    EXPECT_EQ(lt.table.enabled()[1], 5);
}

TEST_F(reload, IndexOutOfRangeIsSkippedWithItsMessage) {
    reread(test::array({record(3), record(3000), record(5), record(7), record(-1)}), 5);
    EXPECT_EQ(lt.errors(),
              "ERROR: Index  3000 is more than 300, skipped\n"
              "ERROR: Index  -1 is more than 300, skipped\n");
    EXPECT_EQ(lt.table.slot(3).seq, 10u);
    EXPECT_EQ(lt.table.enabled().size(), 3u);
}

TEST_F(reload, NewFlowStartsFromZero) {
    reread(test::array({record(3), record(5), record(7), record(9)}), 4);
    EXPECT_EQ(lt.table.slot(9).ready, 1);
    EXPECT_EQ(lt.table.slot(9).seq, 0u);
    ASSERT_EQ(lt.table.enabled().size(), 4u);
}

// Only records with the same index can push the enabled count past the slot count; once it is past, the
// following records are skipped with their message.
TEST(Reload, TooManyEnabledAreSkipped) {
    loaded_table lt{2};
    apply_records(lt.table,
                  test::array({record(0), record(1), record(1, 0, 2), record(0, 0, 3), record(1, 0, 4, 0)}),
                  5, lt.err);
    EXPECT_EQ(lt.errors(),
              "ERROR: Configuration file 0 skipped (max count of enabled flows = 2)\n"
              "ERROR: Configuration file 1 skipped (max count of enabled flows = 2)\n");
    EXPECT_EQ(lt.table.slot(1).rec->period, 2u);  // the later record of the same index replaced the earlier
    EXPECT_EQ(lt.table.slot(0).rec->period, 1u);
}

TEST(Reload, NoSlotsSkipsEveryRecord) {
    loaded_table lt{0};
    apply_records(lt.table, test::array({record(0), record(1)}), 2, lt.err);
    setup_flows(lt.table, lt.env);
    EXPECT_EQ(lt.errors(),
              "ERROR: Index  0 is more than 0, skipped\n"
              "ERROR: Index  1 is more than 0, skipped\n");
    EXPECT_EQ(lt.table.enabled().size(), 0u);
}

TEST(Reload, EmptyReadEmptiesEverything) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({record(1)}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    apply_records(lt.table, nullptr, 0, lt.err);
    EXPECT_EQ(lt.table.slot(1).rec, nullptr);
    EXPECT_EQ(lt.table.enabled().size(), 0u);
}

TEST(Setup, DefaultDmacIsResolvedByArpForUdpOnly) {
    loaded_table lt{4};
    auto udp = record(0, zel::tf::layer_code(zel::tf::layer::udp));
    std::memcpy(udp.dmac, test::kDefaultDmac, 6);
    auto l2 = record(1, zel::tf::layer_code(zel::tf::layer::l2));
    std::memcpy(l2.dmac, test::kDefaultDmac, 6);
    apply_records(lt.table, test::array({udp, l2}), 2, lt.err);
    setup_flows(lt.table, lt.env);
    EXPECT_EQ(lt.res.arp_calls, 1);
    auto b0 = lt.table.buffer(0);
    EXPECT_TRUE(std::equal(b0.begin(), b0.begin() + 6, lt.res.arp_mac));
    auto b1 = lt.table.buffer(1);
    EXPECT_TRUE(std::equal(b1.begin(), b1.begin() + 6, test::kDefaultDmac));  // L2 keeps it as configured
}

TEST(Setup, ArpFailureKeepsThePreviousMacAllZeroWhenNew) {
    loaded_table lt{4};
    auto udp = record(0, zel::tf::layer_code(zel::tf::layer::udp));
    std::memcpy(udp.dmac, test::kDefaultDmac, 6);
    lt.res.arp_ok = false;
    apply_records(lt.table, test::array({udp}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    auto b = lt.table.buffer(0);
    EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 6, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(lt.table.slot(0).sendable, 1);

    // Resolved once, the address survives a later failed ARP on a rebuild.
    lt.res.arp_ok = true;
    mark_all_for_setup(lt.table, lt.env);
    lt.res.arp_ok = false;
    mark_all_for_setup(lt.table, lt.env);
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 6, lt.res.arp_mac));
}

TEST(Setup, UnresolvableHostIsReportedOncePerSetupAndNotSent) {
    loaded_table lt{4};
    auto bad = record(2, zel::tf::layer_code(zel::tf::layer::udp));
    std::strcpy(bad.host, "unresolvable");
    std::strcpy(bad.name, "far");
    apply_records(lt.table, test::array({bad, record(3, zel::tf::layer_code(zel::tf::layer::udp))}), 2,
                  lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    for (std::uint64_t t = 1; t <= 5; ++t) send_pass(lt.table, t, io);
    EXPECT_EQ(io.frames.size(), 5u);
    EXPECT_EQ(lt.table.slot(2).packets, 0u);
    EXPECT_EQ(lt.errors(), "ERROR: Can't resolve host unresolvable, flow not sent (file: 0002-far)\n");
    // The next setup tries again (the operator may have fixed the name service) and reports it again.
    apply_records(lt.table, test::array({bad, record(3, zel::tf::layer_code(zel::tf::layer::udp))}), 2,
                  lt.err);
    setup_flows(lt.table, lt.env);
    EXPECT_EQ(lt.errors(),
              "ERROR: Can't resolve host unresolvable, flow not sent (file: 0002-far)\n"
              "ERROR: Can't resolve host unresolvable, flow not sent (file: 0002-far)\n");
    EXPECT_EQ(lt.table.slot(3).seq, 5u);  // the sound flow went on
}

TEST(Setup, HostNamesResolve) {
    loaded_table lt{4};
    auto r = record(0, zel::tf::layer_code(zel::tf::layer::udp));
    std::strcpy(r.host, "peer");
    apply_records(lt.table, test::array({r}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    auto b = lt.table.buffer(0);
    const std::uint8_t dst[4] = {198, 18, 0, 2};
    EXPECT_TRUE(std::equal(b.begin() + 30, b.begin() + 34, dst));
}

// A UDP flow to an IPv6 host: the frame is the one testframe builds for IPv6 with the interface's global
// source (link-local for a link-local host), the MAC from neighbour discovery, and the stamps of the send
// pass keep its checksum right.
TEST(Setup, Ipv6FlowsFromHostOrFamily) {
    struct row {
        const char* host;
        int family;
        const char* src;
        const char* dst;
        bool arp;
    } rows[] = {
        {"2001:db8::2", 0, "2001:db8::1", "2001:db8::2", true},
        {"fe80::2", 0, "fe80::1", "fe80::2", true},
        {"peer6", 6, "2001:db8::1", "2001:db8::2", true},
        {"2001:db8::7", 6, "2001:db8::1", "2001:db8::7", false},  // no neighbour answers: all-zero MAC
    };
    for (const row& w : rows) {
        loaded_table lt{4};
        auto r = record(1, zel::tf::layer_code(zel::tf::layer::udp));
        std::memcpy(r.dmac, test::kDefaultDmac, 6);
        std::strcpy(r.host, w.host);
        r.family = static_cast<std::uint8_t>(w.family);
        r.frame_size = 128;
        r.dscp = 46;
        apply_records(lt.table, test::array({r}), 1, lt.err);
        setup_flows(lt.table, lt.env);
        EXPECT_EQ(lt.errors(), "") << w.host;
        EXPECT_EQ(lt.res.last_arp, w.dst) << w.host;
        const flow_slot& s = lt.table.slot(1);
        ASSERT_EQ(s.sendable, 1) << w.host;
        EXPECT_EQ(s.payload_off, 14 + 48) << w.host;
        EXPECT_EQ(s.payload_len, 124 - 62) << w.host;

        zel::tf::frame_desc d;
        d.size = 128;
        d.layer = zel::tf::layer_code(zel::tf::layer::udp);
        d.flow_id = 1;
        d.family = 6;
        d.tos = zel::tf::tos_byte(46, 0);
        std::memcpy(d.src_mac, lt.env.src_mac, 6);
        if (w.arp) std::memcpy(d.dst_mac, lt.res.arp_mac, 6);
        inet_pton(AF_INET6, w.src, d.src_ip6);
        inet_pton(AF_INET6, w.dst, d.dst_ip6);
        std::array<std::uint8_t, zel::tf::kFrameBufSize> want{};
        std::size_t len = 0, h = 0;
        ASSERT_EQ(zel::tf::frame_build(d, want, &len, &h), 0);
        recording_io io;
        send_pass(lt.table, 1, io);
        ASSERT_EQ(io.frames.size(), 1u);
        zel::tf::frame_stamp_udp(std::span<std::uint8_t>(want).first(len), h, 0, io.clock);
        EXPECT_EQ(io.frames[0].bytes, std::vector<std::uint8_t>(want.begin(), want.begin() + 124)) << w.host;
        EXPECT_EQ(io.frames[0].mark, 0x03AABBCCu);
    }
    // Without an IPv6 address of its own the interface sends from the unspecified address; a name that does
    // not resolve to IPv6 is not sent, as over IPv4.
    loaded_table lt{4};
    lt.res.has_ipv6 = false;
    auto r = record(1, zel::tf::layer_code(zel::tf::layer::udp));
    std::strcpy(r.host, "2001:db8::2");
    r.frame_size = 84;
    auto bad = record(2, zel::tf::layer_code(zel::tf::layer::udp));
    std::strcpy(bad.host, "nowhere");
    bad.family = 6;
    bad.frame_size = 84;
    apply_records(lt.table, test::array({r, bad}), 2, lt.err);
    setup_flows(lt.table, lt.env);
    auto b = lt.table.buffer(1);
    EXPECT_TRUE(std::all_of(b.begin() + 22, b.begin() + 38, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(lt.table.slot(1).sendable, 1);
    EXPECT_EQ(lt.table.slot(2).sendable, 0);
    EXPECT_EQ(lt.errors(), "ERROR: Can't resolve host nowhere, flow not sent (file: 0002)\n");
}

// A change of the interface's IPv6 addresses rebuilds the IPv6 flows alone, with the new source; the IPv4
// and L2 flows go on with their sequence numbers.
TEST(Setup, Ipv6AddressChangeRestartsOnlyTheIpv6Flows) {
    loaded_table lt{8};
    auto v6 = record(2, zel::tf::layer_code(zel::tf::layer::udp));
    std::strcpy(v6.host, "2001:db8::2");
    v6.frame_size = 128;
    apply_records(lt.table, test::array({record(1), v6, record(3, zel::tf::layer_code(zel::tf::layer::udp))}),
                  3, lt.err);
    setup_flows(lt.table, lt.env);
    run(lt, 1, 5);
    lt.res.global6 = "2001:db8::9";
    mark_ipv6_for_setup(lt.table, lt.env);
    EXPECT_EQ(lt.table.slot(2).seq, 0u);
    EXPECT_EQ(lt.table.buffer(2)[14 + 8 + 15], 9);  // last byte of the IPv6 source
    EXPECT_EQ(lt.table.slot(1).seq, 5u);
    EXPECT_EQ(lt.table.slot(3).seq, 5u);
}

TEST(Setup, InterfaceChangeRestartsEveryFlowWithNewSource) {
    loaded_table lt{8};
    apply_records(lt.table, test::array({record(1), record(4, zel::tf::layer_code(zel::tf::layer::udp))}), 2,
                  lt.err);
    setup_flows(lt.table, lt.env);
    run(lt, 1, 7);
    lt.env.src_ip = htonl(0xC6120003);
    lt.env.src_mac[5] = 0x77;
    mark_all_for_setup(lt.table, lt.env);
    for (int i : {1, 4}) {
        EXPECT_EQ(lt.table.slot(i).seq, 0u);
        EXPECT_EQ(lt.table.slot(i).packets, 0u);
        EXPECT_EQ(lt.table.buffer(i)[11], 0x77);
    }
    EXPECT_EQ(lt.table.buffer(4)[29], 3);  // last byte of the IPv4 source
}

TEST(Setup, SizesTheBufferCannotHoldAreNotSent) {
    loaded_table lt{4};
    auto big = record(0);
    big.frame_size = 9605;
    auto tiny = record(1, zel::tf::layer_code(zel::tf::layer::udp));
    tiny.frame_size = 30;
    apply_records(lt.table, test::array({big, tiny, record(2)}), 3, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    send_pass(lt.table, 1, io);
    ASSERT_EQ(io.frames.size(), 1u);
    EXPECT_EQ(test::l2_flow(io.frames[0].bytes), 2);
    EXPECT_NE(lt.errors().find("ERROR: Frame size 9605"), std::string::npos);
}

TEST(Setup, UnknownLayerSendsAZeroFrameOfItsSize) {
    loaded_table lt{2};
    apply_records(lt.table, test::array({record(0, 7)}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    send_pass(lt.table, 1, io);
    ASSERT_EQ(io.frames.size(), 1u);
    EXPECT_EQ(io.frames[0].mark, 0x01AABBCCu);
    EXPECT_EQ(io.frames[0].bytes, std::vector<std::uint8_t>(60, 0));
}

// Slots that never hold a flow stay untouched: their buffer pages never become resident, also after a
// reload empties a slot next to them.
TEST(Setup, UnusedSlotBuffersNeverBecomeResident) {
    loaded_table lt{65535};
    apply_records(lt.table, test::array({record(10), record(60000)}), 2, lt.err);
    setup_flows(lt.table, lt.env);
    apply_records(lt.table, test::array({record(10)}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    const long page = sysconf(_SC_PAGESIZE);
    auto resident_pages = [&](std::size_t slot) {
        auto b = lt.table.buffer(slot);
        auto start = reinterpret_cast<std::uintptr_t>(b.data()) & ~static_cast<std::uintptr_t>(page - 1);
        auto end = reinterpret_cast<std::uintptr_t>(b.data() + b.size());
        std::vector<unsigned char> vec((end - start + page - 1) / page);
        EXPECT_EQ(mincore(reinterpret_cast<void*>(start), end - start, vec.data()), 0);
        return std::count_if(vec.begin(), vec.end(), [](unsigned char v) { return v & 1; });
    };
    EXPECT_GT(resident_pages(10), 0);
    EXPECT_EQ(resident_pages(30000), 0);
    EXPECT_EQ(resident_pages(65534), 0);
}

}  // namespace
}  // namespace zel::gen
