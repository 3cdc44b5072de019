// The flow selection of -n as one explicit value: none, one index, a range of indexes, or a count of new
// flows. The settings record keeps -n in two ints (range start and end, see settings.h); selection_of()
// turns them into this value, and the actions and displays work with it only.
#pragma once

namespace zel::flowutil {

enum class selection_kind {
    none,   // no -n, or one the encoding leaves without meaning
    index,  // NUM: first == last
    range,  // N-M: first N, last M as given (M may be below N: then the range is empty)
    count,  // +NUM: count new flows after the last index
};

struct flow_selection {
    selection_kind kind = selection_kind::none;
    int first = -1;  // index and range
    int last = -1;   // index and range
    int count = 0;   // count
};

// The selection of the two ints: a start of 0 or more is an index or range; a negative start with an end
// below it is a count of start minus end; anything else selects nothing.
constexpr flow_selection selection_of(int range_start, int range_end) {
    if (range_start >= 0) {
        const selection_kind kind = range_start == range_end ? selection_kind::index : selection_kind::range;
        return {kind, range_start, range_end, 0};
    }
    if (range_end < range_start) return {selection_kind::count, -1, -1, range_start - range_end};
    return {};
}

// Whether the selection names indexes (one or a range).
constexpr bool names_indexes(const flow_selection& sel) {
    return sel.kind == selection_kind::index || sel.kind == selection_kind::range;
}

// The index bounds a database query is limited to: first and last for indexes, -1 and -1 (all rows) for
// a count or no selection.
constexpr int query_first(const flow_selection& sel) { return names_indexes(sel) ? sel.first : -1; }
constexpr int query_last(const flow_selection& sel) { return names_indexes(sel) ? sel.last : -1; }

}  // namespace zel::flowutil
