// The --json object of a run: "pass" for the whole run, and the figures of each method under the keys
// zel-sat(1) names. Rates in bit/s (Layer 2), delays in milliseconds, ratios as fractions.
#pragma once

#include <string>

#include "sat/records.h"

namespace zel::sat {

std::string json_of(const run_record& run);

}  // namespace zel::sat
