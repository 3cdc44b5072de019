// STATUS block formatting: flow index, flow ID as a signed 16-bit number, layer, period and the cumulative
// packet, byte and drop counters.
#include "generator/status.h"

namespace zel::gen {

status_entry status_entry_of(std::size_t index, const flow_slot& s) {
    const zel_tx_conf& r = *s.rec;
    return {static_cast<std::uint32_t>(index),
            static_cast<std::int16_t>(r.flow_id),
            zel::tf::layer_of(r.layer),
            static_cast<std::int32_t>(r.period),
            s.packets,
            s.bytes,
            s.dropped};
}

void status_snapshot(const slot_table& t, std::vector<status_entry>& out) {
    out.clear();
    for (std::uint16_t idx : t.enabled()) out.push_back(status_entry_of(idx, t.slot(idx)));
}

int format_status_line(char* buf, std::size_t size, const status_entry& e) {
    return std::snprintf(buf, size, "NUM %d ID %d T %s PER %d P %llu B %llu D %llu\n",
                         static_cast<int>(e.index), static_cast<int>(e.flow_id),
                         zel::tf::stream_layer(e.layer), static_cast<int>(e.period),
                         static_cast<unsigned long long>(e.packets), static_cast<unsigned long long>(e.bytes),
                         static_cast<unsigned long long>(e.dropped));
}

void write_status_block(std::FILE* out, std::span<const status_entry> entries) {
    std::fputs("STATUS {\n", out);
    char line[160];
    for (const status_entry& e : entries) {
        format_status_line(line, sizeof line, e);
        std::fputs(line, out);
    }
    std::fputs("}\n", out);
    std::fflush(out);
}

void write_status(std::FILE* out, const slot_table& t) {
    std::vector<status_entry> entries;
    status_snapshot(t, entries);
    write_status_block(out, entries);
}

}  // namespace zel::gen
