// Rates are kept as integers in thousandths of their unit, so that every text the parser takes is stored
// exactly and formats back to the same value: "1.5Gbit" is 1500000000000 thousandths of a bit per second.
#include "extlib/zelcfg/rate_text.h"

#include <strings.h>

#include <cstring>

#include "extlib/zelcfg/rules.h"

namespace zel::cfg {

namespace {

struct unit_word {
    const char* word;
    std::uint32_t unit;
};

// After the number and an optional SI prefix.
constexpr unit_word kUnits[] = {
    {"fps", ZEL_RATE_FPS},  {"bit", ZEL_RATE_BITS},  {"bit/s", ZEL_RATE_BITS},
    {"bps", ZEL_RATE_BITS}, {"%", ZEL_RATE_PERCENT},
};

// Reads "123" or "123.456" multiplied by scale (a power of ten); false on overflow or on decimals finer
// than one unit of the result.
bool parse_decimal(const char*& p, std::uint64_t scale, std::uint64_t& out) {
    std::uint64_t whole = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
        if (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, *p - '0', &whole))
            return false;
    std::uint64_t v = 0;
    if (digits == 0 || __builtin_mul_overflow(whole, scale, &v)) return false;
    if (*p == '.') {
        ++p;
        std::uint64_t place = scale;
        int frac = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++frac) {
            const unsigned d = static_cast<unsigned>(*p - '0');
            if (place % 10 != 0) {
                if (d != 0) return false;  // finer than a thousandth of the unit
                continue;
            }
            place /= 10;
            if (__builtin_add_overflow(v, d * place, &v)) return false;
        }
        if (frac == 0) return false;
    }
    out = v;
    return true;
}

std::uint64_t prefix_of(char c) {
    switch (c) {
        case 'k':
        case 'K':
            return 1000ULL;
        case 'M':
        case 'm':
            return 1000000ULL;
        case 'G':
        case 'g':
            return 1000000000ULL;
        case 'T':
        case 't':
            return 1000000000000ULL;
        default:
            return 0;
    }
}

// value thousandths / div, written exactly with the decimals it needs.
std::string exact(std::uint64_t value, std::uint64_t div) {
    std::string s = std::to_string(value / div);
    std::uint64_t rest = value % div;
    if (rest) {
        s += '.';
        while (rest) {
            div /= 10;
            s += static_cast<char>('0' + rest / div);
            rest %= div;
        }
    }
    return s;
}

}  // namespace

bool parse_rate(const char* text, bool l1, zel_tx_ext& ext) {
    if (!text) return false;
    // The prefix letter comes right after the number, so the number is read again once it is known.
    const char* p = text;
    while ((*p >= '0' && *p <= '9') || *p == '.') ++p;
    std::uint64_t prefix = 1;
    const char* unit = p;
    if (std::uint64_t f = prefix_of(*p); f && strncasecmp(p + 1, "b", 1) == 0) {
        prefix = f;
        unit = p + 1;
    }
    std::uint32_t kind = ZEL_RATE_NONE;
    for (const unit_word& u : kUnits)
        if (!strcasecmp(unit, u.word)) kind = u.unit;
    if (kind == ZEL_RATE_NONE) return false;
    const char* q = text;
    std::uint64_t v = 0;
    if (!parse_decimal(q, prefix * 1000, v) || q != p || v == 0) return false;
    if (kind == ZEL_RATE_FPS && (l1 || v > kMaxFpsMilli)) return false;
    if (kind == ZEL_RATE_BITS && v > kMaxBitsMilli) return false;
    if (kind == ZEL_RATE_PERCENT && v > kMaxPercentMilli) return false;
    if (kind == ZEL_RATE_BITS && l1) kind = ZEL_RATE_BITS_L1;
    ext.rate = v;
    ext.rate_unit = kind;
    return true;
}

