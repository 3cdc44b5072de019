// The arithmetic of a generator flow's rate, bursts and frame-size mix, shared by the generator, which sends
// by it, and zel-tx, which shows the frames per second a rate gives.
//
// A rate counts a cost per frame: 1 for frames per second, the frame's bits with its frame check sequence
// for bit rates, and 20 bytes more (preamble and inter-frame gap) for Layer 1 rates and percentages of the
// link speed. Frame k of a rated flow is due at t0 + (cost of frames 0 to k-1) / rate, computed from k each
// time in integers, so that the schedule never drifts; a burst of N frames leaves at the due time of its
// first frame. A mix is sent in a fixed order that repeats: smooth weighted round robin, where each step adds
// every size's weight to its credit, takes the size with the largest credit (the first listed on a tie) and
// takes the sum of the weights off its credit. 64,594,1518:7,4,1 gives 64 594 64 64 594 64 1518 64 594 64
// 594 64; any window of one cycle holds the exact mix.
#pragma once

#include <cstdint>
#include <vector>

#include "extlib/zelcfg/zelcfg.h"

namespace zel {

constexpr std::uint32_t kL1ExtraBytes = 20;

constexpr std::uint64_t frame_cost(std::uint32_t rate_unit, std::uint32_t size) {
    if (rate_unit == ZEL_RATE_FPS) return 1;
    if (rate_unit == ZEL_RATE_BITS) return 8ULL * size;
    return 8ULL * (size + kL1ExtraBytes);
}

// The rate in thousandths of its cost unit per second; a percentage becomes Layer 1 bits of the link speed
// (Mbit/s). 0 for no rate, and for a percentage of a link whose speed is unknown (link_mbps <= 0).
constexpr std::uint64_t rate_milli(const zel_tx_ext& x, std::int64_t link_mbps) {
    if (x.rate_unit == ZEL_RATE_NONE) return 0;
    if (x.rate_unit != ZEL_RATE_PERCENT) return x.rate;
    if (link_mbps <= 0) return 0;
    // thousandths of a percent of link_mbps * 10^6 bit/s, in thousandths of a bit per second
    return x.rate * static_cast<std::uint64_t>(link_mbps) * 10000;
}

inline std::vector<std::uint16_t> mix_cycle(const zel_tx_ext& x, std::uint16_t frame_size) {
    int n = 0;
    std::uint32_t total = 0;
    while (n < ZEL_TX_MAX_SIZES && x.sizes[n]) total += x.weights[n++];
    if (n == 0 || total == 0) return {frame_size};
    std::vector<std::uint16_t> out;
    out.reserve(total);
    std::int64_t credit[ZEL_TX_MAX_SIZES] = {};
    for (std::uint32_t step = 0; step < total; ++step) {
        int best = 0;
        for (int i = 0; i < n; ++i) {
            credit[i] += x.weights[i];
            if (credit[i] > credit[best]) best = i;
        }
        credit[best] -= total;
        out.push_back(x.sizes[best]);
    }
    return out;
}

struct pace_plan {
    std::uint64_t rate = 0;  // thousandths of the cost unit per second; 0: sent by its period
    std::uint32_t unit = ZEL_RATE_NONE;
    std::uint32_t burst = 1;
    std::vector<std::uint16_t> cycle;   // frame sizes in their order
    std::vector<std::uint64_t> prefix;  // prefix[j]: cost of the cycle's first j frames

    // link_mbps: the interface's speed for percentages (<= 0: unknown).
    void plan(const zel_tx_conf& e, const zel_tx_ext& x, std::int64_t link_mbps) {
        rate = rate_milli(x, link_mbps);
        unit = x.rate_unit;
        burst = x.burst > 1 ? x.burst : 1;
        cycle = mix_cycle(x, static_cast<std::uint16_t>(e.frame_size));
        prefix.assign(cycle.size() + 1, 0);
        for (std::size_t j = 0; j < cycle.size(); ++j) prefix[j + 1] = prefix[j] + frame_cost(unit, cycle[j]);
    }

    std::uint16_t size_of(std::uint64_t k) const { return cycle[k % cycle.size()]; }

    // Nanoseconds from frame 0 to frame k (rate not 0).
    std::uint64_t offset_ns(std::uint64_t k) const {
        __extension__ using u128 = unsigned __int128;
        const std::uint64_t len = cycle.size();
        const u128 cost = static_cast<u128>(k / len) * prefix[len] + prefix[k % len];
        return static_cast<std::uint64_t>(cost * 1000000000000ULL / rate);
    }

    // The frames per second the rate gives on average over one cycle; 0 without a rate.
    double fps() const {
        if (rate == 0 || prefix.back() == 0) return 0;
        return static_cast<double>(rate) / 1000.0 * static_cast<double>(cycle.size()) /
               static_cast<double>(prefix.back());
    }
};

}  // namespace zel
