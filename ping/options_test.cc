// Unit tests of the command line: defaults, every option's accepted and refused values, and the messages.
#include "ping/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace zel::ping {
namespace {

int parse(std::vector<const char*> args, ping_options& o, std::string& err) {
    args.insert(args.begin(), "zel-ping");
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(args.size()), argv.data(), o, err);
}

TEST(Options, Defaults) {
    ping_options o;
    std::string err;
    ASSERT_EQ(parse({"198.18.0.2"}, o, err), kOptRun);
    EXPECT_EQ(o.host, "198.18.0.2");
    EXPECT_EQ(o.count, 0u);
    EXPECT_EQ(o.interval_ns, 1000000000);
    EXPECT_EQ(o.port, 20000);
    EXPECT_EQ(o.wait_ns, 1000000000);
    EXPECT_EQ(o.size, 41u);
    EXPECT_FALSE(o.quiet);
    EXPECT_FALSE(o.json);
}

TEST(Options, Accepted) {
    ping_options o;
    std::string err;
    ASSERT_EQ(
        parse({"-c", "5", "-i", "0.001", "-p", "862", "-s", "14", "-W", "0", "-q", "--json", "far"}, o, err),
        kOptRun)
        << err;
    EXPECT_EQ(o.count, 5u);
    EXPECT_EQ(o.interval_ns, 1000000);
    EXPECT_EQ(o.port, 862);
    EXPECT_EQ(o.size, 14u);
    EXPECT_EQ(o.wait_ns, 0);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.json);
    // Options after the host, as ping takes them.
    ping_options p;
    ASSERT_EQ(parse({"far", "-c4000000", "-s65507", "-i", "86400", "-W", "2.5"}, p, err), kOptRun) << err;
    EXPECT_EQ(p.count, 4000000u);
    EXPECT_EQ(p.size, 65507u);
    EXPECT_EQ(p.interval_ns, 86400000000000LL);
    EXPECT_EQ(p.wait_ns, 2500000000LL);
    EXPECT_EQ(p.host, "far");
    // -j is --json, alone and among other letters.
    for (std::vector<const char*> args : {std::vector<const char*>{"-j", "far"}, {"-qj", "far"}}) {
        ping_options j;
        ASSERT_EQ(parse(args, j, err), kOptRun) << err;
        EXPECT_TRUE(j.json);
    }
}

TEST(Options, HelpAndVersion) {
    ping_options o;
    std::string err;
    EXPECT_EQ(parse({"-h"}, o, err), kOptHelp);
    EXPECT_EQ(parse({"--help"}, o, err), kOptHelp);
    EXPECT_EQ(parse({"-V"}, o, err), kOptVersion);
    EXPECT_EQ(parse({"--version", "far"}, o, err), kOptVersion);
}

TEST(Options, Refused) {
    struct {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"-c", "0", "far"}, "bad value '0' for -c: COUNT is a whole number from 1 to 4000000"},
        {{"-c", "4000001", "far"}, "bad value '4000001' for -c: COUNT is a whole number from 1 to 4000000"},
        {{"-c", "-3", "far"}, "bad value '-3' for -c: COUNT is a whole number from 1 to 4000000"},
        {{"-c", "5x", "far"}, "bad value '5x' for -c: COUNT is a whole number from 1 to 4000000"},
        {{"-c", "99999999999999999999999", "far"},
         "bad value '99999999999999999999999' for -c: COUNT is a whole number from 1 to 4000000"},
        {{"-i", "0.0009", "far"},
         "bad value '0.0009' for -i: SECONDS is a number of seconds from 0.001 to 86400, fractions allowed"},
        {{"-i", "1e-3", "far"},
         "bad value '1e-3' for -i: SECONDS is a number of seconds from 0.001 to 86400, fractions allowed"},
        {{"-i", "", "far"},
         "bad value '' for -i: SECONDS is a number of seconds from 0.001 to 86400, fractions allowed"},
        {{"-i", "86400.1", "far"},
         "bad value '86400.1' for -i: SECONDS is a number of seconds from 0.001 to 86400, fractions allowed"},
        {{"-W", "-1", "far"},
         "bad value '-1' for -W: SECONDS is a number of seconds from 0 to 86400, fractions allowed"},
        {{"-W", ".", "far"},
         "bad value '.' for -W: SECONDS is a number of seconds from 0 to 86400, fractions allowed"},
        {{"-p", "0", "far"}, "bad value '0' for -p: PORT is a whole number from 1 to 65535"},
        {{"-p", "65536", "far"}, "bad value '65536' for -p: PORT is a whole number from 1 to 65535"},
        {{"-s", "13", "far"}, "bad value '13' for -s: BYTES is a whole number from 14 to 65507"},
        {{"-s", "65508", "far"}, "bad value '65508' for -s: BYTES is a whole number from 14 to 65507"},
        {{"-x", "far"}, "unknown option -x"},
        {{"--count=3", "far"}, "unknown option --count=3"},
        {{"far", "-c"}, "option -c needs a value"},
        {{}, "no HOST given"},
        {{"-q"}, "no HOST given"},
        {{"far", "near"}, "one HOST only, not also 'near'"},
        {{""}, "the HOST is empty"},
    };
    for (const auto& c : cases) {
        ping_options o;
        std::string err;
        EXPECT_EQ(parse(c.args, o, err), kOptBad) << c.message;
        EXPECT_EQ(err, c.message);
    }
}

