// Delay samples of UDP test frames: the receive time (the local time of reception, or the interface's receive
// timestamp trailer when it lies in that second or the one before) and the parsing of SENDER and REFLECTED
// payloads. The local time of reception is given by the caller: the kernel's receive timestamp of the frame,
// or the clock when the frame carries none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "analyzer/rx_flow.h"

namespace zel::rx {

enum class payload_kind { sender, reflected };

// A local wall-clock time: as gettimeofday gives it, or a kernel timestamp with the nanoseconds below the
// microsecond in nsec; ok false when the clock could not be read.
struct local_clock {
    bool ok;
    std::int64_t sec;
    std::int64_t usec;
    std::int64_t nsec = 0;
};

constexpr std::size_t kSenderMinPayload = 14;     // sequence, timestamp, error estimate
constexpr std::size_t kReflectedMinPayload = 41;  // up to the sender TTL
constexpr std::size_t kSenderTrailerMin = 14;     // shortest SENDER payload that may carry a trailer
constexpr std::size_t kReflectedTrailerMin = 49;  // shortest REFLECTED payload that may carry a trailer

constexpr std::size_t min_payload(payload_kind k) {
    return k == payload_kind::sender ? kSenderMinPayload : kReflectedMinPayload;
}

// Receive time in ns since 1970; -1 when the clock could not be read.
std::int64_t receive_time(std::span<const std::uint8_t> payload, std::size_t trailer_min,
                          const local_clock& now);

// Both return 0 with the sample filled, or -1 for a payload too short for its format.
int parse_sender_payload(std::span<const std::uint8_t> payload, const local_clock& now, delay_sample& out);
int parse_reflected_payload(std::span<const std::uint8_t> payload, const local_clock& now, delay_sample& out);
int parse_payload(payload_kind k, std::span<const std::uint8_t> payload, const local_clock& now,
                  delay_sample& out);

}  // namespace zel::rx
