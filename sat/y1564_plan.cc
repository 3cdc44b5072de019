// The policing step offers CIR + EIR and a quarter of the CIR more: enough above what the service may carry
// that a policer or shaper must show itself by dropping the excess.
#include "sat/y1564_plan.h"

#include <cmath>
#include <cstdio>

namespace zel::sat {

namespace {

constexpr double kPolicingOvershoot = 0.25;  // of CIR

std::string pct_name(double pct) {
    char buf[32];
    if (pct == std::floor(pct))
        std::snprintf(buf, sizeof buf, "CIR %.0f%%", pct);
    else
        std::snprintf(buf, sizeof buf, "CIR %g%%", pct);
    return buf;
}

}  // namespace

std::vector<step_plan> config_steps(const service_config& s, const y1564_config& test) {
    std::vector<step_plan> out;
    const auto cir = static_cast<double>(s.cir_bps);
    const auto eir = static_cast<double>(s.eir_bps);
    for (const double pct : test.steps) out.push_back({step_kind::cir, pct_name(pct), cir * pct / 100});
    if (s.eir_bps > 0) out.push_back({step_kind::eir, "CIR+EIR", cir + eir});
    out.push_back({step_kind::policing, "policing", cir + eir + kPolicingOvershoot * cir});
    return out;
}

step_plan performance_step(const service_config& s) {
    return {step_kind::performance, "performance", static_cast<double>(s.cir_bps)};
}

}  // namespace zel::sat
