// Unit tests of the send pass: the mark before every frame, stamping of the prebuilt template, counters, and
// drops that keep the sequence number.
#include "generator/send_pass.h"

#include <gtest/gtest.h>

#include "generator/assign_records.h"
#include "generator/test_util.h"
#include "testframe/frame.h"

namespace zel::gen {
namespace {

using test::be32_at;
using test::l2_seq;
using test::loaded_table;
using test::record;
using test::recording_io;

TEST(SendPass, MarkSetBeforeEveryFrameByLayerAndTagCount) {
    loaded_table lt{8};
    auto untagged_udp = record(0, zel::tf::layer_code(zel::tf::layer::udp));
    auto l2_two_tags = record(1, zel::tf::layer_code(zel::tf::layer::l2));
    l2_two_tags.svlan_id = 10;
    l2_two_tags.cvlan_id = 20;
    l2_two_tags.frame_size = 72;
    auto vid0 = record(
        2, zel::tf::layer_code(zel::tf::layer::l2));  // a tag with VID 0 is in the frame but not counted
    vid0.svlan_id = 0;
    vid0.frame_size = 68;
    apply_records(lt.table, test::array({untagged_udp, l2_two_tags, vid0}), 3, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    send_pass(lt.table, 1, io);
    send_pass(lt.table, 2, io);
    ASSERT_EQ(io.frames.size(), 6u);
    EXPECT_EQ(io.marks, 6);
    const std::uint32_t want[] = {0x03AABBCC, 0x45AABBCC, 0x05AABBCC};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(io.frames[i].mark, want[i % 3]) << i;
    EXPECT_EQ(io.frames[2].bytes.size(), 64u);
    EXPECT_EQ(io.frames[2].bytes[12], 0x81);
}

TEST(SendPass, L2FrameIsTheTemplateWithItsSequenceNumber) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({record(3)}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    zel::tf::frame_desc d;
    d.flow_id = 3;
    const std::uint8_t src[6] = {0x02, 0, 0, 0, 0, 0x01};
    std::memcpy(d.src_mac, src, 6);
    for (int i = 0; i < 6; ++i) d.dst_mac[i] = static_cast<std::uint8_t>(0x10 + i);
    static std::array<std::uint8_t, zel::tf::kFrameBufSize> want;
    std::size_t len = 0;
    ASSERT_EQ(zel::tf::frame_build(d, want, &len, nullptr), 0);

    recording_io io;
    for (std::uint64_t t = 1; t <= 3; ++t) send_pass(lt.table, t, io);
    ASSERT_EQ(io.frames.size(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        zel::tf::frame_stamp_l2(std::span<std::uint8_t>(want).first(len), k);
        EXPECT_EQ(io.frames[k].bytes, std::vector<std::uint8_t>(want.begin(), want.begin() + 60)) << k;
    }
}

TEST(SendPass, UdpFrameCarriesSequenceAndSendTime) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({record(1, zel::tf::layer_code(zel::tf::layer::udp))}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    send_pass(lt.table, 1, io);
    io.clock = {3908988801u, 0x80000000u};
    send_pass(lt.table, 2, io);
    ASSERT_EQ(io.frames.size(), 2u);
    const auto& f = io.frames[1].bytes;
    ASSERT_EQ(f.size(), 60u);
    EXPECT_EQ(be32_at(f, 42), 1u);           // sequence
    EXPECT_EQ(be32_at(f, 46), 3908988801u);  // NTP seconds
    EXPECT_EQ(be32_at(f, 50), 0x80000000u);  // fraction
    // Where the marker and the stamps overlap (payload of 18 bytes) the marker's tail remains.
    const std::vector<std::uint8_t> tail(f.begin() + 54, f.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0xAD, 0xDE, 0x6A, 0x6A, 0x37, 0x13}));
    EXPECT_EQ(be32_at(io.frames[0].bytes, 46), 3908988800u);
    EXPECT_EQ(be32_at(io.frames[0].bytes, 50), 4294u);
}

// Small UDP frames whose payload the marker and the stamps overlap: the stamps win where they meet, also
// where they reach past the end of the frame (payloads of 9 to 11 bytes keep the part of the fraction inside
// it).
TEST(SendPass, SmallUdpPayloadsHoldTheStampsOverTheMarker) {
    struct small_case {
        int size, svlan, cvlan;
        std::size_t payload;
    };
    const small_case cases[] = {
        {64, 10, 20, 10}, {63, 10, 20, 9},  {65, 10, 20, 11},
        {57, -1, -1, 11}, {60, -1, -1, 14}, {64, -1, -1, 18},
    };
    const std::uint8_t marker[8] = {0xEF, 0xBE, 0xAD, 0xDE, 0x6A, 0x6A, 0x37, 0x13};
    const std::uint8_t stamps[12] = {0x00, 0x00, 0x00, 0x05, 0xE8, 0xFF, 0x1B, 0x80, 0x12, 0x34, 0x56, 0x78};
    for (const auto& c : cases) {
        loaded_table lt{1};
        auto r = record(0, zel::tf::layer_code(zel::tf::layer::udp));
        r.frame_size = static_cast<std::int16_t>(c.size);
        r.svlan_id = static_cast<std::int16_t>(c.svlan);
        r.cvlan_id = static_cast<std::int16_t>(c.cvlan);
        apply_records(lt.table, test::array({r}), 1, lt.err);
        setup_flows(lt.table, lt.env);
        lt.table.slot(0).seq = 5;
        recording_io io;
        io.clock = {0xE8FF1B80u, 0x12345678u};
        send_pass(lt.table, 1, io);
        ASSERT_EQ(io.frames.size(), 1u) << c.size;
        const auto& f = io.frames[0].bytes;
        ASSERT_EQ(f.size(), static_cast<std::size_t>(c.size - 4));
        const std::vector<std::uint8_t> payload(f.end() - static_cast<long>(c.payload), f.end());
        std::vector<std::uint8_t> want(c.payload, 0);
        for (std::size_t k = 0; k < c.payload; ++k) {
            if (k < 12)
                want[k] = stamps[k];
            else if (k + 8 >= c.payload)
                want[k] = marker[k + 8 - c.payload];
        }
        EXPECT_EQ(payload, want) << "S " << c.size << ", payload " << c.payload;
    }
}

TEST(SendPass, FailedSendIsDroppedAndKeepsTheSequenceNumber) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({record(0)}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    send_pass(lt.table, 1, io);
    io.fail_sends = 1;
    send_pass(lt.table, 2, io);
    send_pass(lt.table, 3, io);
    ASSERT_EQ(io.frames.size(), 2u);
    EXPECT_EQ(l2_seq(io.frames[0].bytes), 0u);
    EXPECT_EQ(l2_seq(io.frames[1].bytes), 1u);
    const flow_slot& s = lt.table.slot(0);
    EXPECT_EQ(s.packets, 2u);
    EXPECT_EQ(s.bytes, 128u);
    EXPECT_EQ(s.dropped, 1u);
    EXPECT_EQ(s.seq, 2u);
    EXPECT_EQ(io.marks, 3);
}

TEST(SendPass, OffFlowIsNeverSentAndKeepsItsCounters) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({record(0, 0, 1, 0), record(1)}), 2, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    for (std::uint64_t t = 1; t <= 5; ++t) send_pass(lt.table, t, io);
    EXPECT_EQ(io.frames.size(), 5u);
    EXPECT_EQ(lt.table.slot(0).packets, 0u);
    EXPECT_EQ(lt.table.slot(0).ready, 1);  // an OFF flow gets its template all the same
    EXPECT_EQ(lt.table.slot(1).packets, 5u);
}

TEST(SendPass, SequenceWrapsAt32Bits) {
    loaded_table lt{1};
    apply_records(lt.table, test::array({record(0)}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    lt.table.slot(0).seq = 0xFFFFFFFFu;
    recording_io io;
    send_pass(lt.table, 1, io);
    send_pass(lt.table, 2, io);
    EXPECT_EQ(l2_seq(io.frames[0].bytes), 0xFFFFFFFFu);
    EXPECT_EQ(l2_seq(io.frames[1].bytes), 0u);
}

// The order of clock reads and sends the pass makes: 'c' for a UDP frame's clock read, a digit for a call
// handing over that many frames.
struct order_io : recording_io {
    std::string events;
    bool wall_clock(zel::tf::ntp_ts& ts) {
        events += 'c';
        return recording_io::wall_clock(ts);
    }
    void send(std::span<const out_frame> batch, std::span<bool> sent) {
        events += static_cast<char>('0' + batch.size());
        recording_io::send(batch, sent);
    }
};

// The first frames of a pass go one per call, each UDP frame's clock read after the frame before it was
// handed over; the rest in full batches, their clock reads ahead of their call. Every due frame goes, in
// index order, and is counted.
TEST(SendPass, FirstFramesGoAloneTheRestInBatches) {
    static_assert(kSendAlone == 8 && kSendBatch == 8, "the cases below are written for these");
    const std::string alone = "c1c1c1c1c1c1c1c1";
    const struct pass_case {
        int flows;
        std::string events;
    } cases[] = {
        {1, "c1"}, {3, "c1c1c1"}, {8, alone}, {11, alone + "ccc3"}, {17, alone + "cccccccc8" + "c1"},
    };
    for (const pass_case& c : cases) {
        loaded_table lt{32};
        // The table takes the array as the configuration library hands it out.
        auto* recs =
            static_cast<zel_tx_flow*>(std::malloc(sizeof(zel_tx_flow) * static_cast<std::size_t>(c.flows)));
        for (int i = 0; i < c.flows; ++i) recs[i] = record(i + 1, zel::tf::layer_code(zel::tf::layer::udp));
        apply_records(lt.table, recs, c.flows, lt.err);
        setup_flows(lt.table, lt.env);
        order_io io;
        EXPECT_EQ(send_pass(lt.table, 1, io), static_cast<std::size_t>(c.flows));
        EXPECT_EQ(io.events, c.events) << c.flows;
        ASSERT_EQ(io.frames.size(), static_cast<std::size_t>(c.flows));
        for (int i = 0; i < c.flows; ++i) {
            const auto& f = io.frames[static_cast<std::size_t>(i)].bytes;
            EXPECT_EQ((f[34] << 8 | f[35]) - (io.frames[0].bytes[34] << 8 | io.frames[0].bytes[35]), i)
                << c.flows;
            EXPECT_EQ(lt.table.slot(static_cast<std::uint16_t>(i + 1)).packets, 1u) << c.flows;
        }
    }
}

}  // namespace
}  // namespace zel::gen
