// The Y.1564 configuration file: one [test] section with the step and performance settings and one
// [service NAME] section per service, read with libini. Every key, its forms and its default are in
// zel-sat(1).
#pragma once

#include <string>

#include "sat/records.h"

namespace zel::sat {

// Reads path into out. 0, or 1 with a message in error that names the file, the line where the parser
// knows it, and what is wrong ("FILE:LINE: ..."); nothing half-read is left to use.
int read_y1564_config(const char* path, y1564_config& out, std::string& error);

}  // namespace zel::sat
