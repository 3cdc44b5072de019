// zel-bench-tracker: the sequence tracker's cost per frame, in-process, for the patterns a receive thread
// sees: numbers in order, and an impaired path (drops, copies, frames held back by a few numbers), with an
// interval closed every 1000 frames. Prints "PATTERN ns/frame" per pattern; compare two builds side by side
// in one run, as the numbers alone depend on the machine.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analyzer/flow_update.h"
#include "analyzer/tracker.h"

namespace {

double now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Frames numbered from 0 with every 50th dropped, every 97th copied 5 numbers later and every 31st held back
// by 3 numbers: one cycle of the pattern, repeated.
std::vector<std::uint32_t> impaired(std::uint32_t n) {
    std::vector<std::uint32_t> v;
    v.reserve(n + n / 50);
    for (std::uint32_t s = 0; v.size() < n; ++s) {
        if (s % 50 == 49) continue;
        if (s % 31 == 30 && s >= 3) {
            v.push_back(s - 3);  // the one held back arrives now
        }
        if (s % 31 == 27) continue;  // held back
        v.push_back(s);
        if (s % 97 == 96) v.push_back(s - 5);
    }
    v.resize(n);
    return v;
}

double run(const std::vector<std::uint32_t>& seqs, int rounds) {
    static zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 1);
    std::uint64_t sink = 0;
    const double t0 = now_ns();
    for (int r = 0; r < rounds; ++r) {
        const std::uint32_t base =
            static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(seqs.size() + 1000);
        for (std::size_t i = 0; i < seqs.size(); ++i) {
            zel::rx::seq_update(f.seq, base + seqs[i], 64);
            if (i % 1000 == 999) {
                zel::rx::compute_lost(f.seq);
                sink += f.seq.lost + f.seq.duplicates + f.seq.reordered;
                zel::rx::interval_reset(f);
            }
        }
    }
    const double t1 = now_ns();
    if (sink == 1) std::puts("");  // keeps the counts alive
    return (t1 - t0) / (static_cast<double>(seqs.size()) * rounds);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    std::vector<std::uint32_t> in_order(100000);
    for (std::uint32_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
    const std::vector<std::uint32_t> bad = impaired(100000);
    run(in_order, 5);  // warm-up
    std::printf("in-order %.2f ns/frame\n", run(in_order, rounds));
    std::printf("impaired %.2f ns/frame\n", run(bad, rounds));
    return 0;
}
