// Fixed-width columns, so that a run's table reads down; delays in milliseconds with three decimals.
#include "sat/text_out.h"

namespace zel::sat {

namespace {

std::string fmt(const char* f, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, a);
    return buf;
}

std::string ms(double ns) { return fmt("%.3f", ns / 1e6); }

}  // namespace

std::string rate_text(double bps) {
    if (bps >= 1e9) return fmt("%.3f Gbit/s", bps / 1e9);
    if (bps >= 1e6) return fmt("%.3f Mbit/s", bps / 1e6);
    if (bps >= 1e3) return fmt("%.3f kbit/s", bps / 1e3);
    return fmt("%.0f bit/s", bps);
}

std::string progress_line(const std::string& what, double rate_bps, double elapsed_s, double total_s,
                          const stream_measure& m) {
    char buf[256];
    const double left = total_s > elapsed_s ? total_s - elapsed_s : 0;
    std::snprintf(buf, sizeof buf, "%s at %s: %.1f s, %.1f s left, %llu sent, %llu lost so far", what.c_str(),
                  rate_text(rate_bps).c_str(), elapsed_s, left, static_cast<unsigned long long>(m.sent),
                  static_cast<unsigned long long>(m.sent - std::min(m.received, m.sent)));
    return buf;
}

std::string trial_line(const char* test, const rfc2544_trial& t) {
    char buf[256];
    const stream_measure& m = t.measure;
    std::snprintf(buf, sizeof buf, "%s %u bytes at %.3f%%: offered %s, received %s, %llu sent, %llu lost",
                  test, t.frame_size, t.asked_pct, rate_text(m.offered_bps).c_str(),
                  rate_text(m.received_bps).c_str(), static_cast<unsigned long long>(m.sent),
                  static_cast<unsigned long long>(m.sent - std::min(m.received, m.sent)));
    return buf;
}

std::string step_line(const std::string& service, const step_result& s) {
    char buf[384];
    const stream_measure& m = s.measure;
    std::string delays = "no delays";
    if (m.delay.count > 0)
        delays = "FTD " + ms(m.delay.avg_ns) + "/" + ms(static_cast<double>(m.delay.min_ns)) + "/" +
                 ms(static_cast<double>(m.delay.max_ns)) + " ms, FDV " +
                 ms(static_cast<double>(m.delay.fdv_ns)) + " ms";
    std::string avail;
    if (s.avail >= 0) avail = fmt(", availability %.3f%%", s.avail * 100);
    std::snprintf(buf, sizeof buf, "%s %s: offered %s, received %s, FLR %.4f%%, %s%s: %s", service.c_str(),
                  s.plan.name.c_str(), rate_text(m.offered_bps).c_str(), rate_text(m.received_bps).c_str(),
                  s.flr * 100, delays.c_str(), avail.c_str(), s.pass ? "PASS" : "FAIL");
    return buf;
}

void print_rfc2544_table(std::FILE* out, const rfc2544_result& r, bool pass) {
    std::fprintf(out, "RFC 2544, line rate %s\n", rate_text(static_cast<double>(r.line_bps)).c_str());
    if (!r.throughput.empty()) {
        std::fprintf(out, "Throughput\n  %6s %16s %12s %8s\n", "size", "rate", "fps", "% line");
        for (const throughput_row& t : r.throughput)
            std::fprintf(out, "  %6u %16s %12.0f %8.2f%s\n", t.frame_size, rate_text(t.rate_bps).c_str(),
                         t.fps, t.pct,
                         t.return_leg_limits ? "  (the reply is longer: the return leg limits first)" : "");
    }
    if (!r.latency.empty()) {
        std::fprintf(out, "Latency (ms)\n  %6s %16s %9s %9s %9s %9s\n", "size", "rate", "avg", "min", "max",
                     "p99");
        for (const latency_row& l : r.latency) {
            if (l.delay.count == 0) {
                std::fprintf(out, "  %6u %16s  no rate without loss\n", l.frame_size, "-");
                continue;
            }
            std::fprintf(out, "  %6u %16s %9s %9s %9s %9s\n", l.frame_size, rate_text(l.rate_bps).c_str(),
                         ms(l.delay.avg_ns).c_str(), ms(static_cast<double>(l.delay.min_ns)).c_str(),
                         ms(static_cast<double>(l.delay.max_ns)).c_str(),
                         ms(static_cast<double>(l.delay.p99_ns)).c_str());
        }
    }
    if (!r.frame_loss.empty()) {
        std::fprintf(out, "Frame loss\n");
        for (const frame_loss_row& f : r.frame_loss) {
            std::fprintf(out, "  %6u", f.frame_size);
            for (const rfc2544_trial& t : f.steps)
                std::fprintf(out, " %.0f%%:%.3f%%", t.asked_pct, 100 * loss_ratio(t.measure));
            std::fprintf(out, "\n");
        }
    }
    if (!r.back_to_back.empty()) {
        std::fprintf(out, "Back-to-back\n  %6s %12s %12s\n", "size", "frames", "seconds");
        for (const back_to_back_row& b : r.back_to_back)
            std::fprintf(out, "  %6u %12llu %12.6f\n", b.frame_size,
                         static_cast<unsigned long long>(b.frames), b.seconds);
    }
    std::fprintf(out, "Result: %s\n", pass ? "PASS" : "FAIL");
}

void print_y1564_table(std::FILE* out, const std::vector<service_result>& services, bool pass) {
    std::fprintf(out, "%-16s %-12s %16s %16s %9s %9s %9s %9s %8s %s\n", "service", "step", "offered",
                 "received", "FLR %", "FTD avg", "FTD max", "FDV", "avail %", "verdict");
    for (const service_result& s : services) {
        for (const step_result& st : s.steps) {
            const delay_summary& d = st.measure.delay;
            std::fprintf(
                out, "%-16s %-12s %16s %16s %9.4f %9s %9s %9s %8s %s\n", s.name.c_str(), st.plan.name.c_str(),
                rate_text(st.measure.offered_bps).c_str(), rate_text(st.measure.received_bps).c_str(),
                st.flr * 100, d.count ? ms(d.avg_ns).c_str() : "-",
                d.count ? ms(static_cast<double>(d.max_ns)).c_str() : "-",
                d.count ? ms(static_cast<double>(d.fdv_ns)).c_str() : "-",
                st.avail >= 0 ? fmt("%.3f", st.avail * 100).c_str() : "-", st.pass ? "PASS" : "FAIL");
        }
        std::fprintf(out, "%-16s %s\n", s.name.c_str(), s.pass ? "PASS" : "FAIL");
    }
    std::fprintf(out, "Result: %s\n", pass ? "PASS" : "FAIL");
}

}  // namespace zel::sat
