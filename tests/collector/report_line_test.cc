// Report line parser: the analyzer's and the generator's flow lines field by field, the block lines, and a
// table of damaged lines that must each be refused with their own reason.
#include "collector/report_line.h"

#include <gtest/gtest.h>

#include <string>

namespace zc = zel::collect;

namespace {

// An analyzer line of a reflected UDP flow with every item set, built from its three pieces.
const std::string rx_head = "NUM 3 ID 7 T UDP TS 1700000000 ELA 3600 P 1000 B 64000";
const std::string rx_delays =
    " ZELAVGD 0.000 ZELMAXD 0.000 ZELMIND 0.000 ZELJ 0.000"
    " OWNEAVGD 120.500 OWNEMAXD 180.000 OWNEMIND 95.125 OWNEJ 4.500"
    " OWFEAVGD 110.000 OWFEMAXD 150.000 OWFEMIND 90.000 OWFEJ NULL"
    " TWAVGD -1.250 TWMAXD 330.000 TWMIND 185.125 TWJ 6.000";
const std::string rx_tail = " FL 2 DUP 1 REO 4294967295\n";
const std::string rx_good = rx_head + rx_delays + rx_tail;

std::string replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(ReportLine, AnalyzerLineFieldByField) {
    zc::report_line r{};
    ASSERT_EQ(zc::parse_report_line(rx_good, zc::stream_kind::analyzer, &r), zc::parse_ok);
    EXPECT_EQ(r.kind, zc::line_kind::rx_flow);
    EXPECT_EQ(r.rx.idx, 3);
    EXPECT_EQ(r.rx.flow_id, 7u);
    EXPECT_EQ(r.rx.layer, 4);
    EXPECT_EQ(r.rx.ts, 1700000000);
    EXPECT_EQ(r.rx.elapsed, 3600);
    EXPECT_EQ(r.rx.frames, 1000);
    EXPECT_EQ(r.rx.bytes, 64000);
    const double want[zc::delay_count] = {0,   0,   0,  0, 120.5, 180, 95.125,  4.5,
                                          110, 150, 90, 0, -1.25, 330, 185.125, 6};
    for (int i = 0; i < zc::delay_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.rx.delays[i].present, i != 11);
        if (i != 11) {
            EXPECT_DOUBLE_EQ(r.rx.delays[i].value, want[i]);
        }
    }
    EXPECT_EQ(r.rx.lost, 2);
    EXPECT_EQ(r.rx.dup, 1);
    EXPECT_EQ(r.rx.reordered, 4294967295LL);
}

TEST(ReportLine, AnalyzerLineWithPercentiles) {
    const std::string pctl =
        " ZELP50 0.000 ZELP95 0.000 ZELP99 0.000 OWNEP50 118.250 OWNEP95 160.500 OWNEP99 175.000"
        " OWFEP50 NULL OWFEP95 NULL OWFEP99 NULL TWP50 228.000 TWP95 300.000 TWP99 -1.500";
    std::string line = rx_good;
    line.insert(line.size() - 1, pctl);
    zc::report_line r{};
    ASSERT_EQ(zc::parse_report_line(line, zc::stream_kind::analyzer, &r), zc::parse_ok);
    EXPECT_TRUE(r.rx.has_pctl);
    const double want[zc::pctl_count] = {0, 0, 0, 118.25, 160.5, 175, 0, 0, 0, 228, 300, -1.5};
    for (int i = 0; i < zc::pctl_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.rx.pctl[i].present, i < 6 || i > 8);
        if (r.rx.pctl[i].present) {
            EXPECT_DOUBLE_EQ(r.rx.pctl[i].value, want[i]);
        }
    }
    EXPECT_EQ(r.rx.reordered, 4294967295LL);
    // Without them the line reads as before.
    ASSERT_EQ(zc::parse_report_line(rx_good, zc::stream_kind::analyzer, &r), zc::parse_ok);
    EXPECT_FALSE(r.rx.has_pctl);
    // Damaged percentile items are refused like any other item.
    const struct {
        std::string line;
        int status;
    } bad[] = {
        {replace(line, "OWNEP95", "OWNEP90"), zc::parse_key},
        {replace(line, "TWP50 228.000", "OWFEP50 228.000"), zc::parse_key},
        {replace(line, "OWNEP50 118.250", "OWNEP50 1x"), zc::parse_number},
        {replace(line, " TWP99 -1.500", ""), zc::parse_field_count},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(zc::parse_report_line(c.line, zc::stream_kind::analyzer, &r), c.status);
    }
}

