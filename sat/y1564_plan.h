// The steps of a Y.1564 service: the configuration test's rate steps in % of CIR, then CIR + EIR, then the
// policing step above it; and the performance step at CIR. Pure functions of the configuration.
#pragma once

#include <vector>

#include "sat/records.h"

namespace zel::sat {

// The configuration test's steps of one service, in the order they run. Without an EIR there is no CIR+EIR
// step; the policing step is always there.
std::vector<step_plan> config_steps(const service_config& s, const y1564_config& test);

// The performance step of one service: at its CIR.
step_plan performance_step(const service_config& s);

}  // namespace zel::sat
