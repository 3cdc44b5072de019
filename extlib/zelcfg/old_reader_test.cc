// Optional keys of the receiver's flow file against a reader that predates them: the expected class is a key
// of its own that a file has only when the entry expects one, so a file without it reads the same with the
// old field table and the new one, and a file with it is refused by the old table (unknown key) rather than
// read as an entry that expects no class.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extlib/zelcfg/fields.h"
#include "extlib/zelcfg/flow_file.h"
#include "tests/lib/test_kit.h"

namespace fs = std::filesystem;

namespace zel::cfg {
namespace {

// The receiver table as a reader without the expected class has it: every row but that one.
std::vector<field> old_rx_fields() {
    std::vector<field> v;
    for (const field& f : rx_fields())
        if (f.type != kind::dscp_opt) v.push_back(f);
    return v;
}

struct read_back {
    int rc;
    int error;
    zel_rx_conf entry;
};

read_back parse(const std::string& path, std::span<const field> fields) {
    read_back r{};
    zel_rx_conf_default(&r.entry);
    r.rc = parse_flow_file(path.c_str(), &r.entry, fields, &r.error);
    return r;
}

class OldReader : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path.empty());
        dir = tmp.path;
    }
    // Writes the entry as the library does and returns its file's path.
    std::string written(const zel_rx_conf& e) {
        const std::string text = format_flow_file(&e, rx_fields(), "Receiver flow");
        const std::string path = dir + "/" + file_name(e.index, e.name);
        std::ofstream(path) << text;
        return path;
    }
    zel::test::temp_dir tmp{"zelcfg-old-reader"};
    std::string dir;
};

zel_rx_conf udp_flow(uint16_t dscp) {
    zel_rx_conf e;
    zel_rx_conf_default(&e);
    e.index = 4;
    e.flow_id = 4;
    e.state = 1;
    e.layer = 1;
    e.period = 10;
    e.dscp = dscp;
    return e;
}

TEST_F(OldReader, AFlowWithoutAnExpectedClassReadsTheSameWithEitherTable) {
    const zel_rx_conf e = udp_flow(0);
    const std::string path = written(e);
    std::ifstream f(path);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("dscp"), std::string::npos) << text;
    const std::vector<field> old = old_rx_fields();
    for (std::span<const field> table : {std::span<const field>(old), rx_fields()}) {
        const read_back r = parse(path, table);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(std::memcmp(&r.entry, &e, sizeof e), 0);
    }
}

TEST_F(OldReader, AFlowWithAnExpectedClassIsRefusedByTheOldTable) {
    // DSCP 0 is a class too: its key is written, and the old reader refuses it as it does EF.
    for (const int dscp : {46, 0, 63}) {
        const zel_rx_conf e = udp_flow(static_cast<uint16_t>(ZEL_RX_DSCP_SET | dscp));
        const std::string path = written(e);
        const read_back now = parse(path, rx_fields());
        ASSERT_EQ(now.rc, 0);
        EXPECT_EQ(now.error, 0);
        EXPECT_EQ(now.entry.dscp, ZEL_RX_DSCP_SET | dscp);
        const std::vector<field> old = old_rx_fields();
        const read_back then = parse(path, old);
        ASSERT_EQ(then.rc, 0);
        EXPECT_EQ(then.error, ZEL_CONF_E_KEY) << "DSCP " << dscp;
        fs::remove(path);
    }
}

}  // namespace
}  // namespace zel::cfg
