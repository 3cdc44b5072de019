// Port and layer tables, the control tool's command lines, first-line runs and the loopback state answers.
#include "discovery/control_tool.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "discovery/test_support.h"
#include "tests/lib/test_kit.h"

namespace zel::ixu {
namespace {

using testing::fake_tool;
using testing::query_cmd;
using testing::set_cmd;
using zel::test::mem_stream;

TEST(PortLetter, OnlyTheTwoTestPortsHaveLetters) {
    EXPECT_STREQ(port_letter("gbe0"), "a");
    EXPECT_STREQ(port_letter("gbe1"), "b");
    for (const char* name : {"gbe2", "lo", "eth0", "gbe", "gbe00", "GBE0", ""})
        EXPECT_EQ(port_letter(name), nullptr) << name;
}

TEST(LayerWord, EvenTypesFourToTenNameLayersEverythingElseIsOff) {
    EXPECT_STREQ(layer_word(4), "1");
    EXPECT_STREQ(layer_word(6), "2");
    EXPECT_STREQ(layer_word(8), "3");
    EXPECT_STREQ(layer_word(10), "4");
    for (int t = 0; t < 256; ++t) {
        if (t == 4 || t == 6 || t == 8 || t == 10) continue;
        EXPECT_STREQ(layer_word(static_cast<std::uint8_t>(t)), "off") << t;
    }
}

TEST(CommandLines, AreTheToolsFixedForms) {
    std::array<char, 256> buf{};
    ASSERT_GT(format_query_command(buf, "a"), 0);
    EXPECT_STREQ(buf.data(), "/usr/bin/ix-unix-send show \"loopback a layer\" 2>&1");
    ASSERT_GT(format_set_command(buf, "b", "off"), 0);
    EXPECT_STREQ(buf.data(), "/usr/bin/ix-unix-send configure \"loopback b layer off\" 2>&1");
}

TEST(CommandLines, TooSmallBufferOrMissingEntryGivesNoCommand) {
    std::array<char, 20> small{};
    EXPECT_EQ(format_query_command(small, "a"), -1);
    std::array<char, 256> buf{};
    EXPECT_EQ(format_query_command(buf, nullptr), -1);
    EXPECT_EQ(format_set_command(buf, "a", nullptr), -1);
}

TEST(ParseLayerAnswer, Table) {
    struct row {
        const char* line;
        int want;
    };
    const row rows[] = {
        {"layer: off", 5},
        {"layer: 1", 1},
        {"layer: 4", 4},
        {"layer: 2 extra", 2},
        {"layer: 3x", 3},
        {"layer: up", 0},
        {"layer:  7", 7},
        {"layer: ", -1},
        {"layer:", -1},
        {"", -1},
        {"status: off", -1},
        {"the layer: off", -1},
        {"Layer: 1", -1},
        {"layer: offline", 0},
        {"layer: 99999999999999", 2147483647},
    };
    for (const auto& r : rows) EXPECT_EQ(parse_layer_answer(r.line), r.want) << r.line;
}

TEST(RunFirstLine, KeepsOnlyTheFirstLineWithoutLineEnds) {
    std::array<char, line_len> out{};
    EXPECT_EQ(run_first_line("printf 'first\\r\\nsecond\\n'", out), 0);
    EXPECT_STREQ(out.data(), "first");
    EXPECT_EQ(run_first_line("printf 'no line end'", out), 0);
    EXPECT_STREQ(out.data(), "no line end");
}

TEST(RunFirstLine, CutsALongLineTo127Characters) {
    std::array<char, line_len> out{};
    EXPECT_EQ(run_first_line("head -c 300 /dev/zero | tr '\\0' x", out), 0);
    EXPECT_EQ(std::string(out.data()), std::string(127, 'x'));
}

TEST(RunFirstLine, NoOutputFails) {
    std::array<char, line_len> out{};
    EXPECT_EQ(run_first_line("true", out), -1);
    EXPECT_STREQ(out.data(), "");
}

TEST(QueryLoopbackLayer, RunsTheQueryForThePortAndReadsTheState) {
    fake_tool tool;
    tool.script[query_cmd("b")] = {0, "layer: off"};
    mem_stream out;
    EXPECT_EQ(query_loopback_layer("b", tool.runner(), {out.file(), stderr}), 5);
    ASSERT_EQ(tool.calls.size(), 1u);
    EXPECT_EQ(tool.calls[0], query_cmd("b"));
    // The progress text has no line end of its own: the command line follows on the same line.
    EXPECT_EQ(out.text(), "get loopback status...run: " + query_cmd("b") + "\n");
}

TEST(QueryLoopbackLayer, AFailedRunReportsTheBufferOnStandardError) {
    fake_tool tool;
    tool.script[query_cmd("a")] = {-1, "error: can't execute command"};
    mem_stream err;
    EXPECT_EQ(query_loopback_layer("a", tool.runner(), {nullptr, err.file()}), -1);
    EXPECT_EQ(err.text(), "error: can't execute command\n");
}

TEST(QueryLoopbackLayer, NoOutputReportsAnEmptyLine) {
    fake_tool tool;  // no script entry: nothing printed
    mem_stream err;
    EXPECT_EQ(query_loopback_layer("a", tool.runner(), {nullptr, err.file()}), -1);
    EXPECT_EQ(err.text(), "\n");
}

TEST(QueryLoopbackLayer, AnswerWithoutLayerWordIsAFailure) {
    fake_tool tool;
    tool.script[query_cmd("a")] = {0, "unknown port"};
    mem_stream err;
    EXPECT_EQ(query_loopback_layer("a", tool.runner(), {nullptr, err.file()}), -1);
    EXPECT_EQ(err.text(), "");
}

TEST(SetLoopbackLayer, PassesTheFirstLineBackAndItsStatus) {
    fake_tool tool;
    tool.script[set_cmd("a", "2")] = {0, "loopback a set to layer 2"};
    std::array<char, line_len> info{};
    mem_stream out;
    EXPECT_EQ(set_loopback_layer("2", "a", info, tool.runner(), {out.file(), stderr}), 0);
    EXPECT_STREQ(info.data(), "loopback a set to layer 2");
    EXPECT_EQ(out.text(), "run: " + set_cmd("a", "2") + "\n");
    ASSERT_EQ(tool.calls.size(), 1u);
}

}  // namespace
}  // namespace zel::ixu
