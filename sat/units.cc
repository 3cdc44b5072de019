// Durations and percentages are read as decimals in fixed point, so that "0.1%" and "1.5s" are exact; rates
// go to the flow library's parser, which every rate of the toolset is read with.
#include "sat/units.h"

#include <array>
#include <cmath>
#include <string>

#include "extlib/zelcfg/zelcfg.h"

namespace zel::sat {

namespace {

// Reads digits with an optional fraction from the front of text into value (a double, exact enough for the
// sizes here); false without a digit before the point or after it.
bool take_decimal(std::string_view& text, double& value) {
    std::size_t i = 0;
    double v = 0;
    int digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) v = v * 10 + (text[i] - '0');
    if (digits == 0) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        double place = 0.1;
        int frac = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++frac, place /= 10)
            v += (text[i] - '0') * place;
        if (frac == 0) return false;
    }
    if (digits > 15) return false;
    text.remove_prefix(i);
    value = v;
    return true;
}

struct unit_scale {
    std::string_view word;
    double ns;
};

constexpr std::array<unit_scale, 4> kDurationUnits = {{
    {"ms", 1e6},
    {"s", 1e9},
    {"min", 60e9},
    {"h", 3600e9},
}};

}  // namespace

bool parse_duration(std::string_view text, std::int64_t& ns) {
    double v = 0;
    if (!take_decimal(text, v)) return false;
    for (const unit_scale& u : kDurationUnits) {
        if (text != u.word) continue;
        const double r = std::round(v * u.ns);
        if (r > 9e18) return false;
        ns = static_cast<std::int64_t>(r);
        return true;
    }
    return false;
}

bool parse_percent(std::string_view text, double& fraction) {
    double v = 0;
    if (!take_decimal(text, v) || text != "%" || v > 100) return false;
    fraction = v / 100;
    return true;
}

bool parse_bit_rate(std::string_view text, std::uint64_t& bps) {
    const std::string s(text);
    zel_tx_ext x{};
    if (zel_tx_rate_parse(s.c_str(), 0, &x) != 0 || x.rate_unit != ZEL_RATE_BITS || x.rate % 1000 != 0)
        return false;
    bps = x.rate / 1000;
    return true;
}

bool parse_number_list(std::string_view text, std::uint64_t lo, std::uint64_t hi, std::uint64_t* out,
                       std::size_t max, std::size_t& count) {
    count = 0;
    if (text.empty()) return false;
    for (;;) {
        std::uint64_t v = 0;
        std::size_t i = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (v > (UINT64_MAX - 9) / 10) return false;
            v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
        }
        if (i == 0 || v < lo || v > hi || count == max) return false;
        out[count++] = v;
        text.remove_prefix(i);
        if (text.empty()) return true;
        if (text.front() != ',') return false;
        text.remove_prefix(1);
    }
}

}  // namespace zel::sat
