// Metrics of the collector: what the stream's lines add up to and the text exposition format built from it,
// line by line; label values escaped; the series a flow's layer has, and only the items with values.
#include "collector/metrics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zc = zel::collect;

namespace {

zc::report_line parse(const std::string& text, zc::stream_kind kind) {
    zc::report_line r{};
    EXPECT_EQ(zc::parse_report_line(text, kind, &r), zc::parse_ok) << text;
    return r;
}

const std::string null_delays =
    " ZELAVGD NULL ZELMAXD NULL ZELMIND NULL ZELJ NULL OWNEAVGD NULL OWNEMAXD NULL OWNEMIND NULL OWNEJ NULL"
    " OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::string name_of(int32_t idx, void*) { return idx == 1 ? "a \"quoted\"\\name\nnext" : ""; }

bool has_line(const std::vector<std::string>& lines, const std::string& want) {
    for (const auto& l : lines)
        if (l == want) return true;
    return false;
}

TEST(Metrics, AnalyzerCountersSumResultsLinesOnly) {
    zc::collect_metrics m;
    const auto k = zc::stream_kind::analyzer;
    const std::string udp =
        "NUM 3 ID 7 T UDP TS 1700000060 ELA 60 P 600 B 76800 ZELAVGD 0.000 ZELMAXD 0.000 "
        "ZELMIND 0.000 ZELJ 0.000 OWNEAVGD 121.000 OWNEMAXD 181.000 OWNEMIND 95.000 OWNEJ "
        "4.000 OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD 232.000 TWMAXD "
        "332.000 TWMIND 186.000 TWJ NULL FL 4294967295 DUP 1 REO 3";
    zc::metrics_take(m, true, parse(udp, k));
    zc::metrics_take(m, true, parse(udp, k));
    // A STATUS line (an interval still open) counts for nothing.
    zc::metrics_take(m, false, parse(udp, k));
    zc::metrics_take(
        m, true,
        parse("NUM 1 ID 1 T L2 TS 1700000060 ELA 60 P 5 B 320 ZELAVGD 10.250 ZELMAXD 16.000 ZELMIND "
              "8.000 ZELJ NULL OWNEAVGD 0.000 OWNEMAXD 0.000 OWNEMIND 0.000 OWNEJ 0.000 OWFEAVGD NULL "
              "OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL FL "
              "0 DUP 0 REO 0",
              k));
    const auto lines = lines_of(zc::metrics_text(m, {40, 2, 1}, "gbe0", name_of, nullptr));
    const std::string l1 = "{iface=\"gbe0\",idx=\"1\",flow_id=\"1\",name=\"a \\\"quoted\\\"\\\\name\\nnext\"";
    const std::string l3 = "{iface=\"gbe0\",idx=\"3\",flow_id=\"7\",name=\"\"";
    const std::vector<std::string> want = {
        "zel_rx_frames_total" + l3 + "} 1200",
        "zel_rx_bytes_total" + l3 + "} 153600",
        "zel_rx_lost_total" + l3 + "} 8589934590",  // beyond 32 bits once summed
        "zel_rx_duplicates_total" + l3 + "} 2",
        "zel_rx_reordered_total" + l3 + "} 6",
        "zel_rx_frames_total" + l1 + "} 5",
        // Delays in seconds; the series of the layer only, and only the items that had values.
        "zel_rx_delay_seconds" + l3 + ",series=\"owne\",stat=\"min\"} 9.5e-05",
        "zel_rx_delay_seconds" + l3 + ",series=\"owne\",stat=\"avg\"} 0.000121",
        "zel_rx_delay_seconds" + l3 + ",series=\"owne\",stat=\"max\"} 0.000181",
        "zel_rx_delay_seconds" + l3 + ",series=\"tw\",stat=\"avg\"} 0.000232",
        "zel_rx_jitter_seconds" + l3 + ",series=\"owne\"} 4e-06",
        "zel_rx_delay_seconds" + l1 + ",series=\"zel\",stat=\"avg\"} 1.025e-05",
        "zel_collect_lines_total{iface=\"gbe0\"} 40",
        "zel_collect_malformed_lines_total{iface=\"gbe0\"} 2",
        "zel_collect_queued_blocks{iface=\"gbe0\"} 1",
    };
    for (const auto& w : want) EXPECT_TRUE(has_line(lines, w)) << w;
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("series=\"zel\"") != std::string::npos && l.find("idx=\"3\"") != std::string::npos,
                  false)
            << "a UDP flow has no zel series: " << l;
        EXPECT_EQ(l.find("series=\"owne\"") != std::string::npos && l.find("idx=\"1\"") != std::string::npos,
                  false)
            << "an L2 flow has no owne series: " << l;
        EXPECT_EQ(l.find("series=\"owfe\""), std::string::npos) << "NULL items are left out: " << l;
        EXPECT_EQ(l.find("series=\"tw\"}"), std::string::npos) << "a NULL jitter is left out: " << l;
    }
    // Every family once, with its help and type before its samples.
    const std::vector<std::pair<std::string, std::string>> families = {
        {"zel_rx_frames_total", "counter"},
        {"zel_rx_bytes_total", "counter"},
        {"zel_rx_lost_total", "counter"},
        {"zel_rx_duplicates_total", "counter"},
        {"zel_rx_reordered_total", "counter"},
        {"zel_rx_delay_seconds", "gauge"},
        {"zel_rx_jitter_seconds", "gauge"},
        {"zel_collect_lines_total", "counter"},
        {"zel_collect_malformed_lines_total", "counter"},
        {"zel_collect_queued_blocks", "gauge"},
    };
    for (const auto& [name, type] : families) {
        size_t help = lines.size(), typeline = lines.size(), first = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("# HELP " + name + " ", 0) == 0) help = i;
            if (lines[i] == "# TYPE " + name + " " + type) typeline = i;
            if (first == lines.size() && lines[i].rfind(name + "{", 0) == 0) first = i;
        }
        EXPECT_LT(help, lines.size()) << name;
        EXPECT_EQ(typeline, help + 1) << name;
        EXPECT_EQ(first, typeline + 1) << name;
    }
}

