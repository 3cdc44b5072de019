// The delay series table's layer rule, as each program asks it: by a flow record's layer field (the
// analyzer), or by a database's layer column (the collector's metrics, zel-report, zel-top). Both views agree
// for every layer, and a layer that is neither L2 nor UDP measures no series.
#include "testframe/delay_series.h"

#include <gtest/gtest.h>

namespace {

namespace tf = zel::tf;

struct layer_case {
    const char* what;
    long long field;   // the flow record's layer field
    long long column;  // the same layer as the databases store it
    bool zel, owne, owfe, tw;
};

constexpr layer_case kCases[] = {
    {"L2", 0, 2, true, false, false, false},
    {"UDP", 1, 4, false, true, true, true},
    {"unknown 2", 2, 3, false, false, false, false},
    {"unknown 7", 7, 7, false, false, false, false},
    {"unknown -1", -1, -1, false, false, false, false},
};

TEST(DelaySeries, LayerRuleAgreesInEveryView) {
    for (const layer_case& c : kCases) {
        const bool want[tf::kSeriesCount] = {c.zel, c.owne, c.owfe, c.tw};
        for (int s = 0; s < tf::kSeriesCount; ++s) {
            EXPECT_EQ(tf::record_measures(c.field, s), want[s])
                << c.what << " " << tf::kDelaySeries[s].stream;
            EXPECT_EQ(tf::db_measures(c.column, s), want[s]) << c.what << " " << tf::kDelaySeries[s].stream;
        }
    }
    // The databases' column 0 or 1 is no layer: the two numberings are never taken for each other.
    for (int s = 0; s < tf::kSeriesCount; ++s) {
        EXPECT_FALSE(tf::db_measures(0, s));
        EXPECT_FALSE(tf::db_measures(1, s));
    }
}

TEST(DelaySeries, EverySeriesHasOneLayerAndItsNames) {
    for (int s = 0; s < tf::kSeriesCount; ++s) {
        EXPECT_NE(tf::measures(tf::layer::l2, s), tf::measures(tf::layer::udp, s)) << s;
        EXPECT_FALSE(tf::kDelaySeries[s].stream.empty());
        EXPECT_FALSE(tf::kDelaySeries[s].label.empty());
    }
    EXPECT_FALSE(tf::measures(tf::layer::udp, tf::kSeriesCount));
    EXPECT_EQ(tf::series_column(tf::kSeriesOwne, tf::kPctlItemColumns[2]), "ow_near_p99_delay");
    EXPECT_EQ(tf::series_column(tf::kSeriesZel, tf::kDelayItemColumns[tf::kItemAvg]), "zel_avg_delay");
}

}  // namespace
