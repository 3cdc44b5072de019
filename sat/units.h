// The value forms of zel-sat's command line and configuration file: durations ("10s", "15min", "1h", and
// "10ms" for delays), percentages ("0.1%", "2%") and rates (as a generator flow's rate, in bit/s). Strict:
// a form with trailing text, no digits or an overflow is refused.
#pragma once

#include <cstdint>
#include <string_view>

namespace zel::sat {

// A duration with its unit: ms, s, min or h (a number alone is refused). Decimals are allowed ("1.5s").
// False for anything else or a negative or overflowing value.
bool parse_duration(std::string_view text, std::int64_t& ns);

// "0.1%" gives 0.001; the % sign is required. False for anything else, a negative value or one above
// 100 %.
bool parse_percent(std::string_view text, double& fraction);

// A rate in bit/s as a generator flow's rate is written ("100Mbit", "1.5Gbit/s", "40000kbit"), read by the
// flow library's own parser; percentages and frame rates are refused. Whole bits per second only.
bool parse_bit_rate(std::string_view text, std::uint64_t& bps);

// A list of numbers separated by commas ("64,128,1518"), each within [lo, hi]; false for an empty list or
// any other text.
bool parse_number_list(std::string_view text, std::uint64_t lo, std::uint64_t hi, std::uint64_t* out,
                       std::size_t max, std::size_t& count);

}  // namespace zel::sat
