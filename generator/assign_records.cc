// Reload decisions over the slot table. A slot keeps its template, sequence number and counters only when its
// new record is byte-for-byte the old one; everything else is rebuilt by the flow setup that follows.
#include "generator/assign_records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zel::gen {

void flow_file_name(char* buf, std::size_t size, const zel_tx_conf& r) {
    if (r.name[0] != '\0')
        std::snprintf(buf, size, "%04i-%.*s", r.index, static_cast<int>(sizeof r.name), r.name);
    else
        std::snprintf(buf, size, "%04i", r.index);
}

void empty_slot(slot_table& t, std::size_t i) {
    flow_slot& s = t.slot(i);
    if (s.used) {
        auto b = t.buffer(i);
        std::fill(b.begin(), b.end(), std::uint8_t{0});
    }
    s = flow_slot{};
    t.set_pace(i, nullptr);
}

void apply_records(slot_table& t, zel_tx_flow* list, int count, std::FILE* err,
                   std::vector<std::uint32_t>* touched) {
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n; ++i)
        if (t.slot(i).present) t.slot(i).present = 0;

    std::uint64_t enabled = 0;
    for (int k = 0; k < count; ++k) {
        zel_tx_flow& r = list[k];
        // A negative index is as far out of range as a large one.
        const auto idx = static_cast<std::uint32_t>(r.index);
        if (idx >= n) {
            std::fprintf(err, "ERROR: Index  %d is more than %llu, skipped\n", r.index,
                         static_cast<unsigned long long>(n));
            continue;
        }
        if (enabled > n) {
            std::fprintf(err, "ERROR: Configuration file %d skipped (max count of enabled flows = %llu)\n",
                         r.index, static_cast<unsigned long long>(n));
            continue;
        }
        if (zel::tf::is_on(r.state)) ++enabled;
        flow_slot& s = t.slot(idx);
        s.present = 1;
        if (!s.rec || std::memcmp(s.rec, &r, sizeof r) != 0) s.ready = 0;
        s.rec = &r;
    }

    for (std::size_t i = 0; i < n; ++i) {
        const flow_slot& s = t.slot(i);
        if (!s.present && (s.rec || s.used)) {
            empty_slot(t, i);
            if (touched) touched->push_back(static_cast<std::uint32_t>(i));
        }
    }
    // Only now no slot refers into the previous array any more.
    t.replace_records(list, count > 0 ? static_cast<std::size_t>(count) : 0);
    t.rebuild_enabled();
}

}  // namespace zel::gen