TEST(ReportLine, AnalyzerLineWithTypeOfService) {
    const std::string pctl =
        " ZELP50 0.000 ZELP95 0.000 ZELP99 0.000 OWNEP50 118.250 OWNEP95 160.500 OWNEP99 175.000"
        " OWFEP50 NULL OWFEP95 NULL OWFEP99 NULL TWP50 228.000 TWP95 300.000 TWP99 -1.500";
    const std::string tos = " TOSDIFF 12 TOSLAST 46 CE 4294967295";
    std::string alone = rx_good, both = rx_good;
    alone.insert(alone.size() - 1, tos);
    both.insert(both.size() - 1, pctl + tos);
    for (const std::string& line : {alone, both}) {
        SCOPED_TRACE(line);
        zc::report_line r{};
        ASSERT_EQ(zc::parse_report_line(line, zc::stream_kind::analyzer, &r), zc::parse_ok);
        EXPECT_EQ(r.rx.has_pctl, line == both);
        EXPECT_TRUE(r.rx.has_tos);
        EXPECT_EQ(r.rx.dscp_mismatch, 12);
        EXPECT_EQ(r.rx.dscp_last, 46);
        EXPECT_EQ(r.rx.ecn_ce, 4294967295LL);
        EXPECT_EQ(r.rx.reordered, 4294967295LL);
        if (r.rx.has_pctl) {
            EXPECT_DOUBLE_EQ(r.rx.pctl[4].value, 160.5);
        }
    }
    zc::report_line r{};
    ASSERT_EQ(
        zc::parse_report_line(replace(alone, "TOSLAST 46", "TOSLAST NULL"), zc::stream_kind::analyzer, &r),
        zc::parse_ok);
    EXPECT_EQ(r.rx.dscp_last, -1);
    // Without them the line reads as before.
    ASSERT_EQ(zc::parse_report_line(rx_good, zc::stream_kind::analyzer, &r), zc::parse_ok);
    EXPECT_FALSE(r.rx.has_tos);
    const struct {
        std::string line;
        int status;
    } bad[] = {
        {replace(alone, "TOSDIFF", "TOSDIF"), zc::parse_key},
        {replace(alone, "TOSLAST", "LAST"), zc::parse_key},
        {replace(alone, "CE 4294967295", "ECN 1"), zc::parse_key},
        {replace(alone, "TOSLAST 46", "TOSLAST 64"), zc::parse_range},
        {replace(alone, "TOSLAST 46", "TOSLAST EF"), zc::parse_number},
        {replace(alone, "CE 4294967295", "CE 4294967296"), zc::parse_range},
        {replace(alone, "TOSDIFF 12", "TOSDIFF -1"), zc::parse_range},
        {replace(alone, " CE 4294967295", ""), zc::parse_field_count},
        // The items stand after the percentile items, never before them.
        {rx_head + rx_delays + " FL 2 DUP 1 REO 4294967295" + tos + pctl + "\n", zc::parse_key},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(zc::parse_report_line(c.line, zc::stream_kind::analyzer, &r), c.status);
    }
}

TEST(ReportLine, LayerL2IsTwoAndNotANumberIsMissing) {
    zc::report_line r{};
    std::string line = replace(replace(rx_good, "T UDP", "T L2"), "ZELJ 0.000", "ZELJ -nan");
    ASSERT_EQ(zc::parse_report_line(line, zc::stream_kind::analyzer, &r), zc::parse_ok);
    EXPECT_EQ(r.rx.layer, 2);
    EXPECT_FALSE(r.rx.delays[3].present);
}

TEST(ReportLine, GeneratorLine) {
    zc::report_line r{};
    ASSERT_EQ(zc::parse_report_line("NUM 2 ID -25536 T UDP PER 10 P 3000 B 192000 D 5",
                                    zc::stream_kind::generator, &r),
              zc::parse_ok);
    EXPECT_EQ(r.kind, zc::line_kind::tx_flow);
    EXPECT_EQ(r.tx.idx, 2);
    EXPECT_EQ(r.tx.flow_id, -25536);
    EXPECT_EQ(r.tx.layer, 4);
    EXPECT_EQ(r.tx.period, 10);
    EXPECT_EQ(r.tx.packets, 3000);
    EXPECT_EQ(r.tx.bytes, 192000);
    EXPECT_EQ(r.tx.dropped, 5);
    ASSERT_EQ(zc::parse_report_line("NUM 1 ID 1 T L2 PER 1 P 0 B 0 D 0\n", zc::stream_kind::generator, &r),
              zc::parse_ok);
    EXPECT_EQ(r.tx.layer, 2);
}

