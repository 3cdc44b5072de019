// Chart drawing: scales, "nice" ticks, local-time ticks aligned to the local clock, and the marks.
#include "report/svg_chart.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace zel::report {
namespace {

constexpr double kWidth = 960, kHeight = 260;
constexpr double kLeft = 78, kRight = 64, kTop = 16, kBottom = 56;
constexpr double kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;

std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
std::string num(double v) { return fmt("%.1f", v); }

struct scale {
    double lo, hi;
    double at(double v) const { return kTop + kPlotH - (v - lo) / (hi - lo) * kPlotH; }
};

double nice_step(double range, int ticks) {
    if (!(range > 0) || !std::isfinite(range)) return 1;
    const double raw = range / ticks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * mag >= raw) return m * mag;
    return 10 * mag;
}

// A value range with room for ticks at round numbers.
scale value_scale(double lo, double hi, bool zero_based) {
    if (zero_based) lo = std::min(lo, 0.0);
    // A range lost in the rounding of its values (one value, divided in different ways) is no range: it
    // gets room around it, so that ticks are round numbers a step apart.
    if (!(hi - lo > 1e-9 * std::max(std::fabs(lo), std::fabs(hi)))) {
        hi = lo = std::max(lo, hi);
        const double pad = std::max(std::fabs(hi) * 0.1, 1.0);
        lo -= zero_based && lo == 0 ? 0 : pad;
        hi += pad;
    }
    const double step = nice_step(hi - lo, 5);
    return {std::floor(lo / step) * step, std::ceil(hi / step) * step};
}

std::string tick_label(double v, double step) {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

long local_offset(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    tm lt{};
    localtime_r(&tt, &lt);
    return lt.tm_gmtoff;
}

std::string strftime_local(int64_t t, const char* f) {
    const time_t tt = static_cast<time_t>(t);
    tm lt{};
    if (!localtime_r(&tt, &lt)) return "?";
    char b[64];
    if (strftime(b, sizeof b, f, &lt) == 0) return "?";
    return b;
}

void value_axis(std::string& o, const scale& s, bool right, const std::string& title) {
    const double step = nice_step(s.hi - s.lo, 5);
    const double x = right ? kLeft + kPlotW : kLeft;
    // Ticks counted, not summed up: a step too small for the values' magnitude could never reach the end.
    const int ticks = static_cast<int>(std::lround((s.hi - s.lo) / step));
    for (int i = 0; i <= std::min(ticks, 20); ++i) {
        const double v = s.lo + i * step;
        const double y = s.at(v);
        if (!right)
            o += "<line class=\"grid\" x1=\"" + num(kLeft) + "\" x2=\"" + num(kLeft + kPlotW) + "\" y1=\"" +
                 num(y) + "\" y2=\"" + num(y) + "\"/>";
        o += "<text class=\"tick" + std::string(right ? " lost" : "") + "\" x=\"" +
             num(right ? x + 6 : x - 6) + "\" y=\"" + num(y + 4) + "\" text-anchor=\"" +
             (right ? "start" : "end") + "\">" + tick_label(std::fabs(v) < step / 1e6 ? 0 : v, step) +
             "</text>";
    }
    const double tx = right ? kWidth - 12 : 16;
    const double ty = kTop + kPlotH / 2;
    o += "<text class=\"axis-title" + std::string(right ? " lost" : "") + "\" transform=\"translate(" +
         num(tx) + " " + num(ty) + ") rotate(" + (right ? "90" : "-90") + ")\" text-anchor=\"middle\">" +
         title + "</text>";
}

void time_axis(std::string& o, int64_t from, int64_t to) {
    static constexpr int64_t kSteps[] = {1,     2,     5,      10,     15,      30,      60,      120,
                                         300,   600,   900,    1800,   3600,    7200,    10800,   21600,
                                         43200, 86400, 172800, 604800, 1209600, 2592000, 7776000, 31536000};
    const int64_t span = std::max<int64_t>(to - from, 1);
    int64_t step = kSteps[std::size(kSteps) - 1];
    for (int64_t s : kSteps)
        if (span / s <= 8) {
            step = s;
            break;
        }
    // Ticks at round local times: multiples of the step counted from local midnights.
    const long off = local_offset(from);
    int64_t t = ((from + off) / step) * step - off;
    if (t < from) t += step;
    const bool dates = span > 86400 || strftime_local(from, "%d.%m.%Y") != strftime_local(to, "%d.%m.%Y");
    std::string last_date;
    for (; t <= to; t += step) {
        const double x = kLeft + static_cast<double>(t - from) / static_cast<double>(span) * kPlotW;
        o += "<line class=\"grid\" x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(kTop) +
             "\" y2=\"" + num(kTop + kPlotH) + "\"/>";
        o += "<text class=\"tick\" x=\"" + num(x) + "\" y=\"" + num(kTop + kPlotH + 16) +
             "\" text-anchor=\"middle\">" + strftime_local(t, step < 60 ? "%H:%M:%S" : "%H:%M") + "</text>";
        const std::string date = strftime_local(t, "%d.%m.%Y");
        if (dates && date != last_date)
            o += "<text class=\"tick\" x=\"" + num(x) + "\" y=\"" + num(kTop + kPlotH + 30) +
                 "\" text-anchor=\"middle\">" + date + "</text>";
        last_date = date;
    }
    o += "<text class=\"axis-title\" x=\"" + num(kLeft + kPlotW / 2) + "\" y=\"" + num(kHeight - 6) +
         "\" text-anchor=\"middle\">local time (" + strftime_local(from, "%Z, UTC%z") + ")</text>";
}

double x_of(const chart& c, int64_t t) {
    const double span = static_cast<double>(std::max<int64_t>(c.to - c.from, 1));
    return kLeft + static_cast<double>(t - c.from) / span * kPlotW;
}

// Polylines of the present values, broken at gaps and at absent values; a lone point becomes a dot.
void lines(std::string& o, const chart& c, const value_series& v, const scale& s, const std::string& cls) {
    std::string pts;
    int n = 0;
    double lx = 0, ly = 0;
    auto flush = [&] {
        if (n == 1)
            o += "<circle class=\"" + cls + "\" cx=\"" + num(lx) + "\" cy=\"" + num(ly) + "\" r=\"2\"/>";
        else if (n > 1)
            o += "<polyline class=\"" + cls + "\" points=\"" + pts + "\"/>";
        pts.clear();
        n = 0;
    };
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (c.gap_before[i] || !v[i].present) flush();
        if (!v[i].present) continue;
        lx = x_of(c, c.x[i]);
        ly = s.at(v[i].value);
        if (n) pts += ' ';
        pts += num(lx) + "," + num(ly);
        ++n;
    }
    flush();
}

