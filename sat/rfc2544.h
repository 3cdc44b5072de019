// The four RFC 2544 tests over a trial runner: throughput by a binary search for the highest rate without
// loss, latency at that rate, frame loss from the line rate down in 10 % steps, and the longest burst at
// line rate without loss. Pure logic: the trials come from the caller (the network, or a model in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sat/records.h"

namespace zel::sat {

struct rfc2544_settings {
    std::uint64_t line_bps = 0;  // the link's bit rate (Layer 1)
    std::vector<std::uint32_t> sizes = {64, 128, 256, 512, 1024, 1280, 1518};
    double resolution_pct = 1;  // of the line rate
    bool throughput = true, latency = true, frame_loss = true, back_to_back = true;
    std::uint32_t latency_trials = 20;
    std::uint32_t overhead = 46;  // frame bytes around the UDP payload
};

// Runs one trial of frames of size at rate_bps (Layer 2) for the trial time, or, with max_frames, a burst
// of that many. delays, when given, gets every two-way delay. A kTrial* result.
using trial_runner = std::function<int(std::uint32_t size, double rate_bps, std::uint64_t max_frames,
                                       stream_measure& m, std::vector<std::int64_t>* delays)>;
// Told of each finished trial: the test's name ("throughput", ...) and the trial.
using trial_note = std::function<void(const char* test, const rfc2544_trial& t)>;

// The Layer 2 rate of the line at size: the line carries 20 bytes more per frame (preamble and gap).
double line_l2_bps(std::uint64_t line_bps, std::uint32_t size);

// True when the reflector's reply to a frame of size is longer than the frame (its payload is padded to the
// reflector packet and its trailer), so that the return leg is the narrower one.
bool reply_longer(std::uint32_t size, std::uint32_t overhead);

// The search of one size: first the line rate, then halving the range between the highest rate without
// loss and the lowest with loss until it is no wider than the resolution. row gets the trials and the best.
int search_throughput(const rfc2544_settings& s, std::uint32_t size, const trial_runner& run,
                      const trial_note& note, throughput_row& row);

// The longest burst at line rate without loss: the same halving over the burst length, from two seconds
// of line rate down, until the lengths in question differ by no more than the resolution's share of the
// longest of them (at least one frame).
int search_back_to_back(const rfc2544_settings& s, std::uint32_t size, const trial_runner& run,
                        const trial_note& note, back_to_back_row& row);

// All chosen tests for all sizes, one size after another. Returns a kTrial* result; out holds what was done.
int run_rfc2544(const rfc2544_settings& s, const trial_runner& run, const trial_note& note,
                rfc2544_result& out);

// The run passes when every chosen test gave a figure for every size: a rate without loss, a delay, a burst.
bool rfc2544_pass(const rfc2544_settings& s, const rfc2544_result& r);

}  // namespace zel::sat