TEST(ReportLine, BlockLines) {
    struct block_case {
        const char* text;
        zc::stream_kind kind;
        int status;
        zc::line_kind line;
    };
    const block_case cases[] = {
        {"STATUS {\n", zc::stream_kind::analyzer, zc::parse_ok, zc::line_kind::status_open},
        {"STATUS {", zc::stream_kind::generator, zc::parse_ok, zc::line_kind::status_open},
        {"RESULTS {\n", zc::stream_kind::analyzer, zc::parse_ok, zc::line_kind::results_open},
        {"}\n", zc::stream_kind::analyzer, zc::parse_ok, zc::line_kind::block_close},
        {"}\r\n", zc::stream_kind::generator, zc::parse_ok, zc::line_kind::block_close},
        {"RESULTS {", zc::stream_kind::generator, zc::parse_unknown, {}},
        {"STATUS", zc::stream_kind::analyzer, zc::parse_unknown, {}},
        {"STATUS { }", zc::stream_kind::analyzer, zc::parse_unknown, {}},
        {"} }", zc::stream_kind::analyzer, zc::parse_unknown, {}},
        {"\n", zc::stream_kind::analyzer, zc::parse_empty, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        zc::report_line r{};
        int rc = zc::parse_report_line(c.text, c.kind, &r);
        EXPECT_EQ(rc, c.status);
        if (rc == zc::parse_ok) {
            EXPECT_EQ(r.kind, c.line);
        }
    }
}

TEST(ReportLine, DamagedAnalyzerLinesAreRefused) {
    struct damaged {
        std::string line;
        int status;
    };
    const damaged cases[] = {
        {replace(rx_good, " REO 4294967295", ""), zc::parse_field_count},
        {rx_good + " X 1", zc::parse_field_count},
        {replace(rx_good, "ID 7", "IDX 7"), zc::parse_key},
        {replace(rx_good, "OWFEJ NULL", "OWNEJ NULL"), zc::parse_key},
        {replace(rx_good, "TWMIND", "TWMINDD"), zc::parse_key},
        {replace(rx_good, "T UDP", "T udp"), zc::parse_layer},
        {replace(rx_good, "P 1000", "P 10x0"), zc::parse_number},
        {replace(rx_good, "P 1000", "P +1000"), zc::parse_number},
        {replace(rx_good, "P 1000", "P -1"), zc::parse_range},
        {replace(rx_good, "NUM 3", "NUM -3"), zc::parse_range},
        {replace(rx_good, "NUM 3", "NUM 2147483648"), zc::parse_range},
        {replace(rx_good, "ID 7", "ID 4294967296"), zc::parse_range},
        {replace(rx_good, "B 64000", "B 99999999999999999999"), zc::parse_range},
        {replace(rx_good, "TS 1700000000", "TS 253402300800"), zc::parse_range},
        {replace(rx_good, "ELA 3600", "ELA 3600.0"), zc::parse_number},
        {replace(rx_good, "TWJ 6.000", "TWJ 6.0e3"), zc::parse_number},
        {replace(rx_good, "TWJ 6.000", "TWJ null"), zc::parse_number},
        {replace(rx_good, "TWJ 6.000", "TWJ"), zc::parse_field_count},
        {replace(rx_good, "NUM", "num"), zc::parse_unknown},
        {"NUM 1 ID 1 T L2 PER 1 P 0 B 0 D 0", zc::parse_field_count},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        zc::report_line r{};
        EXPECT_EQ(zc::parse_report_line(c.line, zc::stream_kind::analyzer, &r), c.status);
    }
}

TEST(ReportLine, DamagedGeneratorLinesAreRefused) {
    struct damaged {
        const char* line;
        int status;
    };
    const damaged cases[] = {
        {"NUM 2 ID 7 T UDP PER 10 P 3000 B 192000", zc::parse_field_count},
        {"NUM 2 ID 7 T UDP PER 10 P 3000 B 192000 D 0 D 0", zc::parse_field_count},
        {"NUM 2 ID 7 T UDP PERIOD 10 P 3000 B 192000 D 0", zc::parse_key},
        {"NUM 2 ID 7 T TCP PER 10 P 3000 B 192000 D 0", zc::parse_layer},
        {"NUM 2 ID 7 T UDP PER 10 P 3000 B 192000 D -1", zc::parse_range},
        {"NUM 2 ID 7 T UDP PER ten P 3000 B 192000 D 0", zc::parse_number},
        {"NUM 2 ID 2147483648 T UDP PER 10 P 3000 B 192000 D 0", zc::parse_range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        zc::report_line r{};
        EXPECT_EQ(zc::parse_report_line(c.line, zc::stream_kind::generator, &r), c.status);
    }
}

TEST(ReportLine, TooManyFieldsAndEveryStatusHasText) {
    std::string many;
    for (int i = 0; i < 97; ++i) many += "x ";  // one more than the longest line, with percentiles
    zc::report_line r{};
    EXPECT_EQ(zc::parse_report_line(many, zc::stream_kind::analyzer, &r), zc::parse_too_long);
    for (int s = 0; s < zc::parse_status_max; ++s) EXPECT_STRNE(zc::parse_status_text(s), "unknown error");
    EXPECT_STREQ(zc::parse_status_text(zc::parse_status_max), "unknown error");
}

}  // namespace
