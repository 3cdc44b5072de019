// Unit tests of zel-top's command line: values, refusals and the paths' defaults with their %i.
#include "top/top_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zt = zel::top;

namespace {

int parse(std::vector<std::string> args, zt::top_options& o, std::string& err) {
    args.insert(args.begin(), "zel-top");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return zt::parse_top_options(static_cast<int>(args.size()), argv.data(), o, err);
}

TEST(TopOptions, Values) {
    zt::top_options o;
    std::string err;
    ASSERT_EQ(
        parse({"-D", "/tmp/rx.db", "-T", "/tmp/tx.db", "-C", "/tmp/rx", "-n", "2", "-d", "0.25"}, o, err),
        zt::kOptRun)
        << err;
    EXPECT_EQ(o.rx_db, "/tmp/rx.db");
    EXPECT_EQ(o.tx_db, "/tmp/tx.db");
    EXPECT_EQ(o.confdir, "/tmp/rx");
    EXPECT_EQ(o.count, 2u);
    EXPECT_EQ(o.interval_ms, 250);
    zt::top_options d;
    ASSERT_EQ(parse({"-i", "gbe1"}, d, err), zt::kOptRun);
    EXPECT_EQ(d.count, 0u);
    EXPECT_EQ(d.interval_ms, 1000);
    EXPECT_EQ(parse({"--help"}, d, err), zt::kOptHelp);
    EXPECT_EQ(parse({"--version"}, d, err), zt::kOptVersion);
}

TEST(TopOptions, Refusals) {
    const std::vector<std::vector<std::string>> cases = {
        {"-n", "0"},  {"-n", "-1"}, {"-n", "2x"}, {"-n", ""},    {"-d", "0.05"}, {"-d", "86401"},
        {"-d", "1s"}, {"-d", "."},  {"-d", "-1"}, {"-D", ""},    {"-i", ""},     {"-x"},
        {"--bogus"},  {"extra"},    {"-n"},       {"-d", "1e3"},
    };
    for (const auto& c : cases) {
        zt::top_options o;
        std::string err;
        EXPECT_EQ(parse(c, o, err), zt::kOptBad) << c[0];
        EXPECT_FALSE(err.empty()) << c[0];
    }
}

TEST(TopOptions, PathsAndTheirInterface) {
    zt::top_options o;
    std::string err;
    o.iface = "gbe1";
    ASSERT_EQ(zt::resolve_top_paths(o, err), zt::kOptRun) << err;
    EXPECT_EQ(o.rx_db, "/var/log/zel/zelrxd-gbe1.db");
    EXPECT_EQ(o.tx_db, "/var/log/zel/zelgend-gbe1.db");
    EXPECT_TRUE(o.tx_optional);
    EXPECT_EQ(o.confdir, "/etc/zel/rx/gbe1");

    zt::top_options given;
    given.rx_db = "/tmp/%i/rx.db";
    given.rx_given = true;
    given.tx_db = "/tmp/tx-%i.db";
    given.tx_given = true;
    given.iface = "br-lan";
    ASSERT_EQ(zt::resolve_top_paths(given, err), zt::kOptRun) << err;
    EXPECT_EQ(given.rx_db, "/tmp/br-lan/rx.db");
    EXPECT_EQ(given.tx_db, "/tmp/tx-br-lan.db");
    EXPECT_FALSE(given.tx_optional);

    zt::top_options bare;  // neither an interface nor a database
    EXPECT_EQ(zt::resolve_top_paths(bare, err), zt::kOptBad);
    EXPECT_NE(err.find("-i IFACE"), std::string::npos);

    zt::top_options no_iface;  // a database without one: no generator, no names
    no_iface.rx_db = "/tmp/rx.db";
    no_iface.rx_given = true;
    ASSERT_EQ(zt::resolve_top_paths(no_iface, err), zt::kOptRun);
    EXPECT_EQ(no_iface.tx_db, "");
    EXPECT_EQ(no_iface.confdir, "");

    zt::top_options needs;  // a path with %i and no interface
    needs.rx_db = "/tmp/rx-%i.db";
    needs.rx_given = true;
    err.clear();
    EXPECT_EQ(zt::resolve_top_paths(needs, err), zt::kOptBad);
    EXPECT_NE(err.find("holds %i"), std::string::npos);
}

}  // namespace
