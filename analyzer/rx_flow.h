// The analyzer's per-flow record: one slot per possible flow ID, holding a copy of the flow's configuration,
// the sequence tracker of the current interval and the four delay series (ZEL, OWNE, OWFE, TW).
#pragma once

#include <cstdint>

#include "extlib/zelcfg/zelcfg.h"
#include "testframe/delay_series.h"

namespace zel::rx {

struct delay_histogram;

// The delay series in report order; also the index of a flow's series and histograms.
using tf::kSeriesCount;
using tf::kSeriesOwfe;
using tf::kSeriesOwne;
using tf::kSeriesTw;
using tf::kSeriesZel;
using tf::series_index;

constexpr std::int32_t kDefaultPeriod = 60;  // a reset slot's results period, seconds

// The numbers a flow received in the late window behind its highest one: one bit per number, the number
// modulo the bitmap's size. 2^32 is a multiple of the size, so a wrapped (extended) number and its 32-bit
// value share their bit. Kept across intervals, so that a copy or a late frame is known as such wherever it
// arrives; cleared by a restart and a flow reset.
constexpr std::uint32_t kSeqWindowBits = 1024;

struct seq_window {
    std::uint64_t bits[kSeqWindowBits / 64];
    std::uint32_t top;  // the highest number received (32-bit); the bits cover top - 1023 to top
    bool valid;         // false: nothing received since the last clear
};

// The sequence tracker of a flow's interval (analyzer/tracker.h): the frames and bytes counted, the range of
// (extended) numbers seen, and what fell outside it.
struct seq_tracker {
    bool baseline_valid;  // seq_low holds the number after the previous interval's highest one
    bool wrapped;
    std::uint64_t seq_high;
    std::uint64_t seq_low;
    std::uint64_t seq_last;  // upper half always 0
    std::uint32_t frames;
    std::uint32_t in_range;  // frames of the interval that are neither copies nor late: its distinct numbers
    std::uint64_t bytes;
    std::uint32_t duplicates;
    std::uint32_t reordered;
    std::uint32_t lost;
    seq_window window;
};

// One delay series of an interval, in nanoseconds, with the interarrival jitter of its samples.
struct delay_stats {
    std::int64_t max;
    std::int64_t min;
    double avg;  // sum / delay count, computed before each report line
    std::int64_t last;
    std::int64_t sum;
    double jitter;
};

struct rx_flow {
    zel_rx_conf conf;  // overwritten as a whole at each reload

    std::uint32_t start_time;  // seconds since 1970 of the reload that last reset the slot; 0: unused
    seq_tracker seq;
    std::uint32_t delay_count;
    delay_stats series[kSeriesCount];
    std::uint32_t reflected;
    // The interval's sample histograms per series, when percentiles are on and the series belongs to the
    // flow's layer; owned by the percentile pool, null otherwise (and after every flow reset).
    delay_histogram* hist[kSeriesCount];
    // P50, P95 and P99 of each series in ns, fixed with the averages before a report line, so that the line
    // can be written from a copy of the record; valid where pctl_has is true.
    double pctl_ns[kSeriesCount][tf::kPctlItems];
    bool pctl_has[kSeriesCount];
    // The interval's class of service (analyzer/tos.h): frames with another DSCP than the expected one,
    // frames marked ECN CE, the DSCP of the last frame, valid where tos_seen is true.
    std::uint32_t tos_diff;
    std::uint32_t tos_ce;
    std::uint8_t tos_last;
    bool tos_seen;
};

// What a receive thread hands over for an L2 test frame.
struct l2_trailer {
    std::uint16_t wire_len;
    std::uint32_t seq;
    std::uint32_t tx_counter;
    std::uint32_t rx_counter;
};

// What a UDP or reflected UDP payload yields.
struct delay_sample {
    std::uint32_t seq;
    std::int64_t two_way;
    std::int64_t far_end;
    std::int64_t near_end;
    std::uint32_t reflected;
    std::uint16_t bytes;
};

}  // namespace zel::rx
