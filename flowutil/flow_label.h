// A flow's names as the utilities write them: the file that holds it in its directory and its label in
// messages, both as the flow library names the file (the pattern lives there alone).
#pragma once

#include <cstddef>
#include <string>

namespace zel::flowutil {

// The name of the flow's file in its directory ("0007-seven.conf", "0007.conf" for a null or empty name).
std::string flow_file_name(int index, const char* name);

// A flow's label: its file name without ".conf" ("0007-seven", "0007"), cut to size. Returns buf.
char* format_flow_label(char* buf, std::size_t size, int index, const char* name);

}  // namespace zel::flowutil
