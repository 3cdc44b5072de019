// The one version line every program prints for --version, and the scan for the two long forms that mean
// the same in every program (--help, --version) where a program's own short options keep another stream or
// status. The line names the program, its own version and the package it came in, so that a script reads
// both from any program in one form: "NAME - DESCRIPTION, version OWN (zel PACKAGE)".
#pragma once

#include <cstdio>
#include <cstring>

#ifndef ZEL_VERSION
#define ZEL_VERSION "unknown"
#endif

namespace zel {

inline constexpr const char* kPackageVersion = ZEL_VERSION;

// own_version: the program's own version where it has one, else the package's.
inline void print_version_line(std::FILE* out, const char* name, const char* description,
                               const char* own_version) {
    std::fprintf(out, "%s - %s, version %s (zel %s)\n", name, description, own_version, kPackageVersion);
    std::fflush(out);
}

enum class long_form { none, help, version };

// The first of "--help" and "--version" among the arguments, spelt out in full, before a "--" that ends the
// options; none when neither is there.
inline long_form find_long_form(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0) return long_form::help;
        if (std::strcmp(argv[i], "--version") == 0) return long_form::version;
    }
    return long_form::none;
}

}  // namespace zel
