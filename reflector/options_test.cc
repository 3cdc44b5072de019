// Unit tests of twamp-reflector's command line: help and version without starting, -i and -p over the
// environment's settings, and the refusals of bad values.
#include "reflector/options.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/lib/test_kit.h"

namespace zel::refl {
namespace {

struct outcome {
    int rc;
    reflector_settings s;
    std::string out;
    std::string err;
};

// Runs the parser over the arguments (after the program name), starting from the given settings.
outcome run(std::vector<std::string> args, reflector_settings start = {}) {
    args.insert(args.begin(), "twamp-reflector");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    zel::test::mem_stream out;
    zel::test::mem_stream err;
    outcome o{0, start, {}, {}};
    o.rc = parse_options(static_cast<int>(args.size()), argv.data(), o.s, out.file(), err.file());
    o.out = out.text();
    o.err = err.text();
    return o;
}

TEST(Options, NoneKeepsTheEnvironmentsSettings) {
    const outcome o = run({}, settings_from("20005", "gbe1"));
    EXPECT_EQ(o.rc, kStart);
    EXPECT_EQ(o.s.port, 20005);
    EXPECT_EQ(o.s.iface, "gbe1");
    EXPECT_EQ(o.out + o.err, "");
}

TEST(Options, InterfaceAndPortOverrideTheEnvironment) {
    struct row {
        std::vector<std::string> args;
        std::uint16_t port;
        const char* iface;
    };
    const row rows[] = {
        {{"-i", "gbe0", "-p", "20004"}, 20004, "gbe0"},
        {{"--iface=gbe0", "--port", "862"}, 862, "gbe0"},
        {{"-p1"}, 1, "gbe1"},
        {{"-p", "65535"}, 65535, "gbe1"},
        {{"-igbe0"}, 20005, "gbe0"},
        {{"-i", "eth0", "-i", "gbe0"}, 20005, "gbe0"},
    };
    for (const row& r : rows) {
        const outcome o = run(r.args, settings_from("20005", "gbe1"));
        EXPECT_EQ(o.rc, kStart) << r.args[0];
        EXPECT_EQ(o.s.port, r.port) << r.args[0];
        EXPECT_EQ(o.s.iface, r.iface) << r.args[0];
        EXPECT_EQ(o.err, "") << r.args[0];
    }
}

TEST(Options, StampModes) {
    struct row {
        std::vector<std::string> args;
        bool stamp, stateful;
    };
    const row rows[] = {
        {{}, false, true},
        {{"--stamp"}, true, true},
        {{"--stamp", "--stateless"}, true, false},
        {{"--stateless", "--stamp", "-p", "862"}, true, false},
    };
    for (const row& r : rows) {
        const outcome o = run(r.args, settings_from("20005", "gbe1"));
        EXPECT_EQ(o.rc, kStart);
        EXPECT_EQ(o.s.stamp, r.stamp) << r.args.size();
        EXPECT_EQ(o.s.stateful, r.stateful) << r.args.size();
        EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(run({"--stamp"}, settings_from("20005", "gbe1")).s.port, 20005) << "the port stays the set one";
}

TEST(Options, HelpAndVersionPrintAndEnd) {
    const outcome help = run({"-h"});
    EXPECT_EQ(help.rc, 0);
    EXPECT_EQ(help.out.rfind("Usage: twamp-reflector [-i IFACE] [-p PORT]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("TWAMP_UDPPORT"), std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(run({"--help", "-p", "70000"}).rc, 0);  // help comes first, before the bad port
    const outcome version = run({"-V"});
    EXPECT_EQ(version.rc, 0);
    EXPECT_EQ(version.out,
              "twamp-reflector - ZEL TWAMP Light reflector, version " ZEL_VERSION " (zel " ZEL_VERSION ")\n");
    EXPECT_EQ(run({"--version"}).out, version.out);
}

TEST(Options, BadValuesAreRefusedWithTheirReason) {
    struct row {
        std::vector<std::string> args;
        const char* first_line;
    };
    const row rows[] = {
        {{"-p", "70000"}, "twamp-reflector: invalid UDP port \"70000\": not 1 to 65535"},
        {{"-p", "65536"}, "twamp-reflector: invalid UDP port \"65536\": not 1 to 65535"},
        {{"-p", "0"}, "twamp-reflector: invalid UDP port \"0\": not 1 to 65535"},
        {{"-p", "-1"}, "twamp-reflector: invalid UDP port \"-1\": not 1 to 65535"},
        {{"-p", "12x"}, "twamp-reflector: invalid UDP port \"12x\": not 1 to 65535"},
        {{"-p", ""}, "twamp-reflector: invalid UDP port \"\": not 1 to 65535"},
        {{"-p", "99999999999999999999"},
         "twamp-reflector: invalid UDP port \"99999999999999999999\": not 1 to 65535"},
        {{"-pi"}, "twamp-reflector: invalid UDP port \"i\": not 1 to 65535"},
        {{"-i", ""}, "twamp-reflector: invalid interface name \"\": empty"},
        {{"-i", "an-interface-name"},
         "twamp-reflector: invalid interface name \"an-interface-name\": longer than 15 characters"},
        {{"-p"}, "twamp-reflector: option needs an argument \"-p\": none given"},
        {{"-x"}, "twamp-reflector: unknown option \"-x\": not an option of twamp-reflector"},
        {{"--verbose"}, "twamp-reflector: unknown option \"--verbose\": not an option of twamp-reflector"},
        {{"gbe0"}, "twamp-reflector: unexpected argument \"gbe0\": the reflector takes no operand"},
        {{"--stateless"}, "twamp-reflector: option \"--stateless\": only with --stamp"},
    };
    for (const row& r : rows) {
        const outcome o = run(r.args, settings_from("20005", "gbe1"));
        EXPECT_EQ(o.rc, 1) << r.first_line;
        EXPECT_EQ(o.err, std::string(r.first_line) +
                             "\nUsage: twamp-reflector [-i IFACE] [-p PORT] (twamp-reflector -h for help)\n");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.s.port, 20005) << r.first_line;
        EXPECT_EQ(o.s.iface, "gbe1") << r.first_line;
    }
}

}  // namespace
}  // namespace zel::refl
