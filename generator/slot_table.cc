// Slot table memory. The frame buffers live in one anonymous mapping reserved without commitment: pages of
// slots that never hold a flow are never written and so never become resident.
#include "generator/slot_table.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zel::gen {

slot_table::~slot_table() {
    if (buffers_) munmap(buffers_, count_ * zel::tf::kFrameBufSize);
    std::free(slots_);
    std::free(enabled_);
    if (owns_records_) std::free(records_);
}

int slot_table::allocate(std::size_t n) {
    if (n == 0) return 0;
    // calloc hands out fresh zero pages for a block this large; they stay untouched until a slot is used.
    auto* s = static_cast<flow_slot*>(std::calloc(n, sizeof(flow_slot)));
    auto* e = static_cast<std::uint16_t*>(std::calloc(n, sizeof(std::uint16_t)));
    void* b = mmap(nullptr, n * zel::tf::kFrameBufSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (!s || !e || b == MAP_FAILED) {
        std::free(s);
        std::free(e);
        if (b != MAP_FAILED) munmap(b, n * zel::tf::kFrameBufSize);
        return ENOMEM;
    }
    slots_ = s;
    enabled_ = e;
    buffers_ = static_cast<std::uint8_t*>(b);
    count_ = n;
    return 0;
}

void slot_table::rebuild_enabled() {
    n_enabled_ = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        const flow_slot& s = slots_[i];
        if (s.rec && zel::tf::is_on(s.rec->state)) enabled_[n_enabled_++] = static_cast<std::uint16_t>(i);
    }
    std::vector<due_member> flows;
    std::vector<paced_member> rated;
    flows.reserve(n_enabled_);
    for (std::size_t k = 0; k < n_enabled_; ++k) {
        const std::uint16_t i = enabled_[k];
        // A rated flow has no period.
        if (slots_[i].paced)
            rated.push_back({i, pace(i)});
        else
            flows.push_back({i, slots_[i].rec->period});
    }
    due_.rebuild(flows);
    paced_.rebuild(rated);
}

void slot_table::set_pace(std::size_t i, std::unique_ptr<flow_pace> p) {
    if (!p && i >= pace_.size()) return;
    if (pace_.size() < count_) pace_.resize(count_);
    pace_[i] = std::move(p);
}

void slot_table::replace_records(zel_tx_flow* list, std::size_t count) {
    if (owns_records_) std::free(records_);
    records_ = list;
    record_count_ = count;
}

}  // namespace zel::gen