void band(std::string& o, const chart& c, const scale& s) {
    std::vector<std::size_t> run;
    auto flush = [&] {
        if (run.empty()) return;
        std::string pts;
        for (std::size_t i : run) pts += num(x_of(c, c.x[i])) + "," + num(s.at(c.band_high[i].value)) + " ";
        for (auto it = run.rbegin(); it != run.rend(); ++it)
            pts += num(x_of(c, c.x[*it])) + "," + num(s.at(c.band_low[*it].value)) + " ";
        pts.pop_back();
        // A band of one point is a vertical stroke.
        o += "<polygon class=\"" + c.band_class + "\" points=\"" + pts + "\"/>";
        run.clear();
    };
    for (std::size_t i = 0; i < c.band_low.size(); ++i) {
        const bool has = c.band_low[i].present && c.band_high[i].present;
        if (c.gap_before[i] || !has) flush();
        if (has) run.push_back(i);
    }
    flush();
}

}  // namespace

std::string local_time_text(int64_t t) { return strftime_local(t, "%d.%m.%Y %H:%M:%S"); }

delay_scale delay_unit(double max_abs_us) {
    if (max_abs_us >= 1e7) return {1e6, "s"};
    if (max_abs_us >= 1e4) return {1e3, "ms"};
    return {1, "µs"};
}

std::string render_chart(const chart& c) {
    double lo = 0, hi = 0;
    bool any = false;
    for (const value_series* v : {&c.band_low, &c.band_high, &c.line, &c.dashed})
        for (const opt_real& p : *v)
            if (p.present) {
                lo = any ? std::min(lo, p.value) : p.value;
                hi = any ? std::max(hi, p.value) : p.value;
                any = true;
            }
    const scale s = value_scale(lo, hi, c.zero_based);
    std::string o = "<svg class=\"chart\" id=\"" + c.id + "\" viewBox=\"0 0 " + num(kWidth) + " " +
                    num(kHeight) + "\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
                    "\" role=\"img\" aria-label=\"" + c.label + "\"><title>" + c.label + "</title>";
    o += "<rect class=\"plot\" x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(kPlotW) +
         "\" height=\"" + num(kPlotH) + "\"/>";
    value_axis(o, s, false, c.unit);
    time_axis(o, c.from, c.to);
    band(o, c, s);
    if (!c.bars.empty()) {
        int64_t most = *std::max_element(c.bars.begin(), c.bars.end());
        const scale b = value_scale(0, static_cast<double>(std::max<int64_t>(most, 1)), true);
        value_axis(o, b, true, "lost frames per interval");
        const double w =
            std::clamp(kPlotW / static_cast<double>(std::max<std::size_t>(c.bars.size(), 1)) * 0.8, 1.5, 8.0);
        for (std::size_t i = 0; i < c.bars.size(); ++i) {
            if (c.bars[i] <= 0) continue;
            // Never thinner than 2 px, so that a single lost frame stays visible beside a large maximum.
            const double y = std::min(b.at(static_cast<double>(c.bars[i])), kTop + kPlotH - 2);
            o += "<rect class=\"lost\" x=\"" + num(x_of(c, c.x[i]) - w / 2) + "\" y=\"" + num(y) +
                 "\" width=\"" + num(w) + "\" height=\"" + num(kTop + kPlotH - y) + "\"/>";
        }
    }
    lines(o, c, c.line, s, c.line_class);
    lines(o, c, c.dashed, s, "p99");
    o += "</svg>";
    return o;
}

}  // namespace zel::report
