// Inline SVG charts of zel-report: a time axis in local time, a value axis with its unit, and the marks that
// a chart is made of (a min-max band, lines broken at gaps, a dashed line, bars on a second axis). Writes
// plain SVG elements with classes that the page's style sheet colours; no script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_data.h"

namespace zel::report {

// One drawn value per point, absent where the line breaks.
using value_series = std::vector<opt_real>;

struct chart {
    std::string id;
    std::string label;  // accessible name of the chart
    std::string unit;   // value axis title, with its unit
    int64_t from = 0;   // time axis, seconds since 1970
    int64_t to = 0;
    std::vector<int64_t> x;            // time of each point
    std::vector<bool> gap_before;      // break lines before the point
    value_series band_low, band_high;  // shaded between, where both are present
    value_series line;                 // solid line
    value_series dashed;               // dashed line (p99)
    std::vector<int64_t> bars;         // lost frames, on the right axis; empty for none
    std::string line_class = "avg";
    std::string band_class = "band";
    bool zero_based = false;  // the value axis starts at 0
};

// The chart as an <svg> element.
std::string render_chart(const chart& c);

// Local time text: "%d.%m.%Y %H:%M:%S".
std::string local_time_text(int64_t t);

// A unit for delays: the divisor from microseconds and the unit's name.
struct delay_scale {
    double divisor;
    const char* name;
};

// Picks the unit for delays whose largest magnitude is max_abs_us.
delay_scale delay_unit(double max_abs_us);

}  // namespace zel::report
