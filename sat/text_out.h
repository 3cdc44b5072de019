// The text zel-sat prints: a progress line on a terminal while a trial runs, one line per finished trial or
// step, and the final tables with the verdicts.
#pragma once

#include <cstdio>
#include <string>

#include "sat/records.h"

namespace zel::sat {

// "12.3 Mbit/s" and the like.
std::string rate_text(double bps);

// The progress line (without a line end): what runs, its rate, elapsed and left, the loss so far.
std::string progress_line(const std::string& what, double rate_bps, double elapsed_s, double total_s,
                          const stream_measure& so_far);

// One finished RFC 2544 trial.
std::string trial_line(const char* test, const rfc2544_trial& t);

// One finished Y.1564 step.
std::string step_line(const std::string& service, const step_result& s);

// The final tables.
void print_rfc2544_table(std::FILE* out, const rfc2544_result& r, bool pass);
void print_y1564_table(std::FILE* out, const std::vector<service_result>& services, bool pass);

}  // namespace zel::sat
