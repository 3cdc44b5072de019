// The boundary between two report intervals, in the kernel's receive time of the frames. The receive ring
// hands a frame over some time after the kernel received it (up to its block timeout, or much later when a
// receive thread was held up), so the report tick alone cannot tell which frames came before it. The gate
// does: a receive thread holds back a frame the kernel received at or after the pending tick until that
// tick's figures are taken, and the report thread takes them once every receive thread has either reached
// such a frame or found its ring empty long enough after the tick that no earlier frame can still be on its
// way. Both waits are bounded, so that a report thread that is late (its reader stalls) or a receive thread
// that is busy never stops the other for long: the frames are then counted as they come, as without a gate.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zel::rx {

struct gate_timing {
    std::int64_t hold_ns;          // longest time from a frame's receive time until the ring hands it over
    std::int64_t report_wait_ns;   // longest wait of the report thread for the receive threads
    std::int64_t receive_wait_ns;  // longest hold of a frame by a receive thread
    int idle_poll_ms;              // how often an idle receive thread looks at its ring
};

// The timing zelrxd uses with its receive ring.
gate_timing default_gate_timing();

// The clock of receive times and boundaries: CLOCK_REALTIME in ns since 1970.
std::int64_t gate_clock_ns();

class tick_gate {
  public:
    static constexpr int kReceivers = 2;
    explicit tick_gate(const gate_timing& t) : t_(t) {}

    // The report thread: the pending tick's time (ns since 1970, CLOCK_REALTIME). Frames received from then
    // on wait for its figures to be taken; those of the previous tick go on. Call it before the first frame
    // and right after each take.
    void set_boundary(std::int64_t ns);
    // The report thread, at the tick: waits until every receive thread has handed over all the frames
    // received before the boundary, report_wait_ns at most. True when they had.
    bool wait_receivers();

    // Receive thread r, before counting a frame received at rx_ns (0: unknown, never held back).
    void before_frame(int r, std::int64_t rx_ns);
    // Receive thread r found no frame to hand over when it looked at looked_at_ns (the clock read before it
    // looked); a thread that receives nothing (its socket failed) says INT64_MAX once.
    void idle(int r, std::int64_t looked_at_ns);

    // True when every receive thread is past the boundary b (held at it, or idle since long enough).
    bool receivers_past(std::int64_t b) const;

  private:
    gate_timing t_;
    std::atomic<std::int64_t> boundary_{INT64_MAX};  // nothing held back until the first is set
    std::atomic<std::int64_t> given_up_{0};          // a boundary for which the holds were given up
    std::atomic<std::int64_t> held_at_[kReceivers] = {};
    std::atomic<std::int64_t> idle_at_[kReceivers] = {};
    std::mutex mu_;
    std::condition_variable cv_;
};

}  // namespace zel::rx
