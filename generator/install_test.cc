// Unit tests of installing a prepared flow set: a run whose reloads and rebuilds are prepared on a shadow
// table and installed between ticks sends exactly the frames, and reports exactly the counters, of a run
// that does the same steps in place on the live table; the memory of the replaced record arrays is released
// once and only once.
#include "generator/install.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "generator/assign_records.h"
#include "generator/send_pass.h"
#include "generator/setup.h"
#include "generator/status.h"
#include "generator/test_util.h"
#include "tests/lib/test_kit.h"

namespace zel::gen {
namespace {

using test::record;

std::string status_of(const slot_table& t) {
    return zel::test::written_by([&](std::FILE* f) { write_status(f, t); });
}

// One step of a run: a read of these records (or a failed read when none), or a rebuild with a new MAC.
struct step {
    std::vector<zel_tx_flow> recs;
    bool read_fails = false;
    bool rebuild_all = false;
};

zel_tx_flow* copy_of(const std::vector<zel_tx_flow>& recs) {
    auto* a = static_cast<zel_tx_flow*>(std::malloc(sizeof(zel_tx_flow) * (recs.empty() ? 1 : recs.size())));
    for (std::size_t i = 0; i < recs.size(); ++i) a[i] = recs[i];
    return a;
}

// The way the loop did it: every step in place on the live table.
void in_place(test::loaded_table& lt, const step& s) {
    if (s.rebuild_all) {
        lt.env.src_mac[5] ^= 0x40;
        mark_all_for_setup(lt.table, lt.env);
        return;
    }
    if (!s.read_fails) apply_records(lt.table, copy_of(s.recs), static_cast<int>(s.recs.size()), lt.err);
    setup_flows(lt.table, lt.env);
}

// Prepared on the shadow, installed into the live table.
void prepared(test::loaded_table& live, test::loaded_table& shadow, const step& s) {
    std::vector<std::uint32_t> touched;
    shadow.env.touched = &touched;
    bool records_changed = false;
    if (s.rebuild_all) {
        shadow.env.src_mac[5] ^= 0x40;
        mark_all_for_setup(shadow.table, shadow.env);
    } else {
        if (!s.read_fails) {
            apply_records(shadow.table, copy_of(s.recs), static_cast<int>(s.recs.size()), shadow.err,
                          &touched);
            records_changed = true;
        }
        setup_flows(shadow.table, shadow.env);
    }
    install_prepared(live.table, shadow.table, touched, records_changed);
}

TEST(InstallPrepared, SameFramesAndCountersAsReloadingInPlace) {
    auto udp = [](int i, std::uint32_t period, const char* host) {
        auto r = record(i, zel::tf::layer_code(zel::tf::layer::udp), period);
        std::strcpy(r.host, host);
        return r;
    };
    auto bigger = record(5, zel::tf::layer_code(zel::tf::layer::l2), 2);
    bigger.frame_size = 1518;
    auto smaller = record(5, zel::tf::layer_code(zel::tf::layer::l2), 2);
    smaller.frame_size = 68;
    const std::vector<step> steps = {
        {{record(3, zel::tf::layer_code(zel::tf::layer::l2), 1), bigger, udp(7, 3, "198.18.0.2"),
          record(8, zel::tf::layer_code(zel::tf::layer::l2), 1, 0), udp(9, 1, "unresolvable")}},
        // Flow 5 shrinks, 7 goes, 11 comes, 9 still does not resolve, 400 does not fit, 8 turns ON.
        {{record(3, zel::tf::layer_code(zel::tf::layer::l2), 1), smaller,
          record(8, zel::tf::layer_code(zel::tf::layer::l2), 1), udp(9, 1, "unresolvable"),
          udp(11, 2, "peer"), record(400)}},
        {{}, true},         // a failed read: the set-up step alone, which tries flow 9 again
        {{}, false, true},  // the interface's MAC changes: every flow is built again
        // Two records for index 3, the second one changed; 9 resolves now.
        {{record(3, zel::tf::layer_code(zel::tf::layer::l2), 1),
          record(3, zel::tf::layer_code(zel::tf::layer::l2), 4), smaller, udp(9, 1, "198.18.0.2")}},
        {{}},  // everything deleted
        {{record(2, zel::tf::layer_code(zel::tf::layer::udp), 1)}},
    };
    test::loaded_table ref{300}, live{300}, shadow{300};
    shadow.table.borrow_records();
    test::recording_io ref_io, live_io;
    std::uint64_t tick = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        in_place(ref, steps[k]);
        prepared(live, shadow, steps[k]);
        for (int n = 0; n < 25; ++n) {
            ++tick;
            send_pass(ref.table, tick, ref_io);
            send_pass(live.table, tick, live_io);
        }
        ASSERT_EQ(live_io.frames.size(), ref_io.frames.size());
        for (std::size_t f = 0; f < ref_io.frames.size(); ++f) {
            ASSERT_EQ(live_io.frames[f].mark, ref_io.frames[f].mark) << f;
            ASSERT_EQ(live_io.frames[f].bytes, ref_io.frames[f].bytes) << f;
        }
        EXPECT_EQ(status_of(live.table), status_of(ref.table));
        EXPECT_EQ(shadow.errors(), ref.errors());
        for (std::size_t i = 0; i < 300; ++i) {
            const flow_slot& a = live.table.slot(i);
            const flow_slot& b = ref.table.slot(i);
            ASSERT_EQ(a.seq, b.seq) << i;
            ASSERT_EQ(a.packets, b.packets) << i;
            ASSERT_EQ(a.dropped, b.dropped) << i;
            ASSERT_EQ(a.ready, b.ready) << i;
            ASSERT_EQ(a.present, b.present) << i;
            ASSERT_EQ(a.rec == nullptr, b.rec == nullptr) << i;
            if (a.rec) {
                ASSERT_EQ(std::memcmp(a.rec, b.rec, sizeof *a.rec), 0) << i;
            }
            // The whole buffer, beyond the frame too: what an old template left is gone in both.
            ASSERT_EQ(
                std::memcmp(live.table.buffer(i).data(), ref.table.buffer(i).data(), zel::tf::kFrameBufSize),
                0)
                << i;
        }
    }
    EXPECT_GT(ref_io.frames.size(), 300u);
}

}  // namespace
}  // namespace zel::gen
