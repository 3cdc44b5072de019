// Text forms of a generator flow's rate and frame-size mix, and their limits: the flow file's keys and the
// utility's options read and write them through these functions only.
#pragma once

#include <cstdint>
#include <string>

#include "extlib/zelcfg/zelcfg.h"

namespace zel::cfg {

// Largest rates, in thousandths of their unit per second.
constexpr std::uint64_t kMaxFpsMilli = 1000000000ULL * 1000;      // 1e9 frames/s
constexpr std::uint64_t kMaxBitsMilli = 1000000000000ULL * 1000;  // 1 Tbit/s
constexpr std::uint64_t kMaxPercentMilli = 100 * 1000;            // the whole link
constexpr std::uint32_t kMaxBurst = 100000;
constexpr std::uint16_t kMaxWeight = 1000;

bool parse_rate(const char* text, bool l1, zel_tx_ext& ext);
std::string format_rate(const zel_tx_ext& ext);
bool parse_sizes(const char* text, zel_tx_ext& ext);
std::string format_sizes(const zel_tx_ext& ext);
// The extension's own rules (sizes against the layer are the entry's): 0 or ZEL_CONF_E_RATE.
int check_ext(const zel_tx_ext& ext);

}  // namespace zel::cfg
