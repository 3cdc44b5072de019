// Which enabled flows are due at a tick, found without visiting the others. A flow of period P is due at the
// ticks that are multiples of P, so flows are grouped by period; each group keeps its flow indexes in
// increasing order, and a min-heap orders the groups by the next tick at which they are due. A tick costs
// the heap's top check plus the frames due: 65535 flows of period 1000 cost nothing between their ticks.
// Flows due at one tick come out in increasing index order, also when several periods meet.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zel::gen {

struct due_member {
    std::uint16_t index;
    std::uint32_t period;  // 0: never due
};

class due_flows {
  public:
    // Replaces the flows (any order). Allocates; the ticks that follow do not.
    void rebuild(std::span<const due_member> flows);

    // Calls f(index) for every flow due at tick, in increasing index order. Ticks normally come one by one
    // in increasing order; a tick that jumps ahead or goes back gives the same flows all the same.
    template <class F>
    void for_each(std::uint64_t tick, F&& f) {
        collect(tick);
        if (due_.empty()) return;
        if (due_.size() == 1) {
            const group& g = groups_[due_[0]];
            for (std::uint32_t k = g.begin; k < g.end; ++k) f(members_[k]);
            return;
        }
        for (std::uint16_t idx : merged()) f(idx);
    }

    // True when some flow is due at tick. Exact for the tick after the last one given to for_each (the
    // loop's next tick); for any other tick, and before the first, it answers true.
    bool due_at(std::uint64_t tick) const {
        if (!primed_ || tick != last_tick_ + 1) return true;
        return !heap_.empty() && groups_[heap_.front()].next == tick;
    }

  private:
    struct group {
        std::uint32_t period;
        std::uint64_t next;        // next tick at which the group is due
        std::uint32_t begin, end;  // its indexes in members_
    };

    void collect(std::uint64_t tick);
    void prime(std::uint64_t tick);
    std::span<const std::uint16_t> merged();

    std::vector<group> groups_;
    std::vector<std::uint16_t> members_;
    std::vector<std::uint32_t> heap_;     // group numbers, earliest next first
    std::vector<std::uint32_t> due_;      // groups due at the current tick
    std::vector<std::uint32_t> requeue_;  // groups passed over by a jump of the ticks
    std::vector<std::uint32_t> cursor_;   // merge positions, one per due group
    std::vector<std::uint16_t> scratch_;  // the merged indexes of a tick where periods meet
    std::uint64_t last_tick_ = 0;
    bool primed_ = false;
};

}  // namespace zel::gen
