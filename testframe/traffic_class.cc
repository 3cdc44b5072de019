// Names and numbers of the DSCP and ECN values: a strict reader (no sign, no trailing text, no value out of
// range) and the reverse look-up.
#include "testframe/traffic_class.h"

#include <cctype>
#include <span>

namespace zel::tf {

namespace {

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int parse_class(std::string_view text, std::span<const class_name> names, int max) {
    for (const class_name& n : names)
        if (same_letters(text, n.name)) return n.value;
    if (text.empty() || text.size() > 2) return -1;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v <= max ? v : -1;
}

std::string_view name_of(int value, std::span<const class_name> names) {
    for (const class_name& n : names)
        if (n.value == value) return n.name;
    return {};
}

}  // namespace

int parse_dscp(std::string_view text) { return parse_class(text, kDscpNames, kDscpMax); }
int parse_ecn(std::string_view text) { return parse_class(text, kEcnNames, kEcnMax); }
std::string_view dscp_name(int dscp) { return name_of(dscp, kDscpNames); }
std::string_view ecn_name(int ecn) { return name_of(ecn, kEcnNames); }

}  // namespace zel::tf
