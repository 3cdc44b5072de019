// The device's host name as replies carry it: the first word of the host name file, cut to fit its field.
#pragma once

#include <span>

#include "discovery/discovery_msg.h"

namespace zel::ixu {

inline constexpr const char* host_name_path = "/etc/hostname";

// Fills the field with the file's first whitespace-delimited word, at most 31 characters, NUL-terminated and
// zero-padded. The field stays empty when the file cannot be opened or holds no word. 0, or -1 when empty.
int read_host_name(const char* path, std::span<char, host_name_len> out);

}  // namespace zel::ixu
