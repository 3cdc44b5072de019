// Contract of libgetoptw: strict converters, MAC text forms, option processing with its statuses, help and
// version layout.
#include "extlib/getoptw/getoptw.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/lib/test_kit.h"

namespace {

struct num_case {
    const char* text;
    bool ok;
    uint32_t value;
};

TEST(ExtlibGetoptw, Str2ulongAcceptsOnlyPlainDecimal32) {
    const num_case cases[] = {
        {"0", true, 0},
        {"4294967295", true, 4294967295u},
        {"007", true, 7},
        {"4294967296", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"12a", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t v = 12345;
        EXPECT_EQ(str2ulong(&v, c.text) == 0, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : 12345u) << '"' << c.text << "\" (untouched on failure)";
    }
}

TEST(ExtlibGetoptw, Str2ushortAcceptsOnlyPlainDecimal16) {
    const num_case cases[] = {
        {"0", true, 0}, {"65535", true, 65535}, {"65536", false, 0}, {"70000", false, 0},
        {"", false, 0}, {"-0", false, 0},       {"7+", false, 0},    {"1e3", false, 0},
    };
    for (const auto& c : cases) {
        uint16_t v = 321;
        EXPECT_EQ(str2ushort(&v, c.text) == 0, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : 321u) << '"' << c.text << '"';
    }
}

TEST(ExtlibGetoptw, MacTextForms) {
    const uint8_t want[6] = {0x02, 0xab, 0xcd, 0xef, 0x00, 0x9f};
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"02:ab:cd:ef:00:9f", true},   {"02:AB:cd:EF:00:9F", true},
        {"02-ab-cd-ef-00-9f", true},   {"02:ab-cd:ef:00:9f", false},
        {"2:ab:cd:ef:00:9f", false},   {"02:ab:cd:ef:00", false},
        {"02:ab:cd:ef:00:9f:", false}, {"02:ab:cd:ef:00:9g", false},
        {"02abcdef009f", false},       {"", false},
        {"02:ab:cd:ef:00:9ff", false},
    };
    for (const auto& c : cases) {
        uint8_t mac[6] = {1, 1, 1, 1, 1, 1};
        EXPECT_EQ(str2mac(mac, c.text) == 0, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::memcmp(mac, want, 6), 0) << c.text;
        }
    }
    zel::test::mem_stream out;
    print_mac(out.file(), want);
    EXPECT_EQ(out.text(), "02:ab:cd:ef:00:9f");
}

TEST(ExtlibGetoptw, LookupIgnoresCase) {
    const char* const names[] = {"l2", "udp", nullptr};
    EXPECT_EQ(opt_lookup_case("UDP", names), 1);
    EXPECT_EQ(opt_lookup_case("Udp", names), 1);
    EXPECT_EQ(opt_lookup_case("L2", names), 0);
    EXPECT_LT(opt_lookup_case("ip", names), 0);
    EXPECT_LT(opt_lookup_case("", names), 0);
}

// What the handlers saw, in order.
std::vector<std::string> g_calls;

int record(cli_program*, const char* arg) {
    g_calls.push_back(arg ? arg : "(null)");
    return 0;
}
int reject(cli_program*, const char*) { return 42; }

const cli_option kTable[] = {
    {'h', "help", 0, nullptr, "Print the brief help page and exit.", 0, record},
    {'v', "verbose", 0, nullptr,
     "Be verbose. Print information messages\n"
     "                                   while running.",
     0, cli_verbose_common},
    {'C', "confdir", 1, "DIR", "Configuration directory path.", 0, record},
    {'d', "debug", 2, "LVL", "Debug level.", 0, debug_level_common},
    {0, "on", 0, nullptr, "Turn the flow state ON.", 1, record},
    {'x', "reject", 1, "ARG", "Always rejected.", 0, reject},
    {0, "ignore-exist-errors-and-more-words", 0, nullptr, "A long name.", 0, nullptr},
    {0, nullptr, 0, nullptr, nullptr, 0, nullptr},
};

struct argv_builder {
    explicit argv_builder(std::vector<std::string> a) : args(std::move(a)) {
        for (auto& s : args) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(args.size()); }
    std::vector<std::string> args;
    std::vector<char*> ptrs;
};

struct parse_case {
    std::vector<std::string> argv;
    int status;
    std::vector<std::string> calls;
    int verbose;
    long debug;
    std::string first_operand;
};

