// The receiver's status listing (zel-rx --show-status): the status statement over the table status, one
// row per flow, shown with the row display of the statistics listing.
#include "flowutil/rx/rx_status.h"

#include <cstdio>

#include "flowutil/display_hooks.h"
#include "flowutil/rx/rx_json.h"
#include "flowutil/rx/rx_stats.h"

namespace zel::flowutil {

namespace {

constexpr const char* kStatusSelect =
    "SELECT idx , flow_id, layer, NULL as bucket_id, elapsed, received,        received_bytes,"
    "        COALESCE(zel_avg_delay, -1e12) AS zel_avg_delay,        COALESCE(zel_max_delay,"
    " -1e12) AS zel_max_delay,        COALESCE(zel_min_delay, -1e12) AS zel_min_delay,"
    "        COALESCE(zel_jitter, -1e12) AS zel_jitter,        COALESCE(ow_near_avg_delay,"
    " -1e12) AS ow_near_avg_delay,        COALESCE(ow_near_max_delay, -1e12) AS ow_near_max_delay,"
    "        COALESCE(ow_near_min_delay, -1e12) AS ow_near_min_delay,"
    "        COALESCE(ow_near_jitter, -1e12) AS ow_near_jitter,        COALESCE(ow_far_avg_delay,"
    " -1e12) AS ow_far_avg_delay,        COALESCE(ow_far_max_delay, -1e12) AS ow_far_max_delay,"
    "        COALESCE(ow_far_min_delay, -1e12) AS ow_far_min_delay,        COALESCE(ow_far_jitter,"
    " -1e12) AS ow_far_jitter,        COALESCE(tw_avg_delay, -1e12) AS tw_avg_delay,"
    "        COALESCE(tw_max_delay, -1e12) AS tw_max_delay,        COALESCE(tw_min_delay,"
    " -1e12) AS tw_min_delay,        COALESCE(tw_jitter, -1e12) AS tw_jitter,        loss, dup,"
    " reordered, strftime( '%s', time ) AS time FROM status";

}  // namespace

int build_rx_status_statement(int range_start, int range_end, stats_statement* out) {
    return build_range_statement(kStatusSelect, range_start, range_end, out);
}

int rx_status_query(const char* path, int range_start, int range_end, stats_row_cb cb, void* user) {
    stats_statement st{};
    int rc = build_rx_status_statement(range_start, range_end, &st);
    if (rc != 0) return rc;
    return stats_db_run_rows(path, st.text, {st.params, static_cast<std::size_t>(st.count)}, cb, user);
}

int rx_show_status(util_settings* s, cli_program* prog, zel_rx_conf* list, int count) {
    const flow_selection sel = selection_of(s);
    int rc = 0;
    rx_pctl_lookup pctl;
    rx_pctl_open(&pctl, s->db);
    if (s->json) {
        json_list out;
        rx_json_user u{&count, &list, &out, false, &pctl};
        rc = rx_status_query(s->db, query_first(sel), query_last(sel), rx_json_row, &u);
        if (rc == 0) json_list_close(&out);
    } else {
        rx_row_user u{&count, &list, prog, &pctl};
        rc = rx_status_query(s->db, query_first(sel), query_last(sel), rx_print_row, &u);
    }
    rx_pctl_close(&pctl);
    if (rc != 0) stats_report_failure(s->db, s->db_substituted, s->ifaces);
    return rc;
}

}  // namespace zel::flowutil
