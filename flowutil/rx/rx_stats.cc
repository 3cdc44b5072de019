// The receiver's statistics listing and the row display of both receiver listings.
#include "flowutil/rx/rx_stats.h"

#include <cstdio>
#include <cstdlib>

#include "flowutil/display_hooks.h"
#include "flowutil/rx/rx_json.h"
#include "flowutil/rx/rx_params.h"
#include "flowutil/shown_name.h"
#include "testframe/layer_state.h"

namespace zel::flowutil {

namespace {

// The statement is sent exactly as written; its column order is the one the row stepper reads.
constexpr const char* kStatsSelect =
    "SELECT r.idx , r.flow_id, r.layer, (r.bucket_id + 1) AS bucket_id, r.elapsed,"
    "        r.received, r.received_bytes,        COALESCE(r.zel_avg_delay, -1e12) AS zel_avg_delay,"
    "        COALESCE(r.zel_max_delay, -1e12) AS zel_max_delay,        COALESCE(r.zel_min_delay,"
    " -1e12) AS zel_min_delay,        COALESCE(r.zel_jitter, -1e12) AS zel_jitter,"
    "        COALESCE(r.ow_near_avg_delay, -1e12) AS ow_near_avg_delay,"
    "        COALESCE(r.ow_near_max_delay, -1e12) AS ow_near_max_delay,"
    "        COALESCE(r.ow_near_min_delay, -1e12) AS ow_near_min_delay,"
    "        COALESCE(r.ow_near_jitter, -1e12) AS ow_near_jitter,"
    "        COALESCE(r.ow_far_avg_delay, -1e12) AS ow_far_avg_delay,"
    "        COALESCE(r.ow_far_max_delay, -1e12) AS ow_far_max_delay,"
    "        COALESCE(r.ow_far_min_delay, -1e12) AS ow_far_min_delay,"
    "        COALESCE(r.ow_far_jitter, -1e12) AS ow_far_jitter,        COALESCE(r.tw_avg_delay,"
    " -1e12) AS tw_avg_delay,        COALESCE(r.tw_max_delay, -1e12) AS tw_max_delay,"
    "        COALESCE(r.tw_min_delay, -1e12) AS tw_min_delay,        COALESCE(r.tw_jitter,"
    " -1e12) AS tw_jitter,        r.loss, r.dup, r.reordered, strftime( '%s',"
    " r.time ) AS time FROM results r";
constexpr const char* kStatsRange = "( r.idx >= :sindex AND r.idx <= :eindex )";
constexpr const char* kStatsLastN =
    "( r.bucket_id IN (SELECT bucket_id FROM results WHERE idx = r.idx ORDER BY time DESC LIMIT :lastn) )";
constexpr const char* kStatsRecordN = "r.bucket_id = (:recn - 1)";
constexpr const char* kStatsOrder = "ORDER BY r.idx, r.time";

// The selector's absolute value, kept within an int for the binding.
int selector_magnitude(int selector) {
    const long long v = std::llabs(static_cast<long long>(selector));
    return v > 2147483647LL ? 2147483647 : static_cast<int>(v);
}

void print_delay_block(const char* title, const stats_delays& d, const stats_pctl* p) {
    if (title) std::printf(" %s: \n", title);
    std::printf(" Min. delay    : ");
    stats_print_delay(d.min);
    std::printf(" Avg. delay    : ");
    stats_print_delay(d.avg);
    std::printf(" Max. delay    : ");
    stats_print_delay(d.max);
    std::printf(" Jitter        : ");
    stats_print_delay(d.jitter);
    if (p && rx_pctl_present(*p)) rx_pctl_print(*p);
}

}  // namespace

int build_stats_statement(int range_start, int range_end, int selector, stats_statement* out) {
    const char* clause = selector < 0 ? kStatsLastN : selector > 0 ? kStatsRecordN : nullptr;
    const bool ranged = range_start >= 0;
    int n = 0;
    out->count = 0;
    if (ranged && clause) {
        n = std::snprintf(out->text, sizeof(out->text), "%s WHERE %s AND %s %s", kStatsSelect, kStatsRange,
                          clause, kStatsOrder);
    } else if (ranged) {
        n = std::snprintf(out->text, sizeof(out->text), "%s WHERE %s %s", kStatsSelect, kStatsRange,
                          kStatsOrder);
    } else if (clause) {
        n = std::snprintf(out->text, sizeof(out->text), "%s WHERE %s %s", kStatsSelect, clause, kStatsOrder);
    } else {
        n = std::snprintf(out->text, sizeof(out->text), "%s %s", kStatsSelect, kStatsOrder);
    }
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof(out->text)) return 12;
    if (ranged) {
        out->params[out->count++] = range_start;
        out->params[out->count++] = range_end;
    }
    if (clause) out->params[out->count++] = selector_magnitude(selector);
    return 0;
}

