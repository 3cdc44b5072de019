// The MAC parser's forms, one table of accepted and refused texts per form, and the formatter's bytes.
#include "common/mac_addr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mac = std::array<std::uint8_t, 6>;

struct mac_case {
    std::string text;
    bool ok;
    mac value;
};

constexpr mac kUntouched = {1, 1, 1, 1, 1, 1};
constexpr mac kAbc = {0x02, 0xab, 0xcd, 0xef, 0x00, 0x9f};

void check(zel::mac_syntax form, const mac_case& c) {
    mac got = kUntouched;
    EXPECT_EQ(zel::parse_mac(c.text, got, form), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(got, c.ok ? c.value : kUntouched) << '"' << c.text << "\" (untouched when refused)";
}

TEST(MacAddr, StrictForm) {
    const mac_case cases[] = {
        {"02:ab:cd:ef:00:9f", true, kAbc},
        {"02:AB:cd:EF:00:9F", true, kAbc},
        {"02-ab-cd-ef-00-9f", true, kAbc},
        {"ff:ff:ff:ff:ff:ff", true, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"00:00:00:00:00:00", true, {}},
        {"02:ab-cd:ef:00:9f", false, {}},  // mixed separators
        {"02-ab:cd:ef:00:9f", false, {}},
        {"02.ab.cd.ef.00.9f", false, {}},
        {"2:ab:cd:ef:00:9f", false, {}},  // a group of one digit
        {"02:ab:cd:ef:00", false, {}},
        {"02:ab:cd:ef:00:9f:", false, {}},
        {"02:ab:cd:ef:00:9g", false, {}},
        {"02abcdef009f", false, {}},
        {"", false, {}},
        {"02:ab:cd:ef:00:9ff", false, {}},
        {" 02:ab:cd:ef:00:9f", false, {}},
        {"02:ab:cd:ef:00:9f ", false, {}},
        {"+2:ab:cd:ef:00:9f", false, {}},
        {std::string("02:ab:cd:ef:00:9f\0", 18), false, {}},
    };
    for (const auto& c : cases) check(zel::mac_syntax::strict, c);
}

TEST(MacAddr, ScanfPairsForm) {
    const mac_case cases[] = {
        {"02:ab:cd:ef:00:9f", true, kAbc},
        {"02:AB:cd:EF:00:9F", true, kAbc},
        {"2:ab:cd:ef:0:9f", true, {0x02, 0xab, 0xcd, 0xef, 0x00, 0x9f}},
        {" 02: ab:\tcd:ef:00:9f", true, kAbc},  // blanks before a group
        {"+2:ab:cd:ef:00:9f", true, kAbc},      // a sign takes one of the two characters
        {"-1:ab:cd:ef:00:9f", true, {0xff, 0xab, 0xcd, 0xef, 0x00, 0x9f}},
        {"0x:ab:cd:ef:00:9f", true, {0x00, 0xab, 0xcd, 0xef, 0x00, 0x9f}},
        {"02-ab-cd-ef-00-9f", false, {}},  // ':' only
        {"02:ab:cd:ef:00:9f ", false, {}},
        {"02:ab:cd:ef:00:9f:", false, {}},
        {"02 :ab:cd:ef:00:9f", false, {}},
        {"002:ab:cd:ef:00:9f", false, {}},  // three digits
        {"02:ab:cd:ef:00", false, {}},
        {"02:ab:cd:ef:00:", false, {}},
        {"02::cd:ef:00:9f", false, {}},
        {"+:ab:cd:ef:00:9f", false, {}},
        {"0x1:ab:cd:ef:00:9f", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) check(zel::mac_syntax::scanf_pairs, c);
}

TEST(MacAddr, ScanfLooseForm) {
    const mac_case cases[] = {
        {"02:ab:cd:ef:00:9f", true, kAbc},
        {"02:ab:cd:ef:00:9f and more", true, kAbc},  // anything after the sixth group
        {"02:ab:cd:ef:00:9f:", true, kAbc},
        {"0002:1ab:cd:ef:00:0x9f", true, kAbc},  // any number of digits, the low byte kept
        {"-1:ab:cd:ef:00:9f", true, {0xff, 0xab, 0xcd, 0xef, 0x00, 0x9f}},
        {"1ffffffffffffffff02:ab:cd:ef:00:9f", true, {0xff, 0xab, 0xcd, 0xef, 0x00, 0x9f}},  // beyond 64 bits
        {"02-ab-cd-ef-00-9f", false, {}},
        {"02:ab:cd:ef:00", false, {}},
        {"02:ab:cd:ef:00:g", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) check(zel::mac_syntax::scanf_loose, c);
}

TEST(MacAddr, FormatsLowerCaseWithColons) {
    const struct {
        mac value;
        const char* text;
    } cases[] = {
        {kAbc, "02:ab:cd:ef:00:9f"},
        {{}, "00:00:00:00:00:00"},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "ff:ff:ff:ff:ff:ff"},
        {{0x10, 0x01, 0xa0, 0x0a, 0xf0, 0x0f}, "10:01:a0:0a:f0:0f"},
    };
    for (const auto& c : cases) {
        const auto text = zel::format_mac(c.value);
        EXPECT_EQ(std::string(text.data(), text.size()), std::string(c.text) + '\0');
        mac back = kUntouched;
        EXPECT_TRUE(zel::parse_mac(text.data(), back));
        EXPECT_EQ(back, c.value);
    }
}

}  // namespace
