// The class of service of a UDP test frame: the DSCP (6 bits) and ECN (2 bits) that make up the IPv4
// type-of-service byte, with the names users write for them. One table serves the utilities, which take the
// names, and the programs that show a class.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zel::tf {

constexpr int kDscpMax = 63;
constexpr int kEcnMax = 3;

struct class_name {
    std::string_view name;
    int value;
};

// The code points of the class selectors, assured forwarding, expedited forwarding and voice admit.
constexpr std::array<class_name, 22> kDscpNames = {{
    {"CS0", 0},   {"CS1", 8},   {"CS2", 16},  {"CS3", 24},  {"CS4", 32},  {"CS5", 40},
    {"CS6", 48},  {"CS7", 56},  {"AF11", 10}, {"AF12", 12}, {"AF13", 14}, {"AF21", 18},
    {"AF22", 20}, {"AF23", 22}, {"AF31", 26}, {"AF32", 28}, {"AF33", 30}, {"AF41", 34},
    {"AF42", 36}, {"AF43", 38}, {"EF", 46},   {"VA", 44},
}};

constexpr std::array<class_name, 4> kEcnNames = {{{"not-ect", 0}, {"ect1", 1}, {"ect0", 2}, {"ce", 3}}};

// The type-of-service byte of a DSCP and an ECN value.
constexpr std::uint8_t tos_byte(int dscp, int ecn) {
    return static_cast<std::uint8_t>(((dscp & kDscpMax) << 2) | (ecn & kEcnMax));
}
constexpr int tos_dscp(std::uint8_t tos) { return tos >> 2; }
constexpr int tos_ecn(std::uint8_t tos) { return tos & kEcnMax; }

// A DSCP given as a number (0 to 63) or a name, or an ECN as a number (0 to 3) or a name, letter case aside;
// -1 for anything else.
int parse_dscp(std::string_view text);
int parse_ecn(std::string_view text);

// The name of a value, or an empty view when it has none.
std::string_view dscp_name(int dscp);
std::string_view ecn_name(int ecn);

static_assert(tos_byte(46, 0) == 0xB8 && tos_byte(63, 3) == 0xFF && tos_dscp(0xB8) == 46 &&
              tos_ecn(0xB9) == 1);

}  // namespace zel::tf
