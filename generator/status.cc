// STATUS block formatting: flow index, flow ID as a signed 16-bit number, layer, period and the cumulative
// packet, byte and drop counters.
#include "generator/status.h"

#include <cstdint>

#include "testframe/frame.h"

namespace gen {

int format_status_line(char* buf, std::size_t size, std::size_t index, const flow_slot& s) {
    const zel_tx_conf& r = *s.rec;
    return std::snprintf(buf, size, "NUM %d ID %d T %s PER %d P %llu B %llu D %llu\n",
                         static_cast<int>(index), static_cast<int>(static_cast<std::int16_t>(r.flow_id)),
                         tf::stream_layer(tf::layer_of(r.layer)), static_cast<int>(r.period),
                         static_cast<unsigned long long>(s.packets), static_cast<unsigned long long>(s.bytes),
                         static_cast<unsigned long long>(s.dropped));
}

void write_status(std::FILE* out, const slot_table& t) {
    std::fputs("STATUS {\n", out);
    char line[160];
    for (std::uint16_t idx : t.enabled()) {
        format_status_line(line, sizeof line, idx, t.slot(idx));
        std::fputs(line, out);
    }
    std::fputs("}\n", out);
    std::fflush(out);
}

}  // namespace gen
