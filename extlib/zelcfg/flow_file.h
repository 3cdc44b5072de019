// One flow file: its name ("%04i-%s.conf" or "%04i.conf"), its text (one "key = value" line per field,
// '#' or ';' comments), reading it through inih and writing its text. Entries of both families are handled
// through their field tables.
#pragma once

#include <span>
#include <string>

#include "extlib/zelcfg/fields.h"

namespace zel::cfg {

// The file name of an entry with this index and name.
std::string file_name(int index, const char* name);
// True for a file name of the pattern in its canonical form (the one file_name gives), with the parts.
bool parse_file_name(const char* fname, int& index, std::string& name);

// Fills entry's fields from the file; entry already holds the defaults. *error gets the first fault of the
// file's text (0 if none). Returns 0, or an error number when the file cannot be opened or read.
int parse_flow_file(const char* path, void* entry, std::span<const field> fields, int* error);

// The file's text; empty when a line would not be read back whole (the entry must be valid).
std::string format_flow_file(const void* entry, std::span<const field> fields, const char* title);

}  // namespace zel::cfg
