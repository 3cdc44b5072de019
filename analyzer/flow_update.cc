// Frame hand-over, interval and slot resets of the analyzer's flows.
#include "analyzer/flow_update.h"

#include <cstring>

#include "analyzer/series.h"
#include "analyzer/tos.h"
#include "analyzer/tracker.h"

namespace zel::rx {

namespace {
// The figures of the interval beside the tracker's, which a restart of the sender's numbering voids with it.
void figures_reset(rx_flow& f) {
    series_reset(f);
    tos_reset(f);
}

void count(rx_flow& f, std::uint32_t seq, std::uint16_t bytes) {
    if (seq_update(f.seq, seq, bytes) == seq_event::restarted) figures_reset(f);
}
}  // namespace

void apply_l2_sample(rx_flow& f, const l2_trailer& t) {
    count(f, t.seq, t.wire_len);
    add_l2_delay(f, t);
}

void apply_delay_sample(rx_flow& f, const delay_sample& s) {
    count(f, s.seq, s.bytes);
    add_delay_sample(f, s);
}

void interval_reset(rx_flow& f) {
    seq_interval_reset(f.seq);
    figures_reset(f);
}

void flow_reset(rx_flow& f, std::uint32_t start_time) {
    std::memset(&f, 0, sizeof f);
    f.start_time = start_time;
    f.conf.period = kDefaultPeriod;
}

}  // namespace zel::rx
