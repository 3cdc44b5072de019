// The generator's status listing (zel-tx --show-status).
#include "flowutil/tx/tx_status.h"

#include <cstdint>
#include <cstdio>

#include "flowutil/display_hooks.h"
#include "flowutil/shown_name.h"
#include "flowutil/tx/tx_json.h"
#include "flowutil/tx/tx_params.h"
#include "testframe/layer_state.h"

namespace zel::flowutil {

namespace {

constexpr const char* kTxStatusSelect =
    "SELECT idx , flow_id, layer, period,        sended_packets, sended_bytes, dropped_packets,"
    "  strftime( '%s', time ) AS time FROM status";

struct tx_reader_context {
    tx_status_cb cb;
    void* user;
};

int read_tx_row(sqlite3_stmt* st, void* context) {
    const auto* c = static_cast<const tx_reader_context*>(context);
    long long v[8];
    for (int i = 0; i < 8; ++i) v[i] = sqlite3_column_int64(st, i);
    // Index, flow ID and layer as ints (their low 32 bits, as the int accessor gives them).
    return c->cb(static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]), v[3],
                 v[4], v[5], v[6], v[7], c->user);
}

}  // namespace

int build_tx_status_statement(int range_start, int range_end, tx_status_statement* out) {
    return build_range_statement(kTxStatusSelect, range_start, range_end, out);
}

int tx_step_rows(sqlite3_stmt* st, tx_status_cb cb, void* user) {
    if (!cb) return 0;
    tx_reader_context c{cb, user};
    for (;;) {
        const int rc = stats_step(st);
        if (rc == SQLITE_DONE) return 0;
        if (rc != SQLITE_ROW || read_tx_row(st, &c) != 0) return 4;
    }
}

int tx_status_query(const char* path, int range_start, int range_end, tx_status_cb cb, void* user) {
    tx_status_statement st{};
    const int rc = build_tx_status_statement(range_start, range_end, &st);
    if (rc != 0) return rc;
    tx_reader_context c{cb, user};
    return stats_db_run(path, st.text, {st.params, static_cast<std::size_t>(st.count)},
                        cb ? read_tx_row : nullptr, &c);
}

int tx_print_row(int idx, int flow_id, int, long long elapsed, long long packets, long long bytes,
                 long long dropped, long long time, void* user) {
    const auto* u = static_cast<const tx_row_user*>(user);
    const zel_tx_flow* e = nullptr;
    if (*u->count > 0) e = zel_tx_flow_getbyindex(idx, *u->list, *u->count);
    const int verbose = u->prog->verbose;
    if (e && e->name[0] != '\0') {
        if (verbose == 0) {
            std::printf("Transmitter #%i (%s):\n", idx, shown_name(e->name).c_str());
        } else {
            std::printf("Transmitter #%i:\n", idx);
            const tx_flow_params view = tx_entry_to_params(e);
            print_tx_flow_params(&view, nullptr, nullptr);
        }
    } else {
        std::printf("Transmitter #%i:\n", idx);
    }
    if (stats_print_timestamp(time) != 0) return 1;
    if (verbose == 0) {
        if (e) {
            std::printf(" State         : %s\n", tf::is_on(e->state) ? "ON" : "OFF");
            std::printf(" Flow ID       : %i\n", flow_id);
            // A rated flow has no period: its rate and the frames per second it gives.
            if (e->ext.rate_unit != ZEL_RATE_NONE) {
                std::printf(" Rate          : ");
                print_tx_rate(e->ext, e->frame_size, e->iface);
                std::printf("\n");
            } else {
                std::printf(" Period        : %lu ms\n", static_cast<unsigned long>(e->period));
            }
        } else {
            std::printf(" State         : %s\n", "N/A");
            std::printf(" Flow ID       : %i\n", flow_id);
            std::printf(" Period        : N/A\n");
        }
    }
    std::printf(" Elapsed       : %i ms\n", static_cast<int32_t>(elapsed));
    std::printf(" Packets       : %llu (%llu B)\n", stats_shown_count(packets), stats_shown_count(bytes));
    std::printf(" Dropped       : %i\n", static_cast<int32_t>(dropped));
    std::printf("\n");
    return 0;
}

int tx_show_status(util_settings* s, cli_program* prog, zel_tx_flow* list, int count) {
    const flow_selection sel = selection_of(s);
    int rc = 0;
    if (s->json) {
        json_list out;
        tx_json_user u{&count, &list, &out};
        rc = tx_status_query(s->db, query_first(sel), query_last(sel), tx_json_row, &u);
        if (rc == 0) json_list_close(&out);
    } else {
        tx_row_user u{&count, &list, prog};
        rc = tx_status_query(s->db, query_first(sel), query_last(sel), tx_print_row, &u);
    }
    if (rc != 0) stats_report_failure(s->db, s->db_substituted, s->ifaces);
    return rc;
}

}  // namespace zel::flowutil