// The type-of-service counts are summed over the RESULTS lines that carry them; a flow whose lines have none
// has no sample, and without any such flow the families are not written at all.
TEST(Metrics, TypeOfServiceCountsOfTheFlowsThatHaveThem) {
    const auto k = zc::stream_kind::analyzer;
    const std::string head =
        "NUM 3 ID 7 T UDP TS 1700000060 ELA 60 P 600 B 76800" + null_delays + " FL 0 DUP 0 REO 0";
    const std::string other =
        "NUM 4 ID 4 T UDP TS 1700000060 ELA 60 P 6 B 768" + null_delays + " FL 0 DUP 0 REO 0";
    zc::collect_metrics m;
    zc::metrics_take(m, true, parse(other, k));
    const std::string before = zc::metrics_text(m, {1, 0, 0}, "gbe0", nullptr, nullptr);
    EXPECT_EQ(before.find("dscp_mismatch"), std::string::npos) << before;
    EXPECT_EQ(before.find("zel_rx_ce_total"), std::string::npos) << before;
    zc::metrics_take(m, true, parse(head + " TOSDIFF 4294967295 TOSLAST 0 CE 2", k));
    zc::metrics_take(m, true, parse(head + " TOSDIFF 5 TOSLAST NULL CE 0", k));
    zc::metrics_take(m, false, parse(head + " TOSDIFF 100 TOSLAST 0 CE 100", k));  // STATUS: nothing
    const auto lines = lines_of(zc::metrics_text(m, {1, 0, 0}, "gbe0", nullptr, nullptr));
    const std::string l3 = "{iface=\"gbe0\",idx=\"3\",flow_id=\"7\",name=\"\"}";
    EXPECT_TRUE(has_line(lines, "zel_rx_dscp_mismatch_total" + l3 + " 4294967300"));
    EXPECT_TRUE(has_line(lines, "zel_rx_ce_total" + l3 + " 2"));
    EXPECT_TRUE(has_line(lines, "# TYPE zel_rx_dscp_mismatch_total counter"));
    EXPECT_TRUE(has_line(lines, "# TYPE zel_rx_ce_total counter"));
    for (const auto& l : lines)
        EXPECT_FALSE(l.rfind("zel_rx_ce_total{", 0) == 0 && l.find("idx=\"4\"") != std::string::npos) << l;
}

