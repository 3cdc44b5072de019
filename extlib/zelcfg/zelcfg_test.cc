// Contract of libzelcfg: round trips of both entries, the validation rules, bad files, atomic replacement,
// renames, directory walks and the list operations.
#include "extlib/zelcfg/zelcfg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/lib/test_kit.h"

namespace fs = std::filesystem;

namespace {

class ConfDir : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path.empty());
        dir = tmp.path;
    }

    void put(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    std::string get(const std::string& name) {
        std::ifstream f(dir + "/" + name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::vector<std::string> files() {
        std::vector<std::string> v;
        for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
        std::sort(v.begin(), v.end());
        return v;
    }

    zel::test::temp_dir tmp{"zelcfg-test"};
    std::string dir;
};

zel_rx_conf rx_entry(int index, const char* name) {
    zel_rx_conf e;
    zel_rx_conf_default(&e);
    e.index = index;
    std::strcpy(e.name, name);
    return e;
}

zel_tx_conf tx_entry(int index, const char* name) {
    zel_tx_conf e;
    zel_tx_conf_default(&e);
    e.index = index;
    std::strcpy(e.name, name);
    return e;
}

const char kGoodRx[] = "index = 5\nname = five\nflow_id = 9\nstate = on\nlayer = udp\nperiod = 10\n";

// kGoodRx with one piece of text replaced.
std::string good_rx_with(const std::string& from, const std::string& to) {
    std::string s = kGoodRx;
    return s.replace(s.find(from), from.size(), to);
}

TEST_F(ConfDir, DefaultsAreAcceptedByTheDaemons) {
    zel_rx_conf r = rx_entry(0, "");
    EXPECT_EQ(r.period, 60);
    EXPECT_EQ(r.state, 1);
    EXPECT_EQ(zel_rx_conf_validate(&r, 1), 0);
    zel_tx_conf t = tx_entry(0, "");
    EXPECT_EQ(t.period, 1000u);
    EXPECT_EQ(t.frame_size, 64);
    EXPECT_EQ(t.svlan_id, -1);
    EXPECT_EQ(t.cvlan_id, -1);
    EXPECT_EQ(std::memcmp(t.dmac, ZEL_DEFAULT_DMAC, 6), 0);
    EXPECT_EQ(zel_tx_conf_validate(&t, 1), 0);
}

TEST_F(ConfDir, ReceiverRoundTripKeepsEveryField) {
    zel_rx_conf e = rx_entry(42, " flow ;#%=x\t ");
    std::strcpy(e.iface, "gbe1");
    e.flow_id = 65535;
    e.state = 0;
    e.layer = 1;
    e.period = 2147483647;
    zel_rx_conf* list = nullptr;
    int count = 0;
    ASSERT_EQ(zel_rx_conf_add(&list, &count, &e), 0);
    ASSERT_EQ(zel_rx_conf_write(dir.c_str(), list, count), 0);
    zel_rx_conf_free(list);
    EXPECT_EQ(files(), std::vector<std::string>{"0042- flow ;#%=x\t .conf"});

    zel_rx_conf* back = nullptr;
    ASSERT_EQ(zel_rx_conf_read(dir.c_str(), &back, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(back[0].error, 0) << zel_rx_strerror(back[0].error);
    EXPECT_EQ(std::memcmp(&back[0], &e, sizeof e), 0);
    zel_rx_conf_free(back);

    // The longest name, every byte of it escaped in the file, still fits one line and comes back.
    zel_rx_conf worst = rx_entry(43, std::string(63, ';').c_str());
    ASSERT_EQ(zel_rx_conf_write(dir.c_str(), &worst, 1), 0);
    zel_rx_conf again;
    ASSERT_EQ(zel_rx_conf_read_entry((dir + "/0043-" + std::string(63, ';') + ".conf").c_str(), &again), 0);
    EXPECT_EQ(again.error, 0) << zel_rx_strerror(again.error);
    EXPECT_EQ(std::memcmp(&again, &worst, sizeof worst), 0);
}

TEST_F(ConfDir, GeneratorRoundTripKeepsEveryField) {
    zel_tx_conf e = tx_entry(7, "seven");
    e.flow_id = -1;
    std::strcpy(e.iface, "gbe0");
    e.state = 0;
    e.layer = 1;
    e.frame_size = 9604;
    e.period = 4294967295u;
    const uint8_t mac[6] = {0x02, 0xab, 0xcd, 0xef, 0x00, 0x01};
    std::memcpy(e.dmac, mac, 6);
    std::string host(127, 'h');
    std::strcpy(e.host, host.c_str());
    e.svlan_id = 4095;
    e.svlan_prio = 7;
    e.cvlan_id = 0;
    e.cvlan_prio = 0;
    e.dscp = 46;
    e.ecn = 3;
    ASSERT_EQ(zel_tx_conf_write(dir.c_str(), &e, 1), 0);

    zel_tx_conf back;
    ASSERT_EQ(zel_tx_conf_read_entry((dir + "/0007-seven.conf").c_str(), &back), 0);
    EXPECT_EQ(back.error, 0) << zel_tx_strerror(back.error);
    EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);
    // A hand-written file in any letter case and with comments reads the same.
    put("0008.conf",
        "; by hand\nindex = 8\nflow_id = 8 ; the ID\nstate = ON\nlayer = L2\n"
        "frame_size = 128\nperiod = 5\ndmac = 02-AB-CD-EF-00-01\n# end\n");
    ASSERT_EQ(zel_tx_conf_read_entry((dir + "/0008.conf").c_str(), &back), 0);
    EXPECT_EQ(back.error, 0) << zel_tx_strerror(back.error);
    EXPECT_EQ(back.flow_id, 8);
    EXPECT_EQ(back.layer, 0);
    EXPECT_EQ(back.frame_size, 128);
    EXPECT_EQ(std::memcmp(back.dmac, mac, 6), 0);
}

zel_tx_flow tx_flow(int index, const char* name) {
    zel_tx_flow e;
    zel_tx_flow_default(&e);
    e.index = index;
    std::strcpy(e.name, name);
    return e;
}

TEST_F(ConfDir, FlowExtensionRoundTripAndCompatibility) {
    zel_tx_flow e = tx_flow(4, "");
    e.layer = 1;
    std::strcpy(e.host, "198.18.0.2");
    ASSERT_EQ(zel_tx_rate_parse("1.5Gbit", 1, &e.ext), 0);
    e.ext.burst = 4;
    ASSERT_EQ(zel_tx_sizes_parse("64,594,1518:7,4,1", &e.ext), 0);
    ASSERT_EQ(zel_tx_flow_write(dir.c_str(), &e, 1), 0);
    const std::string text = get("0004.conf");
    EXPECT_NE(text.find("\nrate_l1 = 1.5Gbit\nburst = 4\nsizes = 64,594,1518:7,4,1\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("\nrate ="), std::string::npos);

    zel_tx_flow back;
    ASSERT_EQ(zel_tx_flow_read_entry((dir + "/0004.conf").c_str(), &back), 0);
    EXPECT_EQ(back.error, 0) << zel_tx_strerror(back.error);
    EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);
    // The entry-only reader refuses the file rather than send the flow by its period.
    zel_tx_conf old;
    ASSERT_EQ(zel_tx_conf_read_entry((dir + "/0004.conf").c_str(), &old), 0);
    EXPECT_EQ(old.error, ZEL_CONF_E_KEY);

    // A flow without the settings is written as the entry alone is, and reads as before through both.
    zel_tx_flow plain = tx_flow(5, "");
    zel_tx_conf plain_conf = tx_entry(6, "");
    ASSERT_EQ(zel_tx_flow_write(dir.c_str(), &plain, 1), 0);
    ASSERT_EQ(zel_tx_conf_write(dir.c_str(), &plain_conf, 1), 0);
    std::string five = get("0005.conf"), six = get("0006.conf");
    five.replace(five.find("index = 5"), 9, "index = 6");
    five.replace(five.find("flow_id = 0"), 11, "flow_id = 0");
    EXPECT_EQ(five, six);
    ASSERT_EQ(zel_tx_flow_read_entry((dir + "/0006.conf").c_str(), &back), 0);
    EXPECT_EQ(back.error, 0);
    EXPECT_EQ(std::memcmp(static_cast<zel_tx_conf*>(&back), &plain_conf, sizeof plain_conf), 0);
    EXPECT_EQ(back.ext.rate_unit, ZEL_RATE_NONE);
    EXPECT_EQ(back.ext.sizes[0], 0);
}

struct ext_file_case {
    const char* lines;
    int error;
};

TEST_F(ConfDir, FlowExtensionKeysAreReadStrictly) {
    const ext_file_case cases[] = {
        {"rate = 100000fps\n", 0},
        {"rate = 40Mbit\nburst = 8\n", 0},
        {"rate = 100%\n", 0},
        {"sizes = 64,128\n", 0},
        {"rate = 0fps\n", ZEL_CONF_E_VALUE},
        {"rate = 40 Mbit\n", ZEL_CONF_E_VALUE},
        {"rate = 40Mbit\nrate_l1 = 40Mbit\n", ZEL_CONF_E_KEY},
        {"rate_l1 = 1000fps\n", ZEL_CONF_E_VALUE},
        {"rate = 101%\n", ZEL_CONF_E_VALUE},
        {"burst = 4\n", ZEL_CONF_E_RATE},  // a burst needs a rate
        {"rate = 1fps\nburst = 0\n", ZEL_CONF_E_VALUE},
        {"sizes = 64,63\n", ZEL_CONF_E_SIZE},
        {"sizes = 64,128:1\n", ZEL_CONF_E_VALUE},
        {"sizes = 64,128:1,0\n", ZEL_CONF_E_VALUE},
        {"sizes = 64,128,256,512,1024,1280,1518,9000,9604\n", ZEL_CONF_E_VALUE},
    };
    for (const ext_file_case& c : cases) {
        put("0001.conf", std::string("index = 1\nflow_id = 1\nstate = on\nlayer = l2\nframe_size = 64\n"
                                     "period = 10\n") +
                             c.lines);
        zel_tx_flow e;
        ASSERT_EQ(zel_tx_flow_read_entry((dir + "/0001.conf").c_str(), &e), 0);
        EXPECT_EQ(e.error, c.error) << c.lines;
        zel_tx_flow_validate(&e, 1);
        EXPECT_EQ(e.error, c.error) << c.lines << " after validation";
    }
}

struct rate_text_case {
    const char* text;
    int l1;
    int rc;
    std::uint32_t unit;
    std::uint64_t milli;
    const char* canonical;
};

TEST(RateText, ParseAndFormat) {
    const rate_text_case cases[] = {
        {"100000fps", 0, 0, ZEL_RATE_FPS, 100000000, "100000fps"},
        {"0.5fps", 0, 0, ZEL_RATE_FPS, 500, "0.5fps"},
        {"0.001fps", 0, 0, ZEL_RATE_FPS, 1, "0.001fps"},
        {"0.0001fps", 0, EINVAL, 0, 0, ""},
        {"40Mbit", 0, 0, ZEL_RATE_BITS, 40000000000ULL, "40Mbit"},
        {"40mbit", 0, 0, ZEL_RATE_BITS, 40000000000ULL, "40Mbit"},
        {"1.5Gbit", 0, 0, ZEL_RATE_BITS, 1500000000000ULL, "1.5Gbit"},
        {"800kbit", 0, 0, ZEL_RATE_BITS, 800000000, "800kbit"},
        {"1234.5bit/s", 0, 0, ZEL_RATE_BITS, 1234500, "1.2345kbit"},
        {"10Mbps", 1, 0, ZEL_RATE_BITS_L1, 10000000000ULL, "10Mbit"},
        {"1Tbit", 0, 0, ZEL_RATE_BITS, 1000000000000000ULL, "1Tbit"},
        {"1.000000001Tbit", 0, EINVAL, 0, 0, ""},
        {"1000000000fps", 0, 0, ZEL_RATE_FPS, 1000000000000ULL, "1000000000fps"},
        {"1000000001fps", 0, EINVAL, 0, 0, ""},
        {"12.5%", 0, 0, ZEL_RATE_PERCENT, 12500, "12.5%"},
        {"100fps", 1, EINVAL, 0, 0, ""},
        {"", 0, EINVAL, 0, 0, ""},
        {"fps", 0, EINVAL, 0, 0, ""},
        {"5", 0, EINVAL, 0, 0, ""},
        {"5.fps", 0, EINVAL, 0, 0, ""},
        {"+5fps", 0, EINVAL, 0, 0, ""},
        {"5kfps", 0, EINVAL, 0, 0, ""},
        {"99999999999999999999bit", 0, EINVAL, 0, 0, ""},
    };
    for (const rate_text_case& c : cases) {
        zel_tx_ext x{};
        EXPECT_EQ(zel_tx_rate_parse(c.text, c.l1, &x), c.rc) << c.text;
        if (c.rc) continue;
        EXPECT_EQ(x.rate_unit, c.unit) << c.text;
        EXPECT_EQ(x.rate, c.milli) << c.text;
        char buf[32];
        ASSERT_EQ(zel_tx_rate_format(&x, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.canonical);
    }
    zel_tx_ext x{};
    ASSERT_EQ(zel_tx_sizes_parse("64,594,1518", &x), 0);
    char buf[64];
    ASSERT_EQ(zel_tx_sizes_format(&x, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "64,594,1518");
    EXPECT_EQ(x.weights[2], 1);
    EXPECT_NE(zel_tx_sizes_parse("64,,594", &x), 0);
    EXPECT_NE(zel_tx_sizes_parse("64:0", &x), 0);
    EXPECT_NE(zel_tx_sizes_parse("64:1001", &x), 0);
}

struct tx_rule_case {
    const char* what;
    std::function<void(zel_tx_conf&)> change;
    int want;
};

void udp6(zel_tx_conf& e, const char* host, int family, int size) {
    e.layer = 1;
    std::strcpy(e.host, host);
    e.family = static_cast<uint8_t>(family);
    e.frame_size = static_cast<int16_t>(size);
}

TEST(TxFamily, FromFamilyOrHost) {
    zel_tx_conf e{};
    std::strcpy(e.host, "198.18.0.2");
    EXPECT_EQ(zel_tx_conf_family(&e), 4);
    std::strcpy(e.host, "far.example");
    EXPECT_EQ(zel_tx_conf_family(&e), 4);
    std::strcpy(e.host, "fe80::1");
    EXPECT_EQ(zel_tx_conf_family(&e), 6);
    std::strcpy(e.host, "far.example");
    e.family = 6;
    EXPECT_EQ(zel_tx_conf_family(&e), 6);
    e.family = 4;
    EXPECT_EQ(zel_tx_conf_family(&e), 4);
}

// The family key is written only when set, so an IPv4 flow's file keeps its bytes, and reads back.
TEST_F(ConfDir, FamilyKeyOnlyWhenSet) {
    zel_tx_conf e = tx_entry(3, "");
    e.layer = 1;
    std::strcpy(e.host, "far");
    ASSERT_EQ(zel_tx_conf_write(dir.c_str(), &e, 1), 0);
    std::ifstream f4(dir + "/0003.conf");
    const std::string text4((std::istreambuf_iterator<char>(f4)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text4.find("family"), std::string::npos) << text4;
    e.family = 6;
    e.frame_size = 128;
    ASSERT_EQ(zel_tx_conf_write(dir.c_str(), &e, 1), 0);
    std::ifstream f6(dir + "/0003.conf");
    const std::string text6((std::istreambuf_iterator<char>(f6)), std::istreambuf_iterator<char>());
    EXPECT_NE(text6.find("\nframe_size = 128\nfamily = 6\nperiod = "), std::string::npos) << text6;
    zel_tx_conf back;
    ASSERT_EQ(zel_tx_conf_read_entry((dir + "/0003.conf").c_str(), &back), 0);
    EXPECT_EQ(back.error, 0);
    EXPECT_EQ(back.family, 6);
    EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);
}

TEST_F(ConfDir, GeneratorValidationRules) {
    const tx_rule_case cases[] = {
        {"sound UDP flow",
         [](zel_tx_conf& e) {
             e.layer = 1;
             std::strcpy(e.host, "198.18.0.2");
         },
         0},
        {"negative index", [](zel_tx_conf& e) { e.index = -1; }, ZEL_CONF_E_INDEX},
        {"name with slash", [](zel_tx_conf& e) { std::strcpy(e.name, "../x"); }, ZEL_CONF_E_NAME},
        {"name dot", [](zel_tx_conf& e) { std::strcpy(e.name, "."); }, ZEL_CONF_E_NAME},
        {"name dot dot", [](zel_tx_conf& e) { std::strcpy(e.name, ".."); }, ZEL_CONF_E_NAME},
        {"unterminated name", [](zel_tx_conf& e) { std::memset(e.name, 'a', sizeof e.name); },
         ZEL_CONF_E_NAME},
        {"iface with slash", [](zel_tx_conf& e) { std::strcpy(e.iface, "a/b"); }, ZEL_CONF_E_IFACE},
        {"state 2", [](zel_tx_conf& e) { e.state = 2; }, ZEL_CONF_E_STATE},
        {"layer 2", [](zel_tx_conf& e) { e.layer = 2; }, ZEL_CONF_E_LAYER},
        {"period 0", [](zel_tx_conf& e) { e.period = 0; }, ZEL_CONF_E_PERIOD},
        {"size 63", [](zel_tx_conf& e) { e.frame_size = 63; }, ZEL_CONF_E_SIZE},
        {"size 9605", [](zel_tx_conf& e) { e.frame_size = 9605; }, ZEL_CONF_E_SIZE},
        {"size 9604", [](zel_tx_conf& e) { e.frame_size = 9604; }, 0},
        {"UDP 64 with two tags has no room",
         [](zel_tx_conf& e) {
             e.layer = 1;
             std::strcpy(e.host, "h");
             e.svlan_id = 1;
             e.cvlan_id = 2;
         },
         ZEL_CONF_E_SIZE},
        {"UDP 68 with two tags",
         [](zel_tx_conf& e) {
             e.layer = 1;
             std::strcpy(e.host, "h");
             e.svlan_id = 1;
             e.cvlan_id = 2;
             e.frame_size = 68;
         },
         0},
        {"VLAN id 4096", [](zel_tx_conf& e) { e.svlan_id = 4096; }, ZEL_CONF_E_VLAN},
        {"VLAN priority 8",
         [](zel_tx_conf& e) {
             e.cvlan_id = 5;
             e.cvlan_prio = 8;
         },
         ZEL_CONF_E_VLAN},
        {"priority ignored without tag", [](zel_tx_conf& e) { e.cvlan_prio = 8; }, 0},
        {"UDP without host", [](zel_tx_conf& e) { e.layer = 1; }, ZEL_CONF_E_HOST},
        {"host with blank", [](zel_tx_conf& e) { std::strcpy(e.host, "a b"); }, ZEL_CONF_E_HOST},
        // IPv6: the header is 20 bytes longer, so is the smallest frame; the family agrees with the host.
        {"IPv6 UDP 84", [](zel_tx_conf& e) { udp6(e, "2001:db8::2", 0, 84); }, 0},
        {"IPv6 UDP 83", [](zel_tx_conf& e) { udp6(e, "2001:db8::2", 0, 83); }, ZEL_CONF_E_SIZE},
        {"IPv6 UDP 64", [](zel_tx_conf& e) { udp6(e, "fe80::2", 0, 64); }, ZEL_CONF_E_SIZE},
        {"name with family 6 at 83", [](zel_tx_conf& e) { udp6(e, "far", 6, 83); }, ZEL_CONF_E_SIZE},
        {"name with family 6 at 84", [](zel_tx_conf& e) { udp6(e, "far", 6, 84); }, 0},
        {"name at 64 is IPv4", [](zel_tx_conf& e) { udp6(e, "far", 0, 64); }, 0},
        {"IPv6 UDP 87 with two tags has no room",
         [](zel_tx_conf& e) {
             udp6(e, "2001:db8::2", 6, 87);
             e.svlan_id = 1;
             e.cvlan_id = 2;
         },
         ZEL_CONF_E_SIZE},
        {"IPv6 UDP 88 with two tags",
         [](zel_tx_conf& e) {
             udp6(e, "2001:db8::2", 6, 88);
             e.svlan_id = 1;
             e.cvlan_id = 2;
         },
         0},
        {"L2 at 64 whatever the family", [](zel_tx_conf& e) { e.family = 6; }, 0},
        {"family 6 with an IPv4 address", [](zel_tx_conf& e) { udp6(e, "198.18.0.2", 6, 128); },
         ZEL_CONF_E_HOST},
        {"family 4 with an IPv6 address", [](zel_tx_conf& e) { udp6(e, "2001:db8::2", 4, 128); },
         ZEL_CONF_E_HOST},
        {"family 5", [](zel_tx_conf& e) { udp6(e, "far", 5, 128); }, ZEL_CONF_E_VALUE},
    };
    for (const auto& c : cases) {
        zel_tx_conf e = tx_entry(1, "x");
        c.change(e);
        EXPECT_EQ(zel_tx_conf_validate(&e, 1) != 0, c.want != 0) << c.what;
        EXPECT_EQ(e.error, c.want) << c.what;
    }
}

// The expected class: absent from a file for an entry that expects none (the file reads as it always did),
// written as its DSCP with the flag in the entry otherwise, and refused in memory when the field holds any
// other bits.
TEST_F(ConfDir, ReceiverExpectedClassIsAnOptionalKey) {
    put("0005-five.conf", kGoodRx);
    zel_rx_conf* list = nullptr;
    int count = 0;
    ASSERT_EQ(zel_rx_conf_read(dir.c_str(), &list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].error, 0);
    EXPECT_EQ(list[0].dscp, 0) << "a file without the key expects no class";
    zel_rx_conf_free(list);
    fs::remove(dir + "/0005-five.conf");

    const struct {
        uint16_t dscp;
        const char* line;  // nullptr: no dscp line
    } cases[] = {{0, nullptr},
                 {ZEL_RX_DSCP_SET | 0, "dscp = 0\n"},
                 {ZEL_RX_DSCP_SET | 46, "dscp = 46\n"},
                 {ZEL_RX_DSCP_SET | 63, "dscp = 63\n"}};
    for (const auto& c : cases) {
        zel_rx_conf e = rx_entry(6, "");
        e.dscp = c.dscp;
        ASSERT_EQ(zel_rx_conf_write(dir.c_str(), &e, 1), 0);
        const std::string text = get("0006.conf");
        if (c.line)
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("dscp"), std::string::npos) << text;
        zel_rx_conf back;
        ASSERT_EQ(zel_rx_conf_read_entry((dir + "/0006.conf").c_str(), &back), 0);
        EXPECT_EQ(back.error, 0);
        EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0) << c.dscp;
    }
    for (const uint16_t bad : {uint16_t{46}, uint16_t{ZEL_RX_DSCP_SET | 64}, uint16_t{0x8100}}) {
        zel_rx_conf e = rx_entry(7, "");
        e.dscp = bad;
        EXPECT_NE(zel_rx_conf_validate(&e, 1), 0) << bad;
        EXPECT_EQ(e.error, ZEL_CONF_E_VALUE) << bad;
    }
}

TEST_F(ConfDir, ReceiverValidationAndDuplicates) {
    zel_rx_conf list[3] = {rx_entry(1, "a"), rx_entry(2, "b"), rx_entry(1, "c")};
    EXPECT_NE(zel_rx_conf_validate(list, 3), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(list[0].error, ZEL_CONF_E_DUPLICATE);
    EXPECT_EQ(list[1].error, 0);
    EXPECT_EQ(list[2].error, ZEL_CONF_E_DUPLICATE);
    // Corrected in memory, the list is sound again; a period of 0 is not.
    list[2].index = 3;
    EXPECT_EQ(zel_rx_conf_validate(list, 3), 0);
    list[1].period = 0;
    EXPECT_NE(zel_rx_conf_validate(list, 3), 0);
    EXPECT_EQ(list[1].error, ZEL_CONF_E_PERIOD);
    EXPECT_NE(zel_rx_conf_write(dir.c_str(), list, 3), 0);
    EXPECT_TRUE(files().empty()) << "an invalid list writes nothing";
}

struct bad_file_case {
    const char* what;
    const char* file;
    std::string text;
    int want;
    bool kept;  // a fault of the text, which validation keeps; a disagreeing label is mended by a rewrite
};

TEST_F(ConfDir, BadFilesBecomeEntriesWithTheirErrorCode) {
    const bad_file_case cases[] = {
        {"malformed line", "0001.conf", "index = 1\nflow_id 1\n", ZEL_CONF_E_PARSE, true},
        {"section", "0002.conf", "[flow]\nindex = 2\n", ZEL_CONF_E_PARSE, true},
        {"unknown key", "0005-five.conf", good_rx_with("period", "colour = red\nperiod"), ZEL_CONF_E_KEY,
         true},
        {"repeated key", "0005-five.conf", good_rx_with("period = 10", "period = 10\nperiod = 10"),
         ZEL_CONF_E_KEY, true},
        {"bad number", "0005-five.conf", good_rx_with("period = 10", "period = 1x"), ZEL_CONF_E_VALUE, true},
        {"signed flow ID", "0005-five.conf", good_rx_with("flow_id = 9", "flow_id = -9"), ZEL_CONF_E_FLOWID,
         true},
        {"bad escape", "0005-five.conf", good_rx_with("name = five", "name = fi%zz"), ZEL_CONF_E_VALUE, true},
        {"flow ID too big", "0005-five.conf", good_rx_with("flow_id = 9", "flow_id = 65536"),
         ZEL_CONF_E_FLOWID, true},
        {"missing field", "0005-five.conf", good_rx_with("period = 10\n", ""), ZEL_CONF_E_MISSING, true},
        {"line too long", "0005-five.conf", good_rx_with("name = five", "name = " + std::string(300, 'n')),
         ZEL_CONF_E_LONG, true},
        {"name longer than the field", "0005-five.conf",
         good_rx_with("name = five", "name = " + std::string(64, 'n')), ZEL_CONF_E_VALUE, true},
        {"unknown state word", "0005-five.conf", good_rx_with("state = on", "state = up"), ZEL_CONF_E_STATE,
         false},
        {"period 0", "0005-five.conf", good_rx_with("period = 10", "period = 0"), ZEL_CONF_E_PERIOD, false},
        {"index disagrees with the file name", "0009-five.conf", kGoodRx, ZEL_CONF_E_INDEX, false},
        {"name disagrees with the file name", "0005-other.conf", kGoodRx, ZEL_CONF_E_NAME, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        put(c.file, c.text);
        put("README", "not a flow file\n");
        zel_rx_conf* list = nullptr;
        int count = -1;
        ASSERT_EQ(zel_rx_conf_read(dir.c_str(), &list, &count), 0) << c.what;
        ASSERT_EQ(count, 1) << c.what;
        EXPECT_EQ(list[0].error, c.want) << c.what << ": " << zel_rx_strerror(list[0].error);
        EXPECT_EQ(list[0].index, std::atoi(c.file)) << c.what << ": the label is the file's";
        EXPECT_STRNE(zel_rx_strerror(c.want), zel_rx_strerror(-1)) << c.what;
        // A fault of the text survives validation, so no writer overwrites the file with partial content.
        if (c.kept) {
            EXPECT_NE(zel_rx_conf_validate(list, count), 0) << c.what;
            EXPECT_EQ(list[0].error, c.want) << c.what;
        }
        zel_rx_conf_free(list);
    }
}

// Sound files of both families with every key, for the table of bad values: "%d" is the index.
const char kEveryRxKey[] =
    "index = %d\nname = \niface = gbe0\nflow_id = 9\nstate = on\nlayer = udp\nperiod = 10\ndscp = 46\n";
const char kEveryTxKey[] =
    "index = %d\nname = \nflow_id = 9\niface = gbe0\nstate = on\nlayer = udp\nframe_size = 128\nfamily = "
    "4\nperiod = 1000\n"
    "dmac = ff:ff:ff:ff:ff:ff\nhost = 198.18.0.2\nsvlan_id = -1\nsvlan_prio = 0\ncvlan_id = -1\ncvlan_prio = "
    "0\n"
    "dscp = 0\necn = 0\n";

// The sound file of the family with the line of key replaced by "key = value".
std::string with_value(const char* tmpl, int index, const std::string& key, const std::string& value) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, tmpl, index);
    std::string s = buf;
    const std::string head = "\n" + key + " = ";
    const std::size_t at = ("\n" + s).find(head);
    if (at == std::string::npos) return "";
    const std::size_t end = s.find('\n', at);
    return s.replace(at, end - at, key + " = " + value);
}

struct bad_value {
    std::string family, key, value;
    int want;
};

std::vector<bad_value> bad_values() {
    std::vector<bad_value> rows;
    std::ifstream f(ZEL_BAD_VALUES);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream fields(line);
        bad_value r;
        std::string code;
        std::getline(fields, r.family, '|');
        std::getline(fields, r.key, '|');
        std::getline(fields, r.value, '|');
        std::getline(fields, code);
        r.want = std::atoi(code.c_str());
        rows.push_back(r);
    }
    return rows;
}

// The error code of the one entry of dir (-1 when it is not one entry), and whether validation keeps it.
struct read_outcome {
    int error = -1;
    bool kept = false;
};

template <class E>
read_outcome read_one_entry(const std::string& dir, int (*read)(const char*, E**, int*),
                            int (*validate)(E*, int), void (*release)(E*)) {
    read_outcome o;
    E* list = nullptr;
    int count = 0;
    if (read(dir.c_str(), &list, &count) != 0 || count != 1) return o;
    o.error = list[0].error;
    o.kept = validate(list, count) != 0 && list[0].error == o.error;
    release(list);
    return o;
}

read_outcome read_family(const std::string& dir, bool rx) {
    return rx ? read_one_entry(dir, zel_rx_conf_read, zel_rx_conf_validate, zel_rx_conf_free)
              : read_one_entry(dir, zel_tx_conf_read, zel_tx_conf_validate, zel_tx_conf_free);
}

// Every key of both families, each with the forms a hand edit may give it: a value that is not one of its
// key is an error of its entry, never read as another value.
TEST_F(ConfDir, EveryBadValueOfEveryKeyIsAnErrorOfItsEntry) {
    const std::vector<bad_value> rows = bad_values();
    ASSERT_GT(rows.size(), 50u) << ZEL_BAD_VALUES;
    std::vector<std::string> keys;
    for (const bad_value& r : rows) {
        keys.push_back(r.family + " " + r.key);
        const bool rx = r.family == "rx";
        ASSERT_TRUE(rx || r.family == "tx") << r.family;
        const std::string text = with_value(rx ? kEveryRxKey : kEveryTxKey, 5, r.key, r.value);
        ASSERT_FALSE(text.empty()) << "no key " << r.key;
        const std::string what = r.family + ": " + r.key + " = [" + r.value + "]";
        fs::remove_all(dir);
        fs::create_directory(dir);
        put("0005.conf", text);
        const read_outcome o = read_family(dir, rx);
        EXPECT_EQ(o.error, r.want) << what << ": " << zel_rx_strerror(o.error);
        // The fault stays through validation: the entry is neither used nor written back.
        EXPECT_TRUE(o.kept) << what;
    }
    // The sound files themselves are sound, and the table covers every key of both families.
    for (const char* tmpl : {kEveryRxKey, kEveryTxKey}) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        put("0005.conf", with_value(tmpl, 5, "index", "5"));
        EXPECT_EQ(read_family(dir, tmpl == kEveryRxKey).error, 0) << tmpl;
    }
    for (const char* k : {"index", "name", "iface", "flow_id", "state", "layer", "period", "dscp"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), std::string("rx ") + k), keys.end()) << "rx " << k;
    for (const char* k :
         {"index", "name", "flow_id", "iface", "state", "layer", "frame_size", "family", "period", "dmac",
          "host", "svlan_id", "svlan_prio", "cvlan_id", "cvlan_prio", "dscp", "ecn"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), std::string("tx ") + k), keys.end()) << "tx " << k;
}

