// Unit tests of a flow's file name and label: the utilities take both from the flow library's naming.
#include "flowutil/flow_label.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extlib/zelcfg/zelcfg.h"
#include "flowutil/paths.h"

namespace zel::flowutil {
namespace {

struct flow_name_case {
    int index;
    const char* name;
    const char* file;
    const char* label;
};

// The utilities name a flow's file and label it in messages as the flow library names the file.
TEST(FlowNames, FileNameAndLabelFromTheLibrary) {
    const flow_name_case cases[] = {
        {7, "seven", "0007-seven.conf", "0007-seven"},
        {7, "", "0007.conf", "0007"},
        {7, nullptr, "0007.conf", "0007"},
        {12345, "a b", "12345-a b.conf", "12345-a b"},
        {2147483647, "x.conf", "2147483647-x.conf.conf", "2147483647-x.conf"},
        {-1, "bad", "-001-bad.conf", "-001-bad"},  // a faulty entry's index is labelled as it is
    };
    for (const flow_name_case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(flow_file_name(c.index, c.name), c.file);
        char label[kPathMax];
        EXPECT_EQ(format_flow_label(label, sizeof label, c.index, c.name), label);
        EXPECT_STREQ(label, c.label);
    }
    char cut[6];
    EXPECT_STREQ(format_flow_label(cut, sizeof cut, 7, "seven"), "0007-");
    errno = 0;
    EXPECT_NE(zel_conf_file_name(7, "seven", cut, sizeof cut), 0);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_STREQ(cut, "0007-");
    EXPECT_NE(zel_conf_file_name(7, "seven", nullptr, 0), 0);
}

// The name is the one the library's writer gives the file, in both families.
TEST(FlowNames, TheWrittenFileHasTheName) {
    char tmpl[] = "/tmp/zelname.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    zel_rx_conf rx{};
    ASSERT_EQ(zel_rx_conf_default(&rx), 0);
    rx.index = 42;
    std::snprintf(rx.name, sizeof rx.name, "%s", "forty-two");
    ASSERT_EQ(zel_rx_conf_write(dir.c_str(), &rx, 1), 0);
    const std::string rx_file = dir + "/" + flow_file_name(42, "forty-two");
    struct stat st;
    EXPECT_EQ(stat(rx_file.c_str(), &st), 0) << rx_file;
    std::remove(rx_file.c_str());
    zel_tx_flow tx{};
    ASSERT_EQ(zel_tx_flow_default(&tx), 0);
    tx.index = 3;
    ASSERT_EQ(zel_tx_flow_write(dir.c_str(), &tx, 1), 0);
    const std::string tx_file = dir + "/" + flow_file_name(3, tx.name);
    EXPECT_EQ(stat(tx_file.c_str(), &st), 0) << tx_file;
    std::remove(tx_file.c_str());
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "no other file was written";
}

}  // namespace
}  // namespace zel::flowutil
