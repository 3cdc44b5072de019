// Copying the prepared slots into the live table.
#include "generator/install.h"

#include <algorithm>
#include <cstring>

namespace zel::gen {

namespace {

// Bytes of a frame buffer that any template of this length, or the stamps written into it, can have touched.
std::size_t extent(std::uint16_t frame_len) {
    return std::min<std::size_t>(zel::tf::kFrameBufSize, std::max<std::size_t>(frame_len, 64) + 16);
}

}  // namespace

void install_prepared(slot_table& live, const slot_table& shadow, std::span<const std::uint32_t> touched,
                      bool records_changed) {
    if (records_changed) {
        // Every slot that keeps its template moves to its record in the new array.
        zel_tx_flow* list = shadow.records();
        const std::size_t n = shadow.record_count();
        for (std::size_t k = 0; k < n; ++k) {
            const auto idx = static_cast<std::uint32_t>(list[k].index);
            if (idx < live.size() && shadow.slot(idx).rec == &list[k]) live.slot(idx).rec = &list[k];
        }
    }
    for (std::uint32_t i : touched) {
        flow_slot& l = live.slot(i);
        const flow_slot& s = shadow.slot(i);
        // The shadow's buffer is zero past its template, so this also clears what the old template left.
        if (l.used || s.used)
            std::memcpy(live.buffer(i).data(), shadow.buffer(i).data(),
                        std::max(extent(l.frame_len), extent(s.frame_len)));
        l = s;
        const flow_pace* p = shadow.pace(i);
        live.set_pace(i, p ? std::make_unique<flow_pace>(*p) : nullptr);
    }
    // Releases the previous array, which no slot refers to any more.
    if (records_changed) live.replace_records(shadow.records(), shadow.record_count());
    live.rebuild_enabled();
}

}  // namespace zel::gen
