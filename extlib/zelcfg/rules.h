// Validation rules of single entries. Errors found while reading a file (parse, key, value, missing field,
// read, over-long line, unrepresentable flow ID) describe the file, not the entry's fields, so validation
// keeps them; every other code is recomputed from the fields, so an entry that was corrected in memory
// becomes sound again.
#pragma once

#include <cstddef>

#include "extlib/zelcfg/zelcfg.h"

namespace zel::cfg {

constexpr int kMinFrameSize = 64;
constexpr int kMaxFrameSize = 9604;  // S - 4 fills the 9600-byte frame buffer

bool is_file_error(int code);
// A name that can be part of a file name: terminated within the field, no '/', not "." or "..".
bool name_ok(const char* name, std::size_t size);
int check_entry(const zel_rx_conf& e);
int check_entry(const zel_tx_conf& e);
int check_entry(const zel_tx_flow& e);

}  // namespace zel::cfg
