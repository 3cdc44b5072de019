// Field tables of the receiver and generator entries. The flow ID of a generator entry is a signed 16-bit
// field whose negative values mean "none"; its file form accepts both the signed and the unsigned reading
// of the 16 bits. Numbers that the entry cannot hold are errors, never wrapped.
#include "extlib/zelcfg/fields.h"

#include <array>
#include <cstring>

namespace zel::cfg {

namespace {

constexpr std::int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX;

constexpr field num(const char* key, std::size_t off, std::size_t size, bool sgn, std::int64_t min,
                    std::int64_t max, bool req, int err = ZEL_CONF_E_VALUE) {
    return field{key,
                 kind::integer,
                 static_cast<std::uint16_t>(off),
                 static_cast<std::uint16_t>(size),
                 sgn,
                 min,
                 max,
                 err,
                 req,
                 false};
}
constexpr field other(const char* key, kind k, std::size_t off, std::size_t size, bool req) {
    return field{key,
                 k,
                 static_cast<std::uint16_t>(off),
                 static_cast<std::uint16_t>(size),
                 false,
                 0,
                 0,
                 ZEL_CONF_E_VALUE,
                 req,
                 false};
}

constexpr field omitted_if_zero(field f) {
    f.omit_zero = true;
    return f;
}

#define RX(m) offsetof(zel_rx_conf, m), sizeof(zel_rx_conf::m)
#define TX(m) offsetof(zel_tx_conf, m), sizeof(zel_tx_conf::m)

constexpr std::array kRx = {
    num("index", RX(index), true, kI32Min, kI32Max, true),
    other("name", kind::text, RX(name), false),
    other("iface", kind::text, RX(iface), false),
    num("flow_id", RX(flow_id), false, 0, 65535, true, ZEL_CONF_E_FLOWID),
    other("state", kind::state, RX(state), true),
    other("layer", kind::layer, RX(layer), true),
    num("period", RX(period), true, kI32Min, kI32Max, true),
    field{"dscp", kind::dscp_opt, RX(dscp), false, 0, ZEL_RX_DSCP_MASK, ZEL_CONF_E_VALUE, false},
};

constexpr std::array kTx = {
    num("index", TX(index), true, kI32Min, kI32Max, true),
    other("name", kind::text, TX(name), false),
    num("flow_id", TX(flow_id), true, INT16_MIN, 65535, true, ZEL_CONF_E_FLOWID),
    other("iface", kind::text, TX(iface), false),
    other("state", kind::state, TX(state), true),
    other("layer", kind::layer, TX(layer), true),
    num("frame_size", TX(frame_size), true, INT16_MIN, INT16_MAX, true),
    omitted_if_zero(num("family", TX(family), false, 0, 6, false)),
    num("period", TX(period), false, 0, UINT32_MAX, true),
    other("dmac", kind::mac, TX(dmac), false),
    other("host", kind::text, TX(host), false),
    num("svlan_id", TX(svlan_id), true, INT16_MIN, INT16_MAX, false),
    num("svlan_prio", TX(svlan_prio), true, INT16_MIN, INT16_MAX, false),
    num("cvlan_id", TX(cvlan_id), true, INT16_MIN, INT16_MAX, false),
    num("cvlan_prio", TX(cvlan_prio), true, INT16_MIN, INT16_MAX, false),
    num("dscp", TX(dscp), false, 0, 63, false),
    num("ecn", TX(ecn), false, 0, 3, false),
};

#undef RX
#undef TX

// The extension follows the 256-byte entry in zel_tx_flow.
constexpr std::size_t kExt = sizeof(zel_tx_conf);
constexpr field ext_field(const char* key, kind k, std::size_t off, std::size_t size, std::int64_t min,
                          std::int64_t max) {
    return field{key,
                 k,
                 static_cast<std::uint16_t>(kExt + off),
                 static_cast<std::uint16_t>(size),
                 false,
                 min,
                 max,
                 ZEL_CONF_E_VALUE,
                 false,
                 true};
}

constexpr std::array kTxExt = {
    ext_field("rate", kind::rate, offsetof(zel_tx_ext, rate), sizeof(zel_tx_ext::rate), 0, 0),
    ext_field("rate_l1", kind::rate, offsetof(zel_tx_ext, rate), sizeof(zel_tx_ext::rate), 1, 0),
    ext_field("burst", kind::integer, offsetof(zel_tx_ext, burst), sizeof(zel_tx_ext::burst), 1, 100000),
    ext_field("sizes", kind::sizes, offsetof(zel_tx_ext, sizes), sizeof(zel_tx_ext::sizes), 0, 0),
};

template <std::size_t A, std::size_t B>
constexpr std::array<field, A + B> concat(const std::array<field, A>& a, const std::array<field, B>& b) {
    std::array<field, A + B> r{};
    for (std::size_t i = 0; i < A; ++i) r[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) r[A + i] = b[i];
    return r;
}

constexpr auto kTxFlow = concat(kTx, kTxExt);

}  // namespace

std::span<const field> rx_fields() { return kRx; }
std::span<const field> tx_fields() { return kTx; }
std::span<const field> tx_flow_fields() { return kTxFlow; }

bool field_unset(const void* entry, const field& f) {
    const zel_tx_ext& x = ext_of(entry);
    switch (f.type) {
        case kind::rate:
            // One of the two keys carries the rate: the one of its unit.
            return f.min == 1 ? x.rate_unit != ZEL_RATE_BITS_L1
                              : x.rate_unit == ZEL_RATE_NONE || x.rate_unit == ZEL_RATE_BITS_L1;
        case kind::sizes:
            return x.sizes[0] == 0;
        default:
            return get_int(entry, f) == 0;
    }
}

std::int64_t get_int(const void* entry, const field& f) {
    const auto* p = static_cast<const unsigned char*>(entry) + f.offset;
    switch (f.size) {
        case 1:
            return *p;
        case 2: {
            std::uint16_t u;
            std::memcpy(&u, p, 2);
            return f.is_signed ? static_cast<std::int16_t>(u) : u;
        }
        default: {
            std::uint32_t u;
            std::memcpy(&u, p, 4);
            return f.is_signed ? static_cast<std::int32_t>(u) : u;
        }
    }
}

void set_int(void* entry, const field& f, std::int64_t v) {
    auto* p = static_cast<unsigned char*>(entry) + f.offset;
    switch (f.size) {
        case 1:
            *p = static_cast<std::uint8_t>(v);
            break;
        case 2: {
            auto u = static_cast<std::uint16_t>(v);
            std::memcpy(p, &u, 2);
            break;
        }
        default: {
            auto u = static_cast<std::uint32_t>(v);
            std::memcpy(p, &u, 4);
            break;
        }
    }
}

}  // namespace zel::cfg