TEST(Options, Seconds) {
    struct {
        const char* text;
        bool ok;
        std::int64_t ns;
    } cases[] = {{"1", true, 1000000000},   {"0.2", true, 200000000},
                 {".5", true, 500000000},   {"2.", true, 2000000000},
                 {"0.0000000019", true, 1}, {"00.001", true, 1000000},
                 {"+1", false, 0},          {" 1", false, 0},
                 {"1 ", false, 0},          {"0x10", false, 0},
                 {"inf", false, 0},         {"nan", false, 0},
                 {"1.2.3", false, 0},       {"", false, 0}};
    for (const auto& c : cases) {
        std::int64_t ns = -1;
        EXPECT_EQ(parse_seconds(c.text, 0, 86400000000000LL, ns), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ns, c.ns) << c.text;
        }
    }
}

TEST(Options, StampAndDscp) {
    std::string err;
    ping_options o;
    ASSERT_EQ(parse({"--stamp", "far"}, o, err), kOptRun) << err;
    EXPECT_TRUE(o.stamp);
    EXPECT_EQ(o.port, 862) << "STAMP's port";
    EXPECT_EQ(o.size, 96u) << "the base packet and its TLVs";
    EXPECT_EQ(o.dscp, -1);
    ping_options p;
    ASSERT_EQ(parse({"-p", "20000", "--stamp", "-s", "200", "--dscp", "af41", "far"}, p, err), kOptRun)
        << err;
    EXPECT_EQ(p.port, 20000) << "a port given stays";
    EXPECT_EQ(p.size, 200u);
    EXPECT_EQ(p.dscp, 34);
    ping_options q;
    ASSERT_EQ(parse({"--dscp", "46", "far"}, q, err), kOptRun) << err;
    EXPECT_FALSE(q.stamp);
    EXPECT_EQ(q.dscp, 46);
    EXPECT_EQ(q.port, 20000);
    struct bad {
        std::vector<const char*> args;
        const char* message;
    };
    const bad rows[] = {
        {{"--stamp", "-s", "41", "far"},
         "bad value '41' for -s: with --stamp BYTES is 96 or from 100 to 65507 (the base packet, its TLVs "
         "and an "
         "Extra Padding TLV)"},
        {{"--stamp", "-s", "98", "far"},
         "bad value '98' for -s: with --stamp BYTES is 96 or from 100 to 65507 (the base packet, its TLVs "
         "and an "
         "Extra Padding TLV)"},
        {{"--dscp", "64", "far"},
         "bad value '64' for --dscp: VALUE is 0 to 63 or a name (CS0-CS7, AF11-AF43, EF, VA)"},
        {{"--dscp", "XY", "far"},
         "bad value 'XY' for --dscp: VALUE is 0 to 63 or a name (CS0-CS7, AF11-AF43, EF, VA)"},
        {{"far", "--dscp"}, "option --dscp needs a value"},
    };
    for (const bad& b : rows) {
        ping_options r;
        EXPECT_EQ(parse(b.args, r, err), kOptBad) << b.message;
        EXPECT_EQ(err, b.message);
    }
}

}  // namespace
}  // namespace zel::ping
