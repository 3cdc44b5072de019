// Gathering records into points for the charts.
#include "report/thin.h"

#include <algorithm>

namespace zel::report {
namespace {

struct accumulator {
    point p;
    int64_t t_first = 0, t_last = 0;
    double frames_sum = 0;
    std::array<double, series_count> avg_weighted{};  // sum of avg x weight
    std::array<double, series_count> avg_weight{};

    void add(const record& r) {
        if (p.records == 0) {
            t_first = r.time;
            p.frames_min = p.frames_max = r.received;
        }
        t_last = r.time;
        ++p.records;
        frames_sum += static_cast<double>(r.received);
        p.frames_min = std::min(p.frames_min, r.received);
        p.frames_max = std::max(p.frames_max, r.received);
        p.lost_max = std::max(p.lost_max, r.lost);
        p.lost_sum = count_sum(p.lost_sum, r.lost);
        for (int s = 0; s < series_count; ++s) {
            const delay_values& d = r.delays[s];
            point::delay& o = p.delays[s];
            if (d.min.present && (!o.min.present || d.min.value < o.min.value)) o.min = d.min;
            if (d.max.present && (!o.max.present || d.max.value > o.max.value)) o.max = d.max;
            if (d.p99.present && (!o.p99.present || d.p99.value > o.p99.value)) o.p99 = d.p99;
            if (d.avg.present) {
                // Weighted by the frames of the interval; an interval without a count still counts once.
                const double w = r.received > 0 ? static_cast<double>(r.received) : 1.0;
                avg_weighted[s] += d.avg.value * w;
                avg_weight[s] += w;
            }
        }
    }

    point finish() {
        p.time = t_first + (t_last - t_first) / 2;
        p.frames_avg = frames_sum / static_cast<double>(p.records);
        for (int s = 0; s < series_count; ++s)
            if (avg_weight[s] > 0) p.delays[s].avg = {true, avg_weighted[s] / avg_weight[s]};
        return p;
    }
};

std::vector<point> gather(const std::vector<record>& records, std::size_t per_point, int64_t gap,
                          bool split_at_gaps) {
    std::vector<point> out;
    accumulator acc;
    bool gap_pending = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const bool gap_here = i > 0 && records[i].time - records[i - 1].time > gap;
        if (acc.p.records > 0 && (acc.p.records == per_point || (gap_here && split_at_gaps))) {
            out.push_back(acc.finish());
            acc = accumulator{};
        }
        gap_pending = gap_pending || gap_here;
        if (acc.p.records == 0) {
            acc.p.gap_before = gap_pending;
            gap_pending = false;
        }
        acc.add(records[i]);
    }
    if (acc.p.records > 0) out.push_back(acc.finish());
    return out;
}

}  // namespace

int64_t gap_threshold(const std::vector<record>& records) {
    if (records.size() < 2) return 2;
    std::vector<int64_t> diffs;
    diffs.reserve(records.size() - 1);
    for (std::size_t i = 1; i < records.size(); ++i) diffs.push_back(records[i].time - records[i - 1].time);
    std::nth_element(diffs.begin(), diffs.begin() + diffs.size() / 2, diffs.end());
    return std::max<int64_t>(2, 2 * diffs[diffs.size() / 2]);
}

std::vector<point> thin_records(const std::vector<record>& records, std::size_t limit) {
    limit = std::max<std::size_t>(limit, 1);
    const std::size_t per_point = (records.size() + limit - 1) / limit;
    const int64_t gap = gap_threshold(records);
    std::vector<point> out = gather(records, std::max<std::size_t>(per_point, 1), gap, true);
    // Many gaps would make more points than allowed: then points may span a gap, which stays marked.
    if (out.size() > limit) out = gather(records, per_point, gap, false);
    return out;
}

}  // namespace zel::report
