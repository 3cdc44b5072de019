// Path helpers shared by both utilities: interface substitution into path templates, the warning shown when
// a substituted path does not exist.
#pragma once

#include <cstddef>

namespace zel::flowutil {

// Size of every path and message buffer of the utilities.
inline constexpr std::size_t kPathMax = 1024;

// Copies tmpl (cut to 1023 characters) into buf (kPathMax bytes) and replaces every "%i" with iface.
// Any other "%" sequence stays as it is. Returns 0, 255 when a "%i" needs an empty or missing iface, or 12
// when the result would not fit.
int subst_iface_path(const char* tmpl, const char* iface, char* buf, std::size_t size);

// "Warning: Path %s is inaccessible. ..." on standard error, with the configured interface names.
void warn_inaccessible_path(const char* path, const char* ifaces);

// The warning above, but only when path came out of substitution and does not exist (stat fails).
void warn_if_substituted_missing(const char* path, bool substituted, const char* ifaces);

}  // namespace zel::flowutil
