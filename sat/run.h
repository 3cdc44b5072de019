// The two methods as whole runs over the network: the reflector's address, the streams' sockets, the first
// probe, the trials, the step lines and progress, the verdicts. What was measured is in the run record
// whatever ends the run.
#pragma once

#include <string>

#include "sat/options.h"
#include "sat/records.h"

namespace zel::sat {

// Each returns a kExit* status; on kExitError error says why (empty when a signal stopped the run).
int run_rfc2544_method(const sat_options& o, run_record& run, std::string& error);
int run_y1564_method(const sat_options& o, const y1564_config& cfg, run_record& run, std::string& error);

}  // namespace zel::sat
