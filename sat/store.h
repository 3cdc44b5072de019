// zel-sat's results database: one run per row of its runs table, with its steps and trials, in tables of
// its own (described in zel-sat(1)). Written once at the end of a run.
#pragma once

#include <string>

#include "sat/records.h"

namespace zel::sat {

// Appends run to the database at path, creating the file and its tables when they do not exist yet, in one
// transaction. 0, or 1 with the reason in error.
int store_run(const char* path, const run_record& run, std::string& error);

}  // namespace zel::sat
