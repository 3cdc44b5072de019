// A step at or below CIR must meet every acceptance criterion the service sets. Above CIR frames may be
// dropped, so the EIR and policing steps are judged by the rate that arrives alone: at least the CIR, and no
// more than CIR + EIR (within the tolerance). The performance step is judged as a CIR step, and by its
// availability.
#include "sat/verdict.h"

#include <algorithm>
#include <vector>

namespace zel::sat {

namespace {

// A second is severely errored when more than half of its frames were lost; ten such seconds in a row
// begin a time of unavailability (the ten included), ten seconds in a row that are not end it (the ten
// available again).
constexpr double kSevereLoss = 0.5;
constexpr std::size_t kRun = 10;

bool severe(const second_window& w) {
    return w.sent > 0 &&
           static_cast<double>(w.sent - std::min(w.received, w.sent)) / static_cast<double>(w.sent) >
               kSevereLoss;
}

bool meets_criteria(const service_config& s, const stream_measure& m) {
    if (m.sent == 0) return false;
    if (s.flr >= 0 && loss_ratio(m) > s.flr + 1e-12) return false;
    if (m.delay.count == 0) return s.ftd_ns < 0 && s.fdv_ns < 0;
    if (s.ftd_ns >= 0 && m.delay.avg_ns > static_cast<double>(s.ftd_ns)) return false;
    if (s.fdv_ns >= 0 && m.delay.fdv_ns > s.fdv_ns) return false;
    return true;
}

}  // namespace

double availability(std::span<const second_window> w) {
    if (w.empty()) return 1.0;
    std::vector<bool> unavailable(w.size(), false);
    bool up = true;
    std::size_t run = 0;  // consecutive seconds against the present state
    for (std::size_t i = 0; i < w.size(); ++i) {
        const bool against = up ? severe(w[i]) : !severe(w[i]);
        run = against ? run + 1 : 0;
        unavailable[i] = !up;
        if (run == kRun) {
            up = !up;
            for (std::size_t j = i + 1 - kRun; j <= i; ++j) unavailable[j] = !up;
            run = 0;
        }
    }
    std::size_t down = 0;
    for (const bool u : unavailable) down += u ? 1 : 0;
    return static_cast<double>(w.size() - down) / static_cast<double>(w.size());
}

double received_rate(const service_config& s, const stream_measure& m) {
    if (!s.layer1 || m.received_bytes == 0) return m.received_bps;
    return m.received_bps * static_cast<double>(m.received_bytes + 20 * m.received) /
           static_cast<double>(m.received_bytes);
}

bool step_pass(const step_plan& step, const service_config& s, const stream_measure& m, double tolerance,
               double avail) {
    const double cir = static_cast<double>(s.cir_bps);
    const double top = static_cast<double>(s.cir_bps + s.eir_bps);
    const double rate = received_rate(s, m);
    switch (step.kind) {
        case step_kind::cir:
            return meets_criteria(s, m);
        case step_kind::eir:
        case step_kind::policing:
            return m.sent > 0 && rate >= cir * (1 - tolerance) && rate <= top * (1 + tolerance);
        case step_kind::performance:
            return meets_criteria(s, m) && (s.avail < 0 || avail >= s.avail - 1e-12);
    }
    return false;
}

}  // namespace zel::sat
