// Request handling from datagram to reply: a table of requests against a scripted control tool, the drop
// rules, the reply layout, and the verbose trace of one request.
#include "discovery/request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "discovery/test_support.h"
#include "tests/lib/test_kit.h"

namespace zel::ixu {
namespace {

using testing::fake_tool;
using testing::query_cmd;
using testing::set_cmd;
using zel::test::mem_stream;

constexpr std::array<std::uint8_t, 6> gbe_mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<std::uint8_t> request(std::uint8_t code, std::uint8_t type, std::size_t len = msg_size,
                                  const char* sig = "ABCD") {
    std::vector<std::uint8_t> d(len, 0);
    for (std::size_t i = 0; i < 4 && i < len && sig[i]; ++i) d[i] = static_cast<std::uint8_t>(sig[i]);
    if (len > off_code) d[off_code] = code;
    if (len > off_type) d[off_type] = type;
    return d;
}

std::uint32_t addr(const char* text) { return inet_addr(text); }

receive_facts facts_on(const char* if_name) {
    receive_facts f;
    f.if_name = if_name;
    f.mac = gbe_mac;
    f.local_addr = addr("198.18.2.1");
    f.sender_addr = addr("198.18.2.2");
    return f;
}

struct fixture {
    fake_tool tool;
    zel::test::temp_file host{"tester\n", "ixu-test"};
    mem_stream err;
    request_env env() {
        request_env e;
        e.run = tool.runner();
        e.host_name_path = host.path.c_str();
        e.log = {nullptr, err.file()};
        return e;
    }
};

TEST(HandleRequest, Table) {
    struct row {
        const char* what;
        const char* if_name;
        std::uint8_t code, type;
        std::vector<std::pair<std::string, fake_tool::answer>> script;
        bool reply;
        // The reply's fields, read only when there is a reply.
        std::uint8_t result = 0;
        std::uint32_t kind = 0;
        std::string info = "";
        std::vector<std::string> calls;
    };
    const std::string set_ok = "loopback configured";
    const row rows[] = {
        {.what = "discovery on gbe1, layer off",
         .if_name = "gbe1",
         .code = 2,
         .type = 0,
         .script = {{query_cmd("b"), {0, "layer: off"}}},
         .reply = true,
         .result = 5,
         .kind = 0,
         .info = "",
         .calls = {query_cmd("b")}},
        {.what = "discovery on gbe0, layer 3",
         .if_name = "gbe0",
         .code = 2,
         .type = 99,
         .script = {{query_cmd("a"), {0, "layer: 3"}}},
         .reply = true,
         .result = 3,
         .kind = 0,
         .info = "",
         .calls = {query_cmd("a")}},
        {.what = "discovery, word that is no number",
         .if_name = "gbe0",
         .code = 2,
         .type = 0,
         .script = {{query_cmd("a"), {0, "layer: up"}}},
         .reply = true,
         .result = 0,
         .kind = 0,
         .info = "",
         .calls = {query_cmd("a")}},
        {.what = "discovery, tool cannot start",
         .if_name = "gbe0",
         .code = 2,
         .type = 0,
         .script = {{query_cmd("a"), {-1, "error: can't execute command"}}},
         .reply = false,
         .calls = {query_cmd("a")}},
        {.what = "discovery, tool prints nothing",
         .if_name = "gbe0",
         .code = 2,
         .type = 0,
         .script = {},
         .reply = false,
         .calls = {query_cmd("a")}},
        {.what = "discovery, answer without layer",
         .if_name = "gbe0",
         .code = 2,
         .type = 0,
         .script = {{query_cmd("a"), {0, "busy"}}},
         .reply = false,
         .calls = {query_cmd("a")}},
        {.what = "command type 6 on gbe0",
         .if_name = "gbe0",
         .code = 0,
         .type = 6,
         .script = {{set_cmd("a", "2"), {0, set_ok}}, {query_cmd("a"), {0, "layer: 2"}}},
         .reply = true,
         .result = 2,
         .kind = 1,
         .info = set_ok,
         .calls = {set_cmd("a", "2"), query_cmd("a")}},
        {.what = "command type 4 on gbe1",
         .if_name = "gbe1",
         .code = 0,
         .type = 4,
         .script = {{set_cmd("b", "1"), {0, set_ok}}, {query_cmd("b"), {0, "layer: 1"}}},
         .reply = true,
         .result = 1,
         .kind = 1,
         .info = set_ok,
         .calls = {set_cmd("b", "1"), query_cmd("b")}},
        {.what = "command type 8",
         .if_name = "gbe0",
         .code = 0,
         .type = 8,
         .script = {{set_cmd("a", "3"), {0, set_ok}}, {query_cmd("a"), {0, "layer: 3"}}},
         .reply = true,
         .result = 3,
         .kind = 1,
         .info = set_ok,
         .calls = {set_cmd("a", "3"), query_cmd("a")}},
        {.what = "command type 10",
         .if_name = "gbe0",
         .code = 0,
         .type = 10,
         .script = {{set_cmd("a", "4"), {0, set_ok}}, {query_cmd("a"), {0, "layer: 4"}}},
         .reply = true,
         .result = 4,
         .kind = 1,
         .info = set_ok,
         .calls = {set_cmd("a", "4"), query_cmd("a")}},
        {.what = "command type 3 sets off",
         .if_name = "gbe0",
         .code = 0,
         .type = 3,
         .script = {{set_cmd("a", "off"), {0, set_ok}}, {query_cmd("a"), {0, "layer: off"}}},
         .reply = true,
         .result = 5,
         .kind = 1,
         .info = set_ok,
         .calls = {set_cmd("a", "off"), query_cmd("a")}},
        {.what = "command type 11 sets off",
         .if_name = "gbe1",
         .code = 0,
         .type = 11,
         .script = {{set_cmd("b", "off"), {0, set_ok}}, {query_cmd("b"), {0, "layer: off"}}},
         .reply = true,
         .result = 5,
         .kind = 1,
         .info = set_ok,
         .calls = {set_cmd("b", "off"), query_cmd("b")}},
        {.what = "command type 255 sets off",
         .if_name = "gbe0",
         .code = 0,
         .type = 255,
         .script = {{set_cmd("a", "off"), {0, set_ok}}, {query_cmd("a"), {0, "layer: off"}}},
         .reply = true,
         .result = 5,
         .kind = 1,
         .info = set_ok,
         .calls = {set_cmd("a", "off"), query_cmd("a")}},
        {.what = "command, tool cannot start",
         .if_name = "gbe0",
         .code = 0,
         .type = 6,
         .script = {{set_cmd("a", "2"), {-1, "error: can't execute command"}}},
         .reply = true,
         .result = 255,
         .kind = 1,
         .info = "error: can't execute command",
         .calls = {set_cmd("a", "2")}},
        {.what = "command, set prints nothing",
         .if_name = "gbe0",
         .code = 0,
         .type = 6,
         .script = {},
         .reply = true,
         .result = 255,
         .kind = 1,
         .info = "",
         .calls = {set_cmd("a", "2")}},
        {.what = "command, query answer without layer",
         .if_name = "gbe0",
         .code = 0,
         .type = 6,
         .script = {{set_cmd("a", "2"), {0, set_ok}}, {query_cmd("a"), {0, "what?"}}},
         .reply = true,
         .result = 255,
         .kind = 1,
         .info = set_ok,
         .calls = {set_cmd("a", "2"), query_cmd("a")}},
        {.what = "command, tool reports another layer",
         .if_name = "gbe0",
         .code = 0,
         .type = 6,
         .script = {{set_cmd("a", "2"), {0, "refused"}}, {query_cmd("a"), {0, "layer: off"}}},
         .reply = true,
         .result = 5,
         .kind = 1,
         .info = "refused",
         .calls = {set_cmd("a", "2"), query_cmd("a")}},
        {.what = "code 1 is another server's reply",
         .if_name = "gbe0",
         .code = 1,
         .type = 0,
         .script = {{query_cmd("a"), {0, "layer: off"}}},
         .reply = false,
         .calls = {}},
        {.what = "code 3",
         .if_name = "gbe0",
         .code = 3,
         .type = 0,
         .script = {{query_cmd("a"), {0, "layer: off"}}},
         .reply = false,
         .calls = {}},
        {.what = "code 255",
         .if_name = "gbe0",
         .code = 255,
         .type = 0,
         .script = {{query_cmd("a"), {0, "layer: off"}}},
         .reply = false,
         .calls = {}},
        {.what = "third interface",
         .if_name = "tp2",
         .code = 2,
         .type = 0,
         .script = {{query_cmd("a"), {0, "layer: off"}}},
         .reply = false,
         .calls = {}},
        {.what = "loopback interface",
         .if_name = "lo",
         .code = 0,
         .type = 6,
         .script = {{query_cmd("a"), {0, "layer: off"}}},
         .reply = false,
         .calls = {}},
    };
    for (const auto& r : rows) {
        fixture fx;
        for (const auto& [cmd, ans] : r.script) fx.tool.script[cmd] = ans;
        std::array<std::uint8_t, msg_size> out{};
        auto req = request(r.code, r.type);
        bool got = handle_request(req, facts_on(r.if_name), fx.env(), out);
        ASSERT_EQ(got, r.reply) << r.what;
        EXPECT_EQ(fx.tool.calls, r.calls) << r.what;
        if (!got) continue;
        discovery_msg m = msg_from_bytes(out);
        EXPECT_EQ(m.code, code_reply) << r.what;
        EXPECT_EQ(m.type, r.result) << r.what;
        EXPECT_EQ(get_le32(m.reply_kind), r.kind) << r.what;
        EXPECT_EQ(std::string(m.info), r.info) << r.what;
    }
}

TEST(HandleRequest, ReplyLayoutByteByByte) {
    fixture fx;
    fx.tool.script[set_cmd("b", "2")] = {0, "done"};
    fx.tool.script[query_cmd("b")] = {0, "layer: 2"};
    std::array<std::uint8_t, msg_size> out;
    out.fill(0xEE);
    auto req = request(0, 6);
    std::fill(req.begin() + 24, req.end(), 0x77);  // request fields past the type are ignored
    ASSERT_TRUE(handle_request(req, facts_on("gbe1"), fx.env(), out));

    std::array<std::uint8_t, msg_size> want{};
    const char sig[] = "RVX";
    std::copy(sig, sig + 4, want.begin());
    want[22] = 1;
    want[23] = 2;
    const char host[] = "tester";
    std::copy(host, host + 6, want.begin() + 24);
    std::copy(gbe_mac.begin(), gbe_mac.end(), want.begin() + 56);
    const std::uint8_t ip[] = {198, 18, 2, 1};
    std::copy(ip, ip + 4, want.begin() + 62);
    want[70] = 1;  // little-endian 1
    const char info[] = "done";
    std::copy(info, info + 4, want.begin() + 74);
    EXPECT_EQ(out, want);
}

TEST(HandleRequest, DiscoveryReplyKindIsZeroInAllFourBytes) {
    fixture fx;
    fx.tool.script[query_cmd("a")] = {0, "layer: 1"};
    std::array<std::uint8_t, msg_size> out;
    out.fill(0xEE);
    ASSERT_TRUE(handle_request(request(2, 0), facts_on("gbe0"), fx.env(), out));
    for (std::size_t i = 70; i < 74; ++i) EXPECT_EQ(out[i], 0) << i;
    for (std::size_t i = 74; i < msg_size; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(HandleRequest, SenderWithTheLocalAddressGetsNoReplyAndRunsNothing) {
    fixture fx;
    fx.tool.script[query_cmd("a")] = {0, "layer: off"};
    receive_facts f = facts_on("gbe0");
    f.sender_addr = f.local_addr;
    mem_stream out;
    request_env env = fx.env();
    env.log.verbose = out.file();
    std::array<std::uint8_t, msg_size> reply{};
    EXPECT_FALSE(handle_request(request(2, 0), f, env, reply));
    EXPECT_TRUE(fx.tool.calls.empty());
    EXPECT_EQ(out.text(), "Same IP address: 198.18.2.1\n");
}

TEST(HandleRequest, DatagramsShorterThan24BytesAreIgnored) {
    for (std::size_t len : {0u, 1u, 22u, 23u}) {
        fixture fx;
        fx.tool.script[query_cmd("a")] = {0, "layer: off"};
        std::array<std::uint8_t, msg_size> reply{};
        auto req = request(2, 0, len);
        EXPECT_FALSE(handle_request(req, facts_on("gbe0"), fx.env(), reply)) << len;
        EXPECT_TRUE(fx.tool.calls.empty()) << len;
    }
    fixture fx;
    fx.tool.script[query_cmd("a")] = {0, "layer: off"};
    std::array<std::uint8_t, msg_size> reply{};
    EXPECT_TRUE(handle_request(request(2, 0, 24), facts_on("gbe0"), fx.env(), reply));
}

TEST(HandleRequest, AnySignatureIsServed) {
    for (const char* sig : {"", "RVX", "\xff\xfe\x01\x02", "ABCD"}) {
        fixture fx;
        fx.tool.script[query_cmd("a")] = {0, "layer: off"};
        std::array<std::uint8_t, msg_size> reply{};
        EXPECT_TRUE(handle_request(request(2, 0, msg_size, sig), facts_on("gbe0"), fx.env(), reply));
    }
}

TEST(HandleRequest, OtherInterfaceIsReportedWithoutLineEnd) {
    fixture fx;
    std::array<std::uint8_t, msg_size> reply{};
    EXPECT_FALSE(handle_request(request(2, 0), facts_on("tp2"), fx.env(), reply));
    EXPECT_EQ(fx.err.text(), "error: can't interact with inteface tp2");
}

TEST(HandleRequest, LongHostNameIsCutAndLeavesTheMacAlone) {
    fixture fx;
    zel::test::temp_file host(std::string(40, 'n') + "\n", "ixu-test");
    fx.tool.script[query_cmd("a")] = {0, "layer: off"};
    request_env env = fx.env();
    env.host_name_path = host.path.c_str();
    std::array<std::uint8_t, msg_size> out{};
    ASSERT_TRUE(handle_request(request(2, 0), facts_on("gbe0"), env, out));
    for (std::size_t i = 24; i < 55; ++i) EXPECT_EQ(out[i], 'n') << i;
    EXPECT_EQ(out[55], 0);
    EXPECT_TRUE(std::equal(gbe_mac.begin(), gbe_mac.end(), out.begin() + 56));
}

TEST(HandleRequest, MissingHostNameFileLeavesTheFieldEmpty) {
    fixture fx;
    fx.tool.script[query_cmd("a")] = {0, "layer: off"};
    request_env env = fx.env();
    env.host_name_path = "/nonexistent/ixu/hostname";
    std::array<std::uint8_t, msg_size> out{};
    ASSERT_TRUE(handle_request(request(2, 0), facts_on("gbe0"), env, out));
    for (std::size_t i = 24; i < 56; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(HandleRequest, InfoTextAlwaysEndsInsideItsField) {
    fixture fx;
    // A runner that fills its whole buffer without a NUL must not push the text past the field.
    fx.tool.script[query_cmd("a")] = {0, "layer: 1"};
    request_env env = fx.env();
    env.run = [&](const char* command, line_buffer out) {
        if (std::string(command) == query_cmd("a")) return fx.tool.runner()(command, out);
        std::fill(out.begin(), out.end(), 'i');
        return 0;
    };
    std::array<std::uint8_t, msg_size> out{};
    ASSERT_TRUE(handle_request(request(0, 4), facts_on("gbe0"), env, out));
    discovery_msg m = msg_from_bytes(out);
    EXPECT_EQ(std::string(m.info), std::string(127, 'i'));
    for (std::size_t i = 74 + 127; i < msg_size; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(HandleRequest, InfoIsZeroPaddedWhateverFollowsTheLineInTheBuffer) {
    fixture fx;
    fx.tool.script[query_cmd("a")] = {0, "layer: 1"};
    request_env env = fx.env();
    env.run = [&](const char* command, line_buffer out) {
        if (std::string(command) == query_cmd("a")) return fx.tool.runner()(command, out);
        std::fill(out.begin(), out.end(), 'j');
        out[2] = '\0';
        return 0;
    };
    std::array<std::uint8_t, msg_size> out{};
    ASSERT_TRUE(handle_request(request(0, 4), facts_on("gbe0"), env, out));
    EXPECT_EQ(out[74], 'j');
    EXPECT_EQ(out[75], 'j');
    for (std::size_t i = 76; i < msg_size; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(HandleRequest, VerboseTraceOfACommand) {
    fixture fx;
    fx.tool.script[set_cmd("a", "2")] = {0, "ok"};
    fx.tool.script[query_cmd("a")] = {0, "layer: 2"};
    mem_stream out;
    request_env env = fx.env();
    env.log.verbose = out.file();
    std::array<std::uint8_t, msg_size> reply{};
    ASSERT_TRUE(handle_request(request(0, 6, msg_size, "RVX"), facts_on("gbe0"), env, reply));
    EXPECT_EQ(out.text(), "id: RVX\ntype: 6\nCommandrun: " + set_cmd("a", "2") +
                              "\nget loopback status...run: " + query_cmd("a") + "\nResponding...info  ok\n");
}

// "Discovery", like "Command" and "get loopback status...", is printed without a line end.
TEST(HandleRequest, VerboseTraceOfADiscovery) {
    fixture fx;
    fx.tool.script[query_cmd("b")] = {0, "layer: off"};
    mem_stream out;
    request_env env = fx.env();
    env.log.verbose = out.file();
    std::array<std::uint8_t, msg_size> reply{};
    ASSERT_TRUE(handle_request(request(2, 0, msg_size, "RVX"), facts_on("gbe1"), env, reply));
    EXPECT_EQ(out.text(), "id: RVX\ntype: 0\nDiscoveryget loopback status...run: " + query_cmd("b") +
                              "\nResponding...info  \n");
}

}  // namespace
}  // namespace zel::ixu
