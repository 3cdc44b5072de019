// Cost of the delay percentiles (ZEL_RXPCTL=1) in the analyzer's engine, side by side with the same work
// without them, in one run: the per-frame update of a reflected UDP sample, and a report tick's flow lines
// (written to /dev/null) over many flows. Prints nanoseconds per operation and the ratio; only the ratio
// means something on a shared machine. Usage: zel-bench-pctl [FLOWS] [FRAMES]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analyzer/flow_update.h"
#include "analyzer/pctl.h"
#include "analyzer/report.h"
#include "analyzer/series.h"
#include "analyzer/tracker.h"

namespace {

double now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

struct table {
    std::vector<zel::rx::rx_flow> flows;
    zel::rx::pctl_pool pool;
    zel::rx::report_snapshot snap;
    explicit table(std::uint32_t n, bool pctl) : flows(n) {
        snap.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            zel::rx::flow_reset(flows[i], 1000);
            flows[i].conf.index = static_cast<std::int32_t>(i);
            flows[i].conf.flow_id = static_cast<std::uint16_t>(i);
            flows[i].conf.state = zel::tf::state_code(zel::tf::flow_state::on);
            flows[i].conf.layer = zel::tf::layer_code(zel::tf::layer::udp);
            flows[i].conf.period = 60;
        }
        if (pctl) zel::rx::pctl_attach(pool, flows.data(), n, stderr);
    }
};

// Frames spread over the flows, delays with a realistic spread (tens to hundreds of microseconds).
double frames_ns(table& t, std::uint64_t frames) {
    const auto n = static_cast<std::uint32_t>(t.flows.size());
    std::uint64_t x = 88172645463325252ull;
    const double start = now_ns();
    for (std::uint64_t i = 0; i < frames; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const std::int64_t d = 20000 + static_cast<std::int64_t>(x % 400000);
        zel::rx::rx_flow& f = t.flows[i % n];
        zel::rx::apply_delay_sample(f, {static_cast<std::uint32_t>(i / n), 2 * d, d / 2, d, 1, 64});
    }
    return (now_ns() - start) / static_cast<double>(frames);
}

double tick_ns(table& t, bool pctl) {
    std::FILE* out = std::fopen("/dev/null", "w");
    zel::rx::day_span day = zel::rx::day_bounds(1700000000);
    const double start = now_ns();
    // A tick on a 60-second boundary: STATUS and RESULTS lines for every flow, then the interval resets.
    const auto n = static_cast<std::uint32_t>(t.flows.size());
    zel::rx::report_take(t.snap, t.flows.data(), n, day.start + 3600, 10, day);
    zel::rx::report_write(out, t.snap, day.start + 3600, pctl);
    const double ns = now_ns() - start;
    std::fclose(out);
    return ns / static_cast<double>(t.flows.size());
}

}  // namespace

int main(int argc, char** argv) {
    const auto flows = static_cast<std::uint32_t>(argc > 1 ? std::atoi(argv[1]) : 1000);
    const auto frames = static_cast<std::uint64_t>(argc > 2 ? std::atoll(argv[2]) : 20000000);
    if (flows < 1 || flows > 65535 || frames < flows) {
        std::fputs("usage: zel-bench-pctl [FLOWS 1..65535] [FRAMES]\n", stderr);
        return 2;
    }
    table plain(flows, false), with(flows, true);
    // Warm both, then measure alternately, three rounds each.
    frames_ns(plain, frames / 10);
    frames_ns(with, frames / 10);
    for (int round = 1; round <= 3; ++round) {
        const double a = frames_ns(plain, frames), b = frames_ns(with, frames);
        std::printf("round %d: per frame %.1f ns without, %.1f ns with percentiles, ratio %.2f\n", round, a,
                    b, b / a);
    }
    const double a = tick_ns(plain, false), b = tick_ns(with, true);
    std::printf("report tick, %u flows: per flow %.0f ns without, %.0f ns with percentiles, ratio %.2f\n",
                flows, a, b, b / a);
    return 0;
}