std::string format_rate(const zel_tx_ext& ext) {
    switch (ext.rate_unit) {
        case ZEL_RATE_FPS:
            return exact(ext.rate, 1000) + "fps";
        case ZEL_RATE_PERCENT:
            return exact(ext.rate, 1000) + "%";
        case ZEL_RATE_BITS:
        case ZEL_RATE_BITS_L1: {
            static constexpr struct {
                std::uint64_t div;
                const char* word;
            } kPrefixes[] = {{1000000000000000ULL, "Tbit"},
                             {1000000000000ULL, "Gbit"},
                             {1000000000ULL, "Mbit"},
                             {1000000ULL, "kbit"},
                             {1000ULL, "bit"}};
            for (const auto& x : kPrefixes)
                if (ext.rate >= x.div || x.div == 1000) return exact(ext.rate, x.div) + x.word;
            return "";
        }
        default:
            return "";
    }
}

bool parse_sizes(const char* text, zel_tx_ext& ext) {
    if (!text) return false;
    std::uint16_t sizes[ZEL_TX_MAX_SIZES] = {}, weights[ZEL_TX_MAX_SIZES] = {};
    auto list = [](const char*& p, std::uint16_t* out, std::uint64_t max, int& n) {
        n = 0;
        for (;;) {
            if (n == ZEL_TX_MAX_SIZES || *p < '0' || *p > '9') return false;
            std::uint64_t v = 0;
            for (; *p >= '0' && *p <= '9'; ++p) {
                v = v * 10 + static_cast<unsigned>(*p - '0');
                if (v > max) return false;
            }
            if (v == 0) return false;
            out[n++] = static_cast<std::uint16_t>(v);
            if (*p != ',') return true;
            ++p;
        }
    };
    const char* p = text;
    int ns = 0, nw = 0;
    if (!list(p, sizes, kMaxFrameSize, ns)) return false;
    if (*p == ':') {
        ++p;
        if (!list(p, weights, kMaxWeight, nw) || nw != ns) return false;
    } else {
        for (int i = 0; i < ns; ++i) weights[i] = 1;
    }
    if (*p) return false;
    std::memcpy(ext.sizes, sizes, sizeof sizes);
    std::memcpy(ext.weights, weights, sizeof weights);
    return true;
}

std::string format_sizes(const zel_tx_ext& ext) {
    std::string s, w;
    bool ones = true;
    for (int i = 0; i < ZEL_TX_MAX_SIZES && ext.sizes[i]; ++i) {
        if (i) {
            s += ',';
            w += ',';
        }
        s += std::to_string(ext.sizes[i]);
        w += std::to_string(ext.weights[i]);
        ones = ones && ext.weights[i] == 1;
    }
    return ones ? s : s + ":" + w;
}

int check_ext(const zel_tx_ext& ext) {
    switch (ext.rate_unit) {
        case ZEL_RATE_NONE:
            if (ext.rate != 0 || ext.burst > 1) return ZEL_CONF_E_RATE;
            break;
        case ZEL_RATE_FPS:
            if (ext.rate == 0 || ext.rate > kMaxFpsMilli) return ZEL_CONF_E_RATE;
            break;
        case ZEL_RATE_BITS:
        case ZEL_RATE_BITS_L1:
            if (ext.rate == 0 || ext.rate > kMaxBitsMilli) return ZEL_CONF_E_RATE;
            break;
        case ZEL_RATE_PERCENT:
            if (ext.rate == 0 || ext.rate > kMaxPercentMilli) return ZEL_CONF_E_RATE;
            break;
        default:
            return ZEL_CONF_E_RATE;
    }
    if (ext.burst > kMaxBurst) return ZEL_CONF_E_RATE;
    bool ended = false;
    for (int i = 0; i < ZEL_TX_MAX_SIZES; ++i) {
        if (ext.sizes[i] == 0) {
            ended = true;
            if (ext.weights[i] != 0) return ZEL_CONF_E_RATE;
        } else if (ended || ext.weights[i] == 0 || ext.weights[i] > kMaxWeight) {
            return ZEL_CONF_E_RATE;
        }
    }
    return ZEL_CONF_OK;
}

}  // namespace zel::cfg