// What a hand edit may write and the library has always read: each such value keeps its reading.
TEST_F(ConfDir, AcceptedFormsKeepTheirReading) {
    const struct {
        const char *key, *value;
        std::function<bool(const zel_tx_conf&)> reads;
    } cases[] = {
        {"index", "0005", [](const zel_tx_conf& e) { return e.index == 5; }},
        {"flow_id", "-0", [](const zel_tx_conf& e) { return e.flow_id == 0; }},
        {"flow_id", "65535", [](const zel_tx_conf& e) { return e.flow_id == -1; }},
        {"flow_id", "-32768", [](const zel_tx_conf& e) { return e.flow_id == -32768; }},
        {"state", "OFF", [](const zel_tx_conf& e) { return e.state == 0; }},
        {"state", "On", [](const zel_tx_conf& e) { return e.state == 1; }},
        {"layer", "L2", [](const zel_tx_conf& e) { return e.layer == 0; }},
        {"layer", "UDP", [](const zel_tx_conf& e) { return e.layer == 1; }},
        {"period", "4294967295", [](const zel_tx_conf& e) { return e.period == 4294967295u; }},
        {"period", "0010 ; ten", [](const zel_tx_conf& e) { return e.period == 10; }},
        {"dmac", "02-AB-cd-EF-00-01",
         [](const zel_tx_conf& e) { return e.dmac[1] == 0xab && e.dmac[5] == 1; }},
        {"svlan_id", "-5", [](const zel_tx_conf& e) { return e.svlan_id == -5; }},
        {"svlan_prio", "9", [](const zel_tx_conf& e) { return e.svlan_prio == 9; }},
        {"dscp", "63", [](const zel_tx_conf& e) { return e.dscp == 63; }},
        {"ecn", "3", [](const zel_tx_conf& e) { return e.ecn == 3; }},
        {"host", "far-end.example",
         [](const zel_tx_conf& e) { return std::strcmp(e.host, "far-end.example") == 0; }},
    };
    for (const auto& c : cases) {
        put("0005.conf", with_value(kEveryTxKey, 5, c.key, c.value));
        zel_tx_conf e;
        ASSERT_EQ(zel_tx_conf_read_entry((dir + "/0005.conf").c_str(), &e), 0);
        EXPECT_EQ(e.error, 0) << c.key << " = " << c.value << ": " << zel_tx_strerror(e.error);
        EXPECT_TRUE(c.reads(e)) << c.key << " = " << c.value;
    }
    put("0006.conf", with_value(kEveryRxKey, 6, "period", "2147483647"));
    zel_rx_conf r;
    ASSERT_EQ(zel_rx_conf_read_entry((dir + "/0006.conf").c_str(), &r), 0);
    EXPECT_EQ(r.error, 0) << zel_rx_strerror(r.error);
    EXPECT_EQ(r.period, 2147483647);
}

