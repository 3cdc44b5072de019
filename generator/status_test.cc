// Unit tests of the STATUS block: line format, signed flow IDs, layer names, and which slots are listed.
#include "generator/status.h"

#include <gtest/gtest.h>

#include "generator/assign_records.h"
#include "generator/send_pass.h"
#include "generator/test_util.h"
#include "tests/lib/test_kit.h"

namespace zel::gen {
namespace {

using test::loaded_table;
using test::record;

std::string block(const slot_table& t) {
    return zel::test::written_by([&](std::FILE* f) { write_status(f, t); });
}

TEST(Status, LineFormatTable) {
    struct {
        int index, flow_id, layer;
        std::uint32_t period;
        std::uint64_t p, b, d;
        const char* want;
    } cases[] = {
        {2, 7, 1, 10, 3000, 192000, 0, "NUM 2 ID 7 T UDP PER 10 P 3000 B 192000 D 0\n"},
        {0, 40000, 0, 1, 1, 64, 0, "NUM 0 ID -25536 T L2 PER 1 P 1 B 64 D 0\n"},
        {65534, 0xFFFF, 0, 1000, 0, 0, 0, "NUM 65534 ID -1 T L2 PER 1000 P 0 B 0 D 0\n"},
        {9, 32767, 1, 5, 18446744073709551615ull, 1, 2,
         "NUM 9 ID 32767 T UDP PER 5 P 18446744073709551615 B 1 D 2\n"},
        {3, 5, 4, 2, 0, 0, 0, "NUM 3 ID 5 T UDP PER 2 P 0 B 0 D 0\n"},  // any layer but 0 reads as UDP
    };
    for (const auto& c : cases) {
        zel_tx_flow r = record(c.index, c.layer, c.period);
        r.flow_id = static_cast<std::int16_t>(static_cast<std::uint16_t>(c.flow_id));
        flow_slot s{};
        s.rec = &r;
        s.packets = c.p;
        s.bytes = c.b;
        s.dropped = c.d;
        char line[160];
        format_status_line(line, sizeof line, status_entry_of(static_cast<std::size_t>(c.index), s));
        EXPECT_STREQ(line, c.want);
    }
}

TEST(Status, EmptyBlockHasOnlyItsBraces) {
    loaded_table lt{4};
    EXPECT_EQ(block(lt.table), "STATUS {\n}\n");
}

TEST(Status, ListsEnabledFlowsInIndexOrderWithTheirCounters) {
    loaded_table lt{16};
    apply_records(lt.table,
                  test::array({record(9, 1, 2), record(2, 0, 1), record(5, 0, 1, 0), record(12, 1, 1000)}), 4,
                  lt.err);
    setup_flows(lt.table, lt.env);
    test::recording_io io;
    for (std::uint64_t t = 1; t <= 10; ++t) send_pass(lt.table, t, io);
    io.fail_sends = 1;
    send_pass(lt.table, 11, io);
    EXPECT_EQ(block(lt.table),
              "STATUS {\n"
              "NUM 2 ID 2 T L2 PER 1 P 10 B 640 D 1\n"
              "NUM 9 ID 9 T UDP PER 2 P 5 B 320 D 0\n"
              "NUM 12 ID 12 T UDP PER 1000 P 0 B 0 D 0\n"
              "}\n");
}

}  // namespace
}  // namespace zel::gen
