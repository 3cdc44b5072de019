// The report tick's gate between the receive threads and the report thread.
#include "analyzer/tick_gate.h"

#include <time.h>

#include <chrono>

namespace zel::rx {

std::int64_t gate_clock_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

gate_timing default_gate_timing() {
    // The ring's block timeout is 8 ms (one tick of a kernel counting 10 ms ticks, and its timer's slack).
    // A frame is held at most 60 ms, which the ring holds even at 400000 frames/s.
    return {20'000'000, 250'000'000, 60'000'000, 2};
}

void tick_gate::set_boundary(std::int64_t ns) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        boundary_.store(ns, std::memory_order_release);
    }
    cv_.notify_all();
}

bool tick_gate::receivers_past(std::int64_t b) const {
    for (int r = 0; r < kReceivers; ++r) {
        const bool held = held_at_[r].load(std::memory_order_acquire) == b;
        const std::int64_t idle = idle_at_[r].load(std::memory_order_acquire);
        if (!held && (idle < b || idle - b < t_.hold_ns)) return false;
    }
    return true;
}

bool tick_gate::wait_receivers() {
    const std::int64_t b = boundary_.load(std::memory_order_acquire);
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(t_.report_wait_ns);
    std::unique_lock<std::mutex> lk(mu_);
    while (!receivers_past(b)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        // Woken when a receive thread is held; an idle one is seen at the next look.
        cv_.wait_for(lk, std::chrono::microseconds(500));
    }
    return true;
}

void tick_gate::before_frame(int r, std::int64_t rx_ns) {
    if (rx_ns == 0) return;
    std::int64_t b = boundary_.load(std::memory_order_acquire);
    if (rx_ns < b || given_up_.load(std::memory_order_relaxed) == b) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(t_.receive_wait_ns);
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        b = boundary_.load(std::memory_order_acquire);
        if (rx_ns < b || given_up_.load(std::memory_order_relaxed) == b) break;
        held_at_[r].store(b, std::memory_order_release);
        cv_.notify_all();
        if (cv_.wait_until(lk, until) == std::cv_status::timeout) {
            // The take is late: this boundary holds nothing back any more.
            b = boundary_.load(std::memory_order_acquire);
            if (rx_ns >= b) given_up_.store(b, std::memory_order_relaxed);
            break;
        }
    }
    held_at_[r].store(0, std::memory_order_release);
}

void tick_gate::idle(int r, std::int64_t looked_at_ns) {
    if (looked_at_ns > idle_at_[r].load(std::memory_order_relaxed))
        idle_at_[r].store(looked_at_ns, std::memory_order_release);
}

}  // namespace zel::rx