TEST_F(ConfDir, UnreadableFileIsAnEntryToo) {
    fs::create_directory(dir + "/0004.conf");
    zel_tx_conf* list = nullptr;
    int count = 0;
    ASSERT_EQ(zel_tx_conf_read(dir.c_str(), &list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].index, 4);
    EXPECT_EQ(list[0].error, ZEL_CONF_E_READ);
    std::free(list);
    zel_tx_conf e;
    EXPECT_NE(zel_tx_conf_read_entry((dir + "/0099.conf").c_str(), &e), 0);
    EXPECT_EQ(errno, ENOENT);
}

// A named pipe that bears a flow file's name is unreadable like a directory, and reading never waits for a
// writer: a daemon's reload and every listing read the directory.
TEST_F(ConfDir, NamedPipeIsUnreadableWithoutWaiting) {
    const std::string pipe = dir + "/0005-pipe.conf";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    struct outcome {
        int rc, count, index, error, entry_rc, entry_errno, write_rc;
    };
    auto read_both = [&] {
        outcome o{};
        zel_rx_conf* list = nullptr;
        o.rc = zel_rx_conf_read(dir.c_str(), &list, &o.count);
        if (o.rc == 0 && o.count == 1) {
            o.index = list[0].index;
            o.error = list[0].error;
        }
        zel_rx_conf_free(list);
        zel_rx_conf e;
        o.entry_rc = zel_rx_conf_read_entry(pipe.c_str(), &e);
        o.entry_errno = errno;
        // Writing that flow compares the old content first, which must not wait either; the file replaces it.
        zel_rx_conf w = rx_entry(5, "pipe");
        o.write_rc = zel_rx_conf_write(dir.c_str(), &w, 1);
        return o;
    };
    auto pending = std::async(std::launch::async, read_both);
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked reader go before failing: each opening of the writing end releases a waiting open.
        while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            const int w = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) close(w);
        }
        pending.wait();
        FAIL() << "reading waited for a writer of the named pipe";
    }
    const outcome o = pending.get();
    EXPECT_EQ(o.rc, 0);
    ASSERT_EQ(o.count, 1);
    EXPECT_EQ(o.index, 5);
    EXPECT_EQ(o.error, ZEL_CONF_E_READ);
    EXPECT_NE(o.entry_rc, 0);
    EXPECT_EQ(o.entry_errno, EINVAL);
    EXPECT_EQ(o.write_rc, 0);
    EXPECT_TRUE(fs::is_regular_file(pipe));
}

