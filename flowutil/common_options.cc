// Option handlers shared by both utilities that do not depend on the flow family.
#include "flowutil/common_options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace zel::flowutil {

namespace {

// One "%d" conversion: optional blanks and sign, then digits; false when there are no digits or the
// number does not fit an int.
bool scan_int(const char*& p, int* out) {
    const char* q = p;
    while (std::isspace(static_cast<unsigned char>(*q))) ++q;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(q, &end, 10);
    if (end == q || errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
    *out = static_cast<int>(v);
    p = end;
    return true;
}

// Whether the text begins, after blanks and a sign, with a digit: a number is there, read or not.
bool has_digits(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') ++p;
    return *p >= '0' && *p <= '9';
}

}  // namespace

int parse_flow_range(util_settings* s, const char* arg) {
    if (arg[0] == '+') {
        uint16_t count = 0;
        if (str2ushort(&count, arg + 1) != 0) {
            std::fprintf(stderr, "Incorrect flow number count value: %s\n", arg);
            return 1;
        }
        s->range_start = -1;
        s->range_end = -1 - static_cast<int>(count);
        return 0;
    }
    const char* p = arg;
    int start = 0;
    if (!scan_int(p, &start)) {
        std::fprintf(stderr, "Incorrect flow number (range) value: %s\n", arg);
        return 1;
    }
    int end = start;
    if (*p == '-') {
        const char* q = p + 1;
        int second = 0;
        if (scan_int(q, &second)) {
            end = second;
        } else if (has_digits(q)) {
            // A second number that does not fit would otherwise quietly turn the range into one index.
            std::fprintf(stderr, "Incorrect flow number (range) value: %s\n", arg);
            return 1;
        }
    }
    s->range_start = start;
    s->range_end = end;
    return 0;
}

int opt_confdir(cli_program* prog, const char* arg) {
    settings_of(prog)->confdir = arg;
    return 0;
}

int opt_pid_file(cli_program* prog, const char* arg) {
    settings_of(prog)->pid_file = arg;
    return 0;
}

int opt_db(cli_program* prog, const char* arg) {
    settings_of(prog)->db = arg;
    return 0;
}

int opt_num(cli_program* prog, const char* arg) {
    return parse_flow_range(settings_of(prog), arg ? arg : "");
}

int opt_no_reload(cli_program* prog, const char*) {
    settings_of(prog)->no_reload = true;
    return 0;
}

int opt_reload(cli_program* prog, const char*) {
    settings_of(prog)->reload = true;
    return 0;
}

int opt_ignore_exist(cli_program* prog, const char*) {
    settings_of(prog)->ignore_exist_errors = true;
    return 0;
}

int opt_add(cli_program* prog, const char*) {
    settings_of(prog)->action = kActionAdd;
    return 0;
}

int opt_del(cli_program* prog, const char*) {
    settings_of(prog)->action = kActionDelete;
    return 0;
}

int opt_show_stats(cli_program* prog, const char* arg) {
    util_settings* s = settings_of(prog);
    s->action = kActionShowStats;
    if (!arg || !arg[0]) return 0;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(arg, &end, 10);
    if (end == arg || *end != '\0' || errno == ERANGE || v > INT_MAX || v < INT_MIN) {
        std::fprintf(stderr, "Incorrect number for the record selector: %s\n", arg);
        return 1;
    }
    s->record_selector = static_cast<int>(v);
    return 0;
}

int opt_show_status(cli_program* prog, const char*) {
    settings_of(prog)->action = kActionShowStatus;
    return 0;
}

int opt_json(cli_program* prog, const char*) {
    settings_of(prog)->json = true;
    return 0;
}

int opt_version(cli_program* prog, const char*) {
    cli_version_common(prog);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace zel::flowutil
