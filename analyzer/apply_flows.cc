// Applying a read flow list to the analyzer's flow table (what a reload does once the files are read).
#include "analyzer/apply_flows.h"

#include <cstring>

#include "analyzer/flow_update.h"

namespace zel::rx {

bool reload_resets(const rx_flow& slot, const zel_rx_conf& rec) {
    // An unused slot reads as index 0, ID 0, period 60, L2: a new flow with just those values must still get
    // a start time of its own.
    return slot.start_time == 0 || slot.conf.flow_id != rec.flow_id || slot.conf.index != rec.index ||
           slot.conf.period != rec.period || slot.conf.layer != rec.layer;
}

void apply_flows(rx_flow* table, std::uint32_t slots, int read_status, const zel_rx_conf* list, int count,
                 std::uint32_t now, bool verbose, const char* dir, std::FILE* err, strerror_fn errtext) {
    for (std::uint32_t i = 0; i < slots; ++i) table[i].conf.state = 0;
    if (read_status != 0) {
        // Flows stay off with their statistics until a reload succeeds.
        std::fprintf(err, "Error when processing %s\n", dir);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const zel_rx_conf& rec = list[i];
        const bool named = rec.name[0] != '\0';
        const char* dash = named ? "-" : "";
        const char* name = named ? rec.name : "";
        if (rec.error != 0) {
            std::fprintf(err, "Error in %04d%s%.*s.conf: %s\n", rec.index, dash, ZEL_NAME_LEN, name,
                         errtext ? errtext(rec.error) : "");
            continue;
        }
        if (rec.flow_id >= slots) {
            std::fprintf(err, "Error in %04d%s%.*s: Big flow id %u\n", rec.index, dash, ZEL_NAME_LEN, name,
                         unsigned{rec.flow_id});
            continue;
        }
        if (verbose)
            std::fprintf(err, "ID %u T %s P %ld S %s", unsigned{rec.flow_id},
                         zel::tf::stream_layer(zel::tf::layer_of(rec.layer)), static_cast<long>(rec.period),
                         zel::tf::state_word(zel::tf::state_of(rec.state)));
        rx_flow& slot = table[rec.flow_id];
        if (reload_resets(slot, rec)) {
            flow_reset(slot, now);
            if (verbose) std::fputs(" NEW", err);
        }
        std::memcpy(&slot.conf, &rec, sizeof rec);
        if (verbose) std::fputs("\n", err);
    }
    for (std::uint32_t i = 0; i < slots; ++i)
        if (!zel::tf::is_on(table[i].conf.state)) flow_reset(table[i], 0);
}

}  // namespace zel::rx