int rx_stats_query(const char* path, int range_start, int range_end, int selector, stats_row_cb cb,
                   void* user) {
    stats_statement st{};
    int rc = build_stats_statement(range_start, range_end, selector, &st);
    if (rc != 0) return rc;
    return stats_db_run_rows(path, st.text, {st.params, static_cast<std::size_t>(st.count)}, cb, user);
}

int rx_print_row(const stats_row* row, void* user) {
    const auto* u = static_cast<const rx_row_user*>(user);
    const zel_rx_conf* e = nullptr;
    if (*u->count > 0) e = zel_rx_conf_getbyindex(row->idx, *u->list, *u->count);
    const int verbose = u->prog->verbose;
    if (!e || e->name[0] == '\0') {
        std::printf("Receiver #%i:\n", row->idx);
    } else if (verbose == 0) {
        std::printf("Receiver #%i (%s):\n", row->idx, shown_name(e->name).c_str());
    } else {
        std::printf("Receiver #%i:\n", row->idx);
        const rx_flow_params view = rx_entry_to_params(e);
        print_rx_flow_params(&view, nullptr, nullptr);
    }
    if (row->bucket_id > 0) std::printf(" Record number : %i\n", row->bucket_id);
    if (stats_print_timestamp(row->time) != 0) return 1;
    if (verbose == 0) {
        if (e) {
            std::printf(" State         : %s\n", tf::is_on(e->state) ? "ON" : "OFF");
            std::printf(" Flow ID       : %i\n", row->flow_id);
            std::printf(" Period        : %lu s\n",
                        static_cast<unsigned long>(static_cast<uint32_t>(e->period)));
        } else {
            std::printf(" State         : %s\n", "N/A");
            std::printf(" Flow ID       : %i\n", row->flow_id);
            std::printf(" Period        : N/A\n");
        }
    }
    std::printf(" Elapsed       : %i s\n", static_cast<int32_t>(row->elapsed));
    std::printf(" Packets       : %u (%llu B)\n", static_cast<unsigned>(row->received),
                stats_shown_count(row->received_bytes));
    std::printf(" Lost          : %i\n", static_cast<int32_t>(row->loss));
    std::printf(" Duplicates    : %i\n", static_cast<int32_t>(row->dup));
    std::printf(" Reordered     : %i\n", static_cast<int32_t>(row->reordered));
    // L2 test frames carry no IP header: an L2 row's counts are none, and are not shown.
    stats_row_tos tos{};
    if (u->pctl && row->layer == tf::db_layer(tf::layer::udp) && rx_tos_fetch(u->pctl, row, &tos) != 0)
        rx_tos_print(tos);
    stats_row_pctl pctl{};
    const bool with_pctl = verbose != 0 && u->pctl && rx_pctl_fetch(u->pctl, row, &pctl) != 0;
    if (row->layer == tf::db_layer(tf::layer::l2)) {
        print_delay_block(nullptr, row->zel, with_pctl ? &pctl.zel : nullptr);
    } else if (row->layer == tf::db_layer(tf::layer::udp)) {
        print_delay_block("Two-way measurements", row->tw, with_pctl ? &pctl.tw : nullptr);
        print_delay_block("One-way far end measurements", row->ow_far, with_pctl ? &pctl.ow_far : nullptr);
        print_delay_block("One-way near end measurements", row->ow_near, with_pctl ? &pctl.ow_near : nullptr);
    }
    std::printf("\n");
    return 0;
}

int rx_show_stats(util_settings* s, cli_program* prog, zel_rx_conf* list, int count) {
    const flow_selection sel = selection_of(s);
    int rc = 0;
    // The percentiles come from their own read-only lookup: in JSON always, in text from verbosity 1; the
    // type-of-service counts at every verbosity. It connects at the first row.
    rx_pctl_lookup pctl;
    rx_pctl_open(&pctl, s->db);
    if (s->json) {
        json_list out;
        rx_json_user u{&count, &list, &out, true, &pctl};
        rc = rx_stats_query(s->db, query_first(sel), query_last(sel), s->record_selector, rx_json_row, &u);
        if (rc == 0) json_list_close(&out);
    } else {
        rx_row_user u{&count, &list, prog, &pctl};
        rc = rx_stats_query(s->db, query_first(sel), query_last(sel), s->record_selector, rx_print_row, &u);
    }
    rx_pctl_close(&pctl);
    if (rc != 0) stats_report_failure(s->db, s->db_substituted, s->ifaces);
    return rc;
}

}  // namespace zel::flowutil
