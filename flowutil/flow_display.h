// The pieces of a flow display that zel-rx and zel-tx share: the lines every display starts with (name,
// interface, state and layer, each followed by the marker call for its field), a number's line and the
// "N/A" of a value not set.
#pragma once

#include <cstdio>

#include "flowutil/shown_name.h"

namespace zel::flowutil {

// A text as the displays show it: "N/A" for null or empty.
inline const char* text_or_na(const char* t) { return t && t[0] ? t : "N/A"; }

// "\n<label><v><unit>", or "\n<label>N/A" for a negative v (not set).
inline void print_count_line(const char* label, int v, const char* unit) {
    if (v >= 0)
        std::printf("\n%s%u%s", label, static_cast<unsigned>(v), unit);
    else
        std::printf("\n%sN/A", label);
}

// The marker fields of the display's first four lines.
struct head_fields {
    int name, iface, state, layer;
};

// The first four lines of a flow display, without the last line end; marker may be null.
template <class Params>
void print_flow_head(const Params* p, void (*marker)(const Params*, int, void*), void* user, head_fields f) {
    auto mark = [&](int field) {
        if (marker) marker(p, field, user);
    };
    std::printf(" Flow name     : %s", text_or_na(shown_name(p->name).c_str()));
    mark(f.name);
    std::printf("\n Interface     : %s", text_or_na(p->iface));
    mark(f.iface);
    std::printf("\n State         : %s", p->state == 1 ? "OFF" : p->state == 2 ? "ON" : "N/A");
    mark(f.state);
    std::printf("\n Level         : %s", p->layer == 1 ? "L2" : p->layer == 2 ? "UDP" : "N/A");
    mark(f.layer);
}

}  // namespace zel::flowutil
