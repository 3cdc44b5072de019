// Defaults of the run settings and the settings file that may replace them ("/etc/zel/zel-rx.conf",
// "/etc/zel/zel-tx.conf"), read through libini. The file's values live in static buffers of this module.
#pragma once

#include "flowutil/settings.h"

namespace zel::flowutil {

// Zero-fills s and gives it the built-in defaults (the flow parameter set is left to the family).
void settings_defaults(util_settings* s);

// The ini_parse key handler: user is the util_settings record. 0 accepts the line.
int settings_key_handler(void* user, const char* section, const char* key, const char* value);

// Reads the settings file; records path as the base configuration path when it was read without error.
// A missing or faulty file is no failure of the run. Returns ini_parse's result.
int read_settings_file(util_settings* s, const char* path);

}  // namespace zel::flowutil