TEST(Metrics, GeneratorCountersAreItsLastStatusLine) {
    zc::collect_metrics m;
    m.kind = zc::stream_kind::generator;
    const auto k = zc::stream_kind::generator;
    zc::metrics_take(m, false, parse("NUM 4 ID -25536 T UDP PER 100 P 300 B 38400 D 12", k));
    zc::metrics_take(m, false, parse("NUM 4 ID -25536 T UDP PER 100 P 9007199254740993 B 600 D 13", k));
    const auto lines = lines_of(zc::metrics_text(m, {3, 0, 0}, "gbe1", nullptr, nullptr));
    const std::string l = "{iface=\"gbe1\",idx=\"4\",flow_id=\"-25536\",name=\"\"}";
    EXPECT_TRUE(has_line(lines, "zel_tx_frames_total" + l + " 9007199254740993"));
    EXPECT_TRUE(has_line(lines, "zel_tx_bytes_total" + l + " 600"));
    EXPECT_TRUE(has_line(lines, "zel_tx_dropped_total" + l + " 13"));
    EXPECT_TRUE(has_line(lines, "# TYPE zel_tx_dropped_total counter"));
    for (const auto& line : lines) EXPECT_EQ(line.rfind("zel_rx_", 0), std::string::npos) << line;
}

TEST(Metrics, ExpositionWrittenInPiecesIsTheWhole) {
    zc::collect_metrics m;
    const auto k = zc::stream_kind::analyzer;
    for (int idx = 0; idx < 50; ++idx)
        zc::metrics_take(m, true,
                         parse("NUM " + std::to_string(idx) + " ID " + std::to_string(idx + 100) +
                                   " T UDP TS 1700000060 ELA 60 P 1 B 64" + null_delays + " FL 0 DUP 0 REO 0",
                               k));
    const std::string whole = zc::metrics_text(m, {1, 0, 0}, "gbe0", nullptr, nullptr);
    // The figures are those of the moment of the snapshot, whatever the stream adds while it is written.
    const zc::metrics_snapshot snap = zc::metrics_snapshot_of(m, {1, 0, 0}, "gbe0", nullptr, nullptr);
    zc::metrics_take(
        m, true,
        parse("NUM 0 ID 100 T UDP TS 1700000120 ELA 60 P 7 B 448" + null_delays + " FL 0 DUP 0 REO 0", k));
    for (size_t want : {size_t{1}, size_t{100}, size_t{4096}}) {
        zc::metrics_cursor cur;
        std::string out;
        size_t pieces = 0;
        bool more = true;
        while (more) {
            const size_t before = out.size();
            more = zc::metrics_text_more(snap, cur, out, want);
            ++pieces;
            if (out.size() > before) {
                EXPECT_EQ(out.back(), '\n') << "pieces end with whole lines";
            }
        }
        EXPECT_EQ(out, whole) << want;
        if (want == 1) {
            EXPECT_GT(pieces, 100u);
        }
    }
    // Five counter samples per flow (no delays: all NULL), two header lines per family, three own figures.
    EXPECT_EQ(lines_of(whole).size(), 50u * 5 + 7 * 2 + 3 * 3);
}

TEST(Metrics, LabelValues) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"q\"b\\n\nx", "q\\\"b\\\\n\\nx"},
        {"ctl\x01", "ctl\x01"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff\xc3", "bad\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate is no UTF-8
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(zc::metrics_label_value(in), want) << in;
}

}  // namespace