TEST_F(ConfDir, EveryCodeHasItsOwnText) {
    std::vector<std::string> seen;
    for (int c = 0; c < ZEL_CONF_E_MAX; ++c) {
        std::string t = zel_tx_strerror(c);
        EXPECT_FALSE(t.empty());
        EXPECT_EQ(std::find(seen.begin(), seen.end(), t), seen.end()) << c;
        EXPECT_EQ(t, zel_rx_strerror(c));
        seen.push_back(t);
    }
    EXPECT_STREQ(zel_rx_strerror(ZEL_CONF_E_MAX), zel_rx_strerror(-1));
}

TEST_F(ConfDir, FailedWriteLeavesTheOldFileIntact) {
    zel_rx_conf e = rx_entry(3, "keep");
    ASSERT_EQ(zel_rx_conf_write(dir.c_str(), &e, 1), 0);
    std::string before = get("0003-keep.conf");
    // The temporary file cannot be created: a directory holds its name (this fails for root too).
    std::string blocker = dir + "/.0003-keep.conf." + std::to_string(getpid()) + ".tmp";
    ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);
    e.period = 99;
    EXPECT_NE(zel_rx_conf_write(dir.c_str(), &e, 1), 0);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(get("0003-keep.conf"), before);
    rmdir(blocker.c_str());
    ASSERT_EQ(zel_rx_conf_write(dir.c_str(), &e, 1), 0);
    EXPECT_NE(get("0003-keep.conf"), before);
    EXPECT_EQ(files(), std::vector<std::string>{"0003-keep.conf"}) << "no temporary file is left behind";
}

