// Validation rules. The first broken rule gives the entry's code, in field order.
// Frame sizes: S - 4 must hold the Ethernet header with its tags (14 + 4 per tag) and, for L2 flows, the
// 14-byte trailer; for UDP flows the IPv4 and UDP headers (28) and the first payload fields the generator
// writes (sequence number, timestamp, error estimate: 14 bytes); an IPv6 flow's header is 20 bytes longer,
// and so is its smallest frame (84). The family key is 0 (unset), 4 or 6, and may not contradict the host's
// own address form.
#include "extlib/zelcfg/rules.h"

#include <arpa/inet.h>

#include <cstring>

#include "extlib/zelcfg/rate_text.h"

namespace zel::cfg {

namespace {

constexpr int kEthHdr = 14, kTag = 4, kL2Trailer = 14, kIpUdpHdr = 28, kUdpMinPayload = 14;
constexpr int kIp6Extra = 20;  // the IPv6 header's length beyond the IPv4 one's

bool terminated(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Interface names as the kernel accepts them, or empty (no interface given).
bool iface_ok(const char* iface, std::size_t size) {
    if (!terminated(iface, size)) return false;
    if (!*iface) return true;
    if (!std::strcmp(iface, ".") || !std::strcmp(iface, "..")) return false;
    for (const char* p = iface; *p; ++p)
        if (*p == '/' || *p == ':' || *p == ' ' || static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7f)
            return false;
    return true;
}

bool ipv4_literal(const char* host) {
    in_addr a{};
    return inet_pton(AF_INET, host, &a) == 1;
}

// Host names and IP addresses in text: letters, digits, '.', '-', '_' and ':' only.
bool host_chars_ok(const char* host) {
    for (const char* p = host; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_' || c == ':';
        if (!ok) return false;
    }
    return true;
}

bool tag_ok(int id, int prio) { return id < 0 || (id <= 4095 && prio >= 0 && prio <= 7); }

int common_checks(int index, const char* name, std::size_t nsize, const char* iface, std::size_t isize,
                  int state, int layer) {
    if (index < 0) return ZEL_CONF_E_INDEX;
    if (!name_ok(name, nsize)) return ZEL_CONF_E_NAME;
    if (!iface_ok(iface, isize)) return ZEL_CONF_E_IFACE;
    if (state != 0 && state != 1) return ZEL_CONF_E_STATE;
    if (layer != 0 && layer != 1) return ZEL_CONF_E_LAYER;
    return ZEL_CONF_OK;
}

}  // namespace

bool is_file_error(int code) {
    switch (code) {
        case ZEL_CONF_E_PARSE:
        case ZEL_CONF_E_KEY:
        case ZEL_CONF_E_VALUE:
        case ZEL_CONF_E_MISSING:
        case ZEL_CONF_E_READ:
        case ZEL_CONF_E_FLOWID:
        case ZEL_CONF_E_LONG:
            return true;
        default:
            return false;
    }
}

bool name_ok(const char* name, std::size_t size) {
    if (!terminated(name, size)) return false;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
    return std::strchr(name, '/') == nullptr;
}

int check_entry(const zel_rx_conf& e) {
    if (int rc = common_checks(e.index, e.name, sizeof e.name, e.iface, sizeof e.iface, e.state, e.layer))
        return rc;
    if (e.period < 1) return ZEL_CONF_E_PERIOD;
    // No expected class, or the flag with a DSCP: other bits would be read as no class or a wrong one.
    if (e.dscp != 0 && (e.dscp & ~ZEL_RX_DSCP_MASK) != ZEL_RX_DSCP_SET) return ZEL_CONF_E_VALUE;
    return ZEL_CONF_OK;
}

namespace {

// The frame-size rule of one size S for this entry's layer and tags.
bool size_ok(const zel_tx_conf& e, int size) {
    // Over IPv6 the IP header is 20 bytes longer, and so is the smallest frame.
    const bool v6 = e.layer == 1 && zel_tx_conf_family(&e) == 6;
    int header = kEthHdr + kTag * ((e.svlan_id >= 0) + (e.cvlan_id >= 0));
    int need =
        e.layer == 1 ? header + kIpUdpHdr + kUdpMinPayload + (v6 ? kIp6Extra : 0) : header + kL2Trailer;
    const int min_size = v6 ? kMinFrameSize + kIp6Extra : kMinFrameSize;
    return size >= min_size && size <= kMaxFrameSize && size - 4 >= need;
}

}  // namespace

int check_entry(const zel_tx_conf& e) {
    if (int rc = common_checks(e.index, e.name, sizeof e.name, e.iface, sizeof e.iface, e.state, e.layer))
        return rc;
    if (e.period < 1) return ZEL_CONF_E_PERIOD;
    if (!tag_ok(e.svlan_id, e.svlan_prio) || !tag_ok(e.cvlan_id, e.cvlan_prio)) return ZEL_CONF_E_VLAN;
    if (!size_ok(e, e.frame_size)) return ZEL_CONF_E_SIZE;
    if (e.family != 0 && e.family != 4 && e.family != 6) return ZEL_CONF_E_VALUE;
    if (!terminated(e.host, sizeof e.host) || !host_chars_ok(e.host)) return ZEL_CONF_E_HOST;
    if (e.layer == 1 && !e.host[0]) return ZEL_CONF_E_HOST;
    // A family that contradicts the host's own address form.
    if (e.layer == 1 && e.family == 4 && std::strchr(e.host, ':')) return ZEL_CONF_E_HOST;
    if (e.layer == 1 && e.family == 6 && ipv4_literal(e.host)) return ZEL_CONF_E_HOST;
    return ZEL_CONF_OK;
}

int check_entry(const zel_tx_flow& e) {
    if (int rc = check_entry(static_cast<const zel_tx_conf&>(e))) return rc;
    if (int rc = check_ext(e.ext)) return rc;
    for (int i = 0; i < ZEL_TX_MAX_SIZES && e.ext.sizes[i]; ++i)
        if (!size_ok(e, e.ext.sizes[i])) return ZEL_CONF_E_SIZE;
    return ZEL_CONF_OK;
}

}  // namespace zel::cfg