TEST(ExtlibGetoptw, ProcessesTheTable) {
    const parse_case cases[] = {
        {{"p"}, 0, {}, 0, 0, ""},
        {{"p", "-C", "/a", "--confdir=/b", "--confdir", "/c", "-C/d"}, 0, {"/a", "/b", "/c", "/d"}, 0, 0, ""},
        {{"p", "-vv", "--verbose", "--on"}, 0, {"(null)"}, 3, 0, ""},
        {{"p", "-d"}, 0, {}, 0, 1, ""},
        {{"p", "-d7", "--debug=9"}, 0, {}, 0, 9, ""},
        {{"p", "gbe0", "-v"}, 0, {}, 1, 0, "gbe0"},  // operand first: zelgend <iface> -v
        {{"p", "-v", "--", "-h"}, 0, {}, 1, 0, "-h"},
        {{"p", "--bogus"}, 255, {}, 0, 0, ""},
        {{"p", "-q"}, 255, {}, 0, 0, ""},
        {{"p", "-C"}, 255, {}, 0, 0, ""},      // missing argument
        {{"p", "--on=1"}, 255, {}, 0, 0, ""},  // argument to an option without one
        {{"p", "-h", "-x", "a", "-C", "/never"}, 42, {"(null)"}, 0, 0, ""},  // a rejection stops the walk
        {{"p", "-dz"}, 1, {}, 0, 0, ""},
        // an optional argument in the next word: only a decimal number is taken
        {{"p", "-d", "7", "-v"}, 0, {}, 1, 7, ""},
        {{"p", "gbe0", "--debug", "5", "-C", "/a"}, 0, {"/a"}, 0, 5, "gbe0"},
        {{"p", "-d", "gbe0"}, 0, {}, 0, 1, "gbe0"},
        {{"p", "-d", "-v"}, 0, {}, 1, 1, ""},
        {{"p", "-d", "-3"}, 1, {}, 0, 0, ""},  // taken, then refused by the handler
        {{"p", "-d", "--", "7"}, 0, {}, 0, 1, "7"},
    };
    for (const auto& c : cases) {
        std::string what;
        for (auto& a : c.argv) what += a + " ";
        g_calls.clear();
        cli_program prog{0, 0, 0, "0.1.6", "p", "Test", 0, nullptr};
        argv_builder a(c.argv);
        int status = -7;
        int rc = common_proc_all_config(&prog, kTable, a.argc(), a.ptrs.data(), &status);
        EXPECT_EQ(status, c.status) << what;
        EXPECT_EQ(rc != 0, c.status != 0) << what;
        EXPECT_EQ(g_calls, c.calls) << what;
        EXPECT_EQ(prog.verbose, c.verbose) << what;
        EXPECT_EQ(prog.lib_word2, c.debug) << what;
        if (c.status == 0) {
            // getopt_long permutes argv: the operands end up behind the options
            EXPECT_EQ(std::string(optind < a.argc() ? a.ptrs[optind] : ""), c.first_operand) << what;
        }
    }
}

TEST(ExtlibGetoptw, HelpLayout) {
    testing::internal::CaptureStdout();
    common_print_help(kTable, "Usage: p [ options ]\n\nOptions:\n");
    std::string out = testing::internal::GetCapturedStdout();
    const std::string col(35, ' ');
    std::string want =
        "Usage: p [ options ]\n\nOptions:\n"
        "  -h, --help                       Print the brief help page and exit.\n"
        "  -v, --verbose                    Be verbose. Print information messages\n" +
        col + "while running.\n" +
        "  -C, --confdir DIR                Configuration directory path.\n"
        "  -d, --debug [LVL]                Debug level.\n"
        "      --on                         Turn the flow state ON.\n"
        "  -x, --reject ARG                 Always rejected.\n"
        "      --ignore-exist-errors-and-more-words\n" +
        col + "A long name.\n";
    EXPECT_EQ(out, want);
}

TEST(ExtlibGetoptw, VersionLine) {
    cli_program prog{0, 0, 0, "0.1.6", "zel-rx", "ZEL RX config util", 0, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(cli_version_common(&prog), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "zel-rx - ZEL RX config util, version 0.1.6 (zel " ZEL_VERSION ")\n");
}

}  // namespace