TEST_F(ConfDir, RenameReplacesTheOldFileAndEraseRemovesIt) {
    zel_tx_conf e = tx_entry(12, "old");
    ASSERT_EQ(zel_tx_conf_write(dir.c_str(), &e, 1), 0);
    std::strcpy(e.name, "");
    ASSERT_EQ(zel_tx_conf_write(dir.c_str(), &e, 1), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"0012.conf"});
    std::strcpy(e.name, "new");
    ASSERT_EQ(zel_tx_conf_write(dir.c_str(), &e, 1), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"0012-new.conf"});
    EXPECT_EQ(zel_tx_conf_erase(dir.c_str(), &e), 0);
    EXPECT_TRUE(files().empty());
    EXPECT_NE(zel_tx_conf_erase(dir.c_str(), &e), 0);
    EXPECT_EQ(errno, ENOENT);
    std::strcpy(e.name, "../escape");
    EXPECT_NE(zel_tx_conf_erase(dir.c_str(), &e), 0);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(ConfDir, EraseRemovesAFileNamedWithDotOrDotDot) {
    zel_rx_conf ok = rx_entry(0, "");
    ASSERT_EQ(zel_rx_conf_write(dir.c_str(), &ok, 1), 0);
    const std::string text = get("0000.conf");
    for (const char* name : {".", ".."}) {
        SCOPED_TRACE(name);
        const std::string fname = std::string("0013-") + name + ".conf";
        { std::ofstream(dir + "/" + fname) << text; }
        zel_rx_conf* list = nullptr;
        int count = 0;
        ASSERT_EQ(zel_rx_conf_read(dir.c_str(), &list, &count), 0);
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(list[1].name, name);
        EXPECT_NE(list[1].error, 0) << "no valid entry has that name";
        EXPECT_EQ(zel_rx_conf_erase(dir.c_str(), &list[1]), 0);
        zel_rx_conf_free(list);
        EXPECT_EQ(files(), std::vector<std::string>{"0000.conf"});
    }
}

