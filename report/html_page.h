// The page zel-report writes: one self-contained HTML document (inline CSS and SVG, no script, nothing
// fetched) with a table of all flows first, then per flow its configuration, its totals over the range, a
// chart of frames and lost frames per interval and a chart per delay series.
#pragma once

#include <cstddef>
#include <string>

#include "report/report_data.h"

namespace zel::report {

// Largest number of points a chart draws.
constexpr std::size_t kChartPoints = 2000;

std::string html_escape(const std::string& s);
// extra: a section to close the page with (zel-sat's), or empty.
std::string render_page(const report_data& d, const std::string& extra = "");
// A page of zel-sat's section alone, without an analyzer database.
std::string render_sat_page(const std::string& section);

}  // namespace zel::report
