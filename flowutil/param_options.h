// Handlers of the flow parameter options that both utilities have (-N, -i, -F, -l, -S, --on, --off, -t),
// written once over the family: F::of(settings) is the family's parameter set in util_settings, whose
// name, flow_id, iface, state, layer and period fields both sets have.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "extlib/getoptw/getoptw.h"
#include "flowutil/common_options.h"

namespace zel::flowutil {

inline constexpr const char* const kLayerNames[] = {"l2", "udp", nullptr};
inline constexpr const char* const kStateNames[] = {"off", "on", nullptr};

// "ID" or "ID+" (the base of a multi-flow operation); the number is strict in both forms, so that a
// value out of the 16-bit range is refused rather than wrapped.
inline int parse_flow_id(const char* arg, int* id, bool* base) {
    char digits[16];
    const std::size_t len = std::strlen(arg);
    const bool plus = len > 0 && arg[len - 1] == '+';
    const char* text = arg;
    if (plus) {
        if (len - 1 >= sizeof(digits)) return 1;
        std::memcpy(digits, arg, len - 1);
        digits[len - 1] = '\0';
        text = digits;
    }
    uint16_t v = 0;
    if (str2ushort(&v, text) != 0) return 1;
    *id = v;
    *base = plus;
    return 0;
}

template <class F>
int opt_name(cli_program* prog, const char* arg) {
    util_settings* s = settings_of(prog);
    F::of(*s).name = arg;
    mark_param_given(s);
    return 0;
}

// The interface is also the substitution value of the paths; it never turns a run into a change.
template <class F>
int opt_iface(cli_program* prog, const char* arg) {
    F::of(*settings_of(prog)).iface = arg;
    return 0;
}

template <class F>
int opt_flow_id(cli_program* prog, const char* arg) {
    util_settings* s = settings_of(prog);
    int id = 0;
    bool base = false;
    if (!arg || parse_flow_id(arg, &id, &base) != 0) {
        std::fprintf(stderr, "Incorrect flow ID value: %s\n", arg ? arg : "");
        return 1;
    }
    F::of(*s).flow_id = id;
    s->flow_id_base = base;
    mark_param_given(s);
    return 0;
}

template <class F>
int opt_layer(cli_program* prog, const char* arg) {
    util_settings* s = settings_of(prog);
    const int pos = opt_lookup_case(arg ? arg : "", kLayerNames);
    if (pos < 0) {
        std::fprintf(stderr, "Incorrect flow level value: %s\n", arg ? arg : "");
        return pos;
    }
    F::of(*s).layer = pos + 1;
    mark_param_given(s);
    return 0;
}

template <class F>
int opt_state(cli_program* prog, const char* arg) {
    util_settings* s = settings_of(prog);
    const int pos = opt_lookup_case(arg ? arg : "", kStateNames);
    if (pos < 0) {
        std::fprintf(stderr, "Incorrect flow state value: %s\n", arg ? arg : "");
        return pos;
    }
    F::of(*s).state = pos + 1;
    mark_param_given(s);
    return 0;
}

template <class F>
int opt_on(cli_program* prog, const char*) {
    util_settings* s = settings_of(prog);
    F::of(*s).state = 2;
    mark_param_given(s);
    return 0;
}

template <class F>
int opt_off(cli_program* prog, const char*) {
    util_settings* s = settings_of(prog);
    F::of(*s).state = 1;
    mark_param_given(s);
    return 0;
}

// The set holds the period as a signed int (negative: not given), so larger values are refused instead of
// silently becoming "not given".
template <class F>
int opt_period(cli_program* prog, const char* arg) {
    util_settings* s = settings_of(prog);
    uint32_t v = 0;
    const int rc = str2ulong(&v, arg ? arg : "");
    if (rc != 0 || v > static_cast<uint32_t>(INT_MAX)) {
        std::fprintf(stderr, "Incorrect flow frame send period value: %s\n", arg ? arg : "");
        return rc != 0 ? rc : EINVAL;
    }
    F::of(*s).period = static_cast<int>(v);
    mark_param_given(s);
    return 0;
}

}  // namespace zel::flowutil
