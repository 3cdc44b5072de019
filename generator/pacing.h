// Rated flows: the pace state of each (its plan, the number of its next frame and the time of its frame
// 0) and the heap that orders them by the due time of their next burst. Frame k of a flow is due at
// t0 + offset(k) on the monotonic clock (common/tx_pace.h); a flow joins the schedule at the first tick after
// its template was installed, so its frame 0 leaves with the flows of that tick. Flows due at the same time
// come out in increasing index order. Times are nanoseconds of the monotonic clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "common/tx_pace.h"

namespace zel::gen {

// Copies of the template a fast rated flow stamps in turn, so that several of its frames go to the socket in
// one call (each frame of a batch needs its own bytes until the call).
constexpr std::size_t kPaceCopies = 8;
// Rated flows of at least this many frames per second (or with bursts) get the copies.
constexpr double kPaceCopiesFps = 1000;

struct flow_pace {
    zel::pace_plan plan;
    std::uint64_t next = 0;  // number of the flow's next frame; every frame counts, sent or dropped
    std::int64_t t0 = -1;    // due time of frame 0; -1 until the flow joins the schedule
    // kPaceCopies frame buffers, or none; each copy's frame length; the copy the next frame takes.
    std::vector<std::uint8_t> copies;
    std::array<std::uint16_t, kPaceCopies> copy_len{};
    std::uint32_t copy_next = 0;

    bool rated() const { return plan.rate != 0; }
    std::int64_t due() const { return t0 + static_cast<std::int64_t>(plan.offset_ns(next)); }
};

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

struct paced_member {
    std::uint16_t index;
    flow_pace* pace;
};

class paced_flows {
  public:
    // Replaces the flows (any order). Allocates; what follows does not.
    void rebuild(std::span<const paced_member> flows);

    // Flows that have not joined the schedule yet join it at time at.
    void start(std::int64_t at);

    // Due time of the earliest burst, or kNever.
    std::int64_t next_due() const { return heap_.empty() ? kNever : heap_.front().due; }

    // Takes the flow of the earliest burst when it is due at or before limit (the lower index first among
    // flows due together): its index in *index; false when none is. A taken flow is out of the heap until
    // requeue(), which puts every taken flow back at the due time of its next frame (the caller has sent
    // the burst and advanced the flow's next frame meanwhile).
    bool take(std::int64_t limit, std::uint16_t* index);
    void requeue();
    // After the burst of the one flow taken: true when its next burst is due at or before limit and would be
    // taken next anyway (no other flow is due before it), so that it stays taken without a trip through the
    // heap; otherwise false, and the flow stays taken for requeue().
    bool again(std::int64_t limit);

    bool empty() const { return heap_.empty() && waiting_.empty(); }

  private:
    struct entry {
        std::int64_t due;
        std::uint16_t index;
        flow_pace* pace;
    };
    static bool later(const entry& a, const entry& b) {
        return a.due != b.due ? a.due > b.due : a.index > b.index;
    }

    std::vector<entry> heap_;
    std::vector<entry> waiting_;  // flows not started yet
    std::vector<entry> taken_;
};

}  // namespace zel::gen
