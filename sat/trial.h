// One trial on the wire: each stream sends TWAMP Light test packets on its own connected UDP socket at its
// paced rate (the rate engine's schedule), and takes the reflector's replies with their kernel receive
// timestamps. The packets go through the system's own stack and the port's queueing like any traffic. A
// stream counts what it sent and what was answered, the two-way delays without the reflector's hold time and
// the counts per second of send time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sat/records.h"

namespace zel::sat {

// The bytes of a frame around the UDP payload: Ethernet header, IP header, UDP header and the FCS.
constexpr std::uint32_t kIpv4FrameOverhead = 14 + 20 + 8 + 4;
constexpr std::uint32_t kIpv6FrameOverhead = 14 + 40 + 8 + 4;
constexpr std::uint32_t kMinFrameSize = 64;
constexpr std::uint32_t kMaxFrameSize = 9600;

struct stream_setup {
    int fd = -1;  // connected to the reflector
    std::uint32_t overhead = kIpv4FrameOverhead;
    size_mix frames;      // the sizes in the rate engine's order
    double rate_bps = 0;  // Layer 2 bits, or Layer 1 with layer1
    bool layer1 = false;
    std::uint64_t max_frames = 0;  // 0: as many as the duration holds
    // The next sequence number; carried from trial to trial, so that a late reply to an earlier trial is
    // never taken for one of this trial.
    std::uint32_t next_seq = 0;
    // Set when the host answered a frame with "port unreachable": nothing listens on the port there.
    bool port_unreachable = false;
};

struct trial_settings {
    std::int64_t duration_ns = 0;          // the sending time; 0 with max_frames: until they are sent
    std::int64_t wait_ns = 2'000'000'000;  // for the last replies once the sending is over
    // Called about four times a second with the time since the start and the figures so far.
    std::function<void(double elapsed_s, const std::vector<stream_measure>&)> progress;
};

constexpr int kTrialOk = 0;
constexpr int kTrialStopped = 1;  // SIGINT or SIGTERM: the figures hold what was measured until then
constexpr int kTrialError = 2;    // error says why

// Runs one trial of all streams together. out gets one measure per stream; delays, when given, one list per
// stream of every two-way delay taken (for figures over several trials).
int run_trial(std::span<stream_setup> streams, const trial_settings& settings,
              std::vector<stream_measure>& out, std::vector<std::vector<std::int64_t>>* delays,
              std::string& error);

// From now on SIGINT and SIGTERM end the running trial (and make every later one end at once).
void catch_stop_signals();
bool stop_requested();

// Sends up to three probes, a second apart (fewer when the host says the port is unreachable), and waits
// for a reply to any of them: 0 when one came, else 1 with the reason in error.
int first_probe(stream_setup& s, std::string& error);

}  // namespace zel::sat
