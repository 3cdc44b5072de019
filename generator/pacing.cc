// The heap of rated flows.
#include "generator/pacing.h"

#include <algorithm>

namespace zel::gen {

void paced_flows::rebuild(std::span<const paced_member> flows) {
    heap_.clear();
    waiting_.clear();
    taken_.clear();
    heap_.reserve(flows.size());
    waiting_.reserve(flows.size());
    taken_.reserve(flows.size());
    for (const paced_member& m : flows) {
        if (!m.pace || !m.pace->rated()) continue;
        if (m.pace->t0 < 0)
            waiting_.push_back({0, m.index, m.pace});
        else
            heap_.push_back({m.pace->due(), m.index, m.pace});
    }
    std::make_heap(heap_.begin(), heap_.end(), later);
}

void paced_flows::start(std::int64_t at) {
    if (waiting_.empty()) return;
    for (entry& e : waiting_) {
        e.pace->t0 = at;
        e.pace->next = 0;
        e.due = e.pace->due();
        heap_.push_back(e);
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    waiting_.clear();
}

bool paced_flows::take(std::int64_t limit, std::uint16_t* index) {
    if (heap_.empty() || heap_.front().due > limit) return false;
    std::pop_heap(heap_.begin(), heap_.end(), later);
    *index = heap_.back().index;
    taken_.push_back(heap_.back());
    heap_.pop_back();
    return true;
}

bool paced_flows::again(std::int64_t limit) {
    if (taken_.size() != 1) return false;
    entry& e = taken_.front();
    e.due = e.pace->due();
    if (e.due > limit) return false;
    return heap_.empty() || later(heap_.front(), e);
}

void paced_flows::requeue() {
    for (entry& e : taken_) {
        e.due = e.pace->due();  // (again() may have done so: the same value)
        heap_.push_back(e);
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    taken_.clear();
}

}  // namespace zel::gen
