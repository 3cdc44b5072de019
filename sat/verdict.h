// The verdict rules of Y.1564: which figures each kind of step is judged by and against what, and the
// availability of the performance test counted in one-second windows. Pure functions.
#pragma once

#include <span>

#include "sat/records.h"

namespace zel::sat {

// The share of the windows that were available (1 without windows), by the rules stated in zel-sat(1).
double availability(std::span<const second_window> windows);

// The received information rate in the service's own unit (Layer 1 bits when s.layer1).
double received_rate(const service_config& s, const stream_measure& m);

// Judges one measured step of service s; avail is the step's availability (performance step only, else
// below 0). tolerance is the [test] tolerance (a fraction).
bool step_pass(const step_plan& step, const service_config& s, const stream_measure& m, double tolerance,
               double avail);

}  // namespace zel::sat
