// The due-flow groups and their heap.
#include "generator/due_flows.h"

#include <algorithm>

namespace zel::gen {

namespace {

// The first multiple of period at or after tick.
std::uint64_t first_due(std::uint64_t tick, std::uint32_t period) {
    const std::uint64_t r = tick % period;
    return r == 0 ? tick : tick + (period - r);
}

}  // namespace

void due_flows::rebuild(std::span<const due_member> flows) {
    std::vector<due_member> sorted;
    sorted.reserve(flows.size());
    for (const due_member& m : flows)
        if (m.period != 0) sorted.push_back(m);
    std::sort(sorted.begin(), sorted.end(), [](const due_member& a, const due_member& b) {
        return a.period != b.period ? a.period < b.period : a.index < b.index;
    });
    groups_.clear();
    members_.clear();
    members_.reserve(sorted.size());
    for (const due_member& m : sorted) {
        if (groups_.empty() || groups_.back().period != m.period) {
            const auto at = static_cast<std::uint32_t>(members_.size());
            groups_.push_back({m.period, 0, at, at});
        }
        members_.push_back(m.index);
        ++groups_.back().end;
    }
    heap_.clear();
    heap_.reserve(groups_.size());
    due_.clear();
    due_.reserve(groups_.size());
    requeue_.clear();
    requeue_.reserve(groups_.size());
    cursor_.assign(groups_.size(), 0);
    scratch_.clear();
    scratch_.reserve(members_.size());
    primed_ = false;
}

void due_flows::prime(std::uint64_t tick) {
    heap_.clear();
    for (std::uint32_t g = 0; g < groups_.size(); ++g) {
        groups_[g].next = first_due(tick, groups_[g].period);
        heap_.push_back(g);
    }
    auto later = [this](std::uint32_t a, std::uint32_t b) { return groups_[a].next > groups_[b].next; };
    std::make_heap(heap_.begin(), heap_.end(), later);
    primed_ = true;
}

void due_flows::collect(std::uint64_t tick) {
    if (!primed_ || tick < last_tick_) prime(tick);
    last_tick_ = tick;
    due_.clear();
    auto later = [this](std::uint32_t a, std::uint32_t b) { return groups_[a].next > groups_[b].next; };
    while (!heap_.empty() && groups_[heap_.front()].next <= tick) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const std::uint32_t g = heap_.back();
        heap_.pop_back();
        // A group left behind by a jump of the ticks is due only if this tick is one of its multiples.
        group& grp = groups_[g];
        grp.next = first_due(tick, grp.period);
        if (grp.next == tick) {
            due_.push_back(g);
            grp.next = tick + grp.period;
        } else {
            requeue_.push_back(g);
        }
    }
    // Pushed back only now: every group just handled lies after this tick.
    for (std::uint32_t g : due_) {
        heap_.push_back(g);
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    for (std::uint32_t g : requeue_) {
        heap_.push_back(g);
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    requeue_.clear();
}

std::span<const std::uint16_t> due_flows::merged() {
    scratch_.clear();
    const std::size_t k = due_.size();
    for (std::size_t i = 0; i < k; ++i) cursor_[i] = groups_[due_[i]].begin;
    if (k > 8) {
        for (std::uint32_t g : due_)
            scratch_.insert(scratch_.end(), members_.begin() + groups_[g].begin,
                            members_.begin() + groups_[g].end);
        std::sort(scratch_.begin(), scratch_.end());
        return scratch_;
    }
    for (;;) {
        std::size_t best = k;
        for (std::size_t i = 0; i < k; ++i) {
            if (cursor_[i] == groups_[due_[i]].end) continue;
            if (best == k || members_[cursor_[i]] < members_[cursor_[best]]) best = i;
        }
        if (best == k) break;
        scratch_.push_back(members_[cursor_[best]++]);
    }
    return scratch_;
}

}  // namespace zel::gen