TEST_F(ConfDir, ReadWaitsWhileTheDirectoryIsLockedForWriting) {
    zel_rx_conf e = rx_entry(1, "a");
    ASSERT_EQ(zel_rx_conf_write(dir.c_str(), &e, 1), 0);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::atomic<bool> done{false};
    int rc = -1;
    std::thread reader([&] {
        zel_rx_conf* list = nullptr;
        int count = 0;
        rc = zel_rx_conf_read(dir.c_str(), &list, &count);
        zel_rx_conf_free(list);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done) << "the read went on while a writer held the directory";
    close(fd);
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(rc, 0);
}

struct walk {
    std::vector<std::string> seen;
    int stop_at = -1;
};

int on_file(int index, const char* name, const char* file, void* user) {
    auto* w = static_cast<walk*>(user);
    w->seen.push_back(std::to_string(index) + ":" + name + ":" + fs::path(file).filename().string());
    return index == w->stop_at ? 77 : 0;
}

TEST_F(ConfDir, WalkGoesInIndexOrderAndStopsOnRequest) {
    for (const char* f : {"0010-b.conf", "0002.conf", "10000.conf", "0010-a.conf", "2.conf", "0003-.conf",
                          ".0004.conf.1.tmp", "0005.conf~", "x0006.conf"})
        put(f, "");
    walk w;
    EXPECT_EQ(zel_rx_conf_read_foreach(dir.c_str(), on_file, &w, 0), 0);
    EXPECT_EQ(w.seen, (std::vector<std::string>{"2::0002.conf", "10:a:0010-a.conf", "10:b:0010-b.conf",
                                                "10000::10000.conf"}));
    walk s;
    s.stop_at = 10;
    EXPECT_EQ(zel_tx_conf_read_foreach(dir.c_str(), on_file, &s, 0), 77);
    EXPECT_EQ(s.seen.size(), 2u);
    EXPECT_NE(zel_rx_conf_read_foreach((dir + "/missing").c_str(), on_file, &w, 0), 0);
    EXPECT_EQ(errno, ENOENT);
    zel_rx_conf* list = nullptr;
    int count = 0;
    EXPECT_NE(zel_rx_conf_read((dir + "/missing").c_str(), &list, &count), 0);
    EXPECT_EQ(errno, ENOENT);
}

int count_bad(zel_tx_conf*, void* user) { return ++*static_cast<int*>(user); }

TEST_F(ConfDir, ListOperations) {
    zel_tx_conf* list = nullptr;
    int count = 0;
    EXPECT_EQ(zel_tx_conf_lastindex(list, count), -1);
    EXPECT_LT(zel_tx_conf_lastindex(nullptr, 3), -1);
    for (int i : {4, 9, 2}) {
        zel_tx_conf e = tx_entry(i, "");
        ASSERT_EQ(zel_tx_conf_add(&list, &count, &e), 0);
    }
    EXPECT_EQ(zel_tx_conf_lastindex(list, count), 9);
    ASSERT_NE(zel_tx_conf_getbyindex(9, list, count), nullptr);
    EXPECT_EQ(zel_tx_conf_getbyindex(5, list, count), nullptr);
    ASSERT_EQ(zel_tx_conf_del(&list, &count, zel_tx_conf_getbyindex(9, list, count)), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list[0].index, 4);
    EXPECT_EQ(list[1].index, 2);
    EXPECT_EQ(zel_tx_conf_lastindex(list, count), 4);
    // Adding a copy of an entry of the list itself is safe although the block moves.
    ASSERT_EQ(zel_tx_conf_add(&list, &count, &list[0]), 0);
    list[0].period = 0;
    EXPECT_NE(zel_tx_conf_validate(list, count), 0);
    int bad = 0;
    EXPECT_EQ(zel_tx_conf_foreach_bad(list, count, count_bad, &bad), 0);
    EXPECT_EQ(bad, 2) << "the zero period and the duplicate of index 4";
    zel_tx_conf_free(list);
}

}  // namespace
