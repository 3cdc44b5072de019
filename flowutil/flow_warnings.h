// Warnings after a change was written: flows that the files allow but no receiver would count as meant. A
// UDP test frame of flow ID 0 goes from the base port to the base port, which a receiver takes for neither a
// sent nor a reflected frame; two flows of one directory with one flow ID land in one receiver slot. The
// family adds its own (a generator's destination host and frame size). Each warning is one line on
// standard error; the run's status stays what the change made it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "flowutil/settings.h"
#include "testframe/layer_state.h"

namespace zel::flowutil {

// touched: the indexes the change added or modified. A flow that shares its flow ID is named with the
// lowest other index of that ID, so that a range given one ID warns once per flow, not once per pair.
template <class F>
void warn_changed_flows(const util_settings* s, const typename F::entry* items, int count,
                        std::vector<int> touched) {
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::map<int, const typename F::entry*> by_index;
    std::map<int, std::set<int>> by_flow_id;  // flow ID to the indexes that carry it
    for (int i = 0; i < count; ++i) {
        by_index[items[i].index] = &items[i];
        const int id = F::flow_id_of(&items[i]);
        if (id >= 0) by_flow_id[id].insert(items[i].index);
    }
    std::fflush(stdout);
    std::set<std::pair<int, int>> pairs_said;
    for (const int index : touched) {
        const auto found = by_index.find(index);
        if (found == by_index.end()) continue;
        const typename F::entry* e = found->second;
        const int id = F::flow_id_of(e);
        if (id == 0 && tf::is_udp(e->layer))
            std::fprintf(stderr, "Warning: flow %04d has flow ID 0, which no receiver counts.\n", index);
        if (id >= 0) {
            const std::set<int>& same = by_flow_id[id];
            const auto other = std::find_if(same.begin(), same.end(), [index](int i) { return i != index; });
            if (other != same.end()) {
                const std::pair<int, int> pair{std::min(index, *other), std::max(index, *other)};
                if (pairs_said.insert(pair).second)
                    std::fprintf(stderr,
                                 "Warning: flows %04d and %04d share flow ID %d; a receiver cannot tell them "
                                 "apart.\n",
                                 pair.first, pair.second, id);
            }
        }
        F::warn_entry(s, e);
    }
}

}  // namespace zel::flowutil
