// The flow slot table: one slot per flow index, each with its 9600-byte frame buffer and its bookkeeping,
// plus the index-ordered list of enabled slots that the STATUS report walks, the same slots grouped by
// the ticks at which they are due, which the send pass takes its flows from, and the rated ones ordered by
// the due times of their frames. Allocated
// once at start; the memory of slots that never hold a flow is never touched, so a large table costs
// address space, not resident memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "extlib/zelcfg/zelcfg.h"
#include "generator/due_flows.h"
#include "generator/pacing.h"
#include "testframe/layer_state.h"
#include "testframe/layout.h"

namespace zel::gen {

struct flow_slot {
    const zel_tx_flow* rec;  // into the table's current record array; null when empty
    std::uint8_t ready;      // template built from the current record
    std::uint8_t present;    // the last successful read returned a record for this index
    std::uint8_t sendable;   // the template is complete and may go on the wire
    std::uint8_t used;       // the frame buffer has been written since the slot was last emptied
    std::uint16_t frame_len;
    std::uint16_t hdr_len;      // Ethernet header with tags
    std::uint16_t payload_off;  // L2: after the Ethertype; UDP: after the UDP header
    std::uint16_t payload_len;
    std::uint16_t stamp_off;  // L2 trailer (end-14) or receive timestamp trailer (end-8)
    std::uint8_t dmac[6];     // resolved destination MAC of UDP flows
    std::uint32_t mark;       // socket metadata mark for this flow's frames
    std::uint32_t seq;        // sequence number of the next frame
    std::uint8_t paced;       // sent by its rate, not its period (its pace state says when)
    std::uint8_t mixed;       // sends a mix of frame sizes (its pace state says which)
    std::uint64_t packets, bytes, dropped;
};

// One cache line per slot: the send pass reads the bookkeeping of every due flow on every tick.
static_assert(sizeof(flow_slot) == 64);

class slot_table {
  public:
    slot_table() = default;
    slot_table(const slot_table&) = delete;
    slot_table& operator=(const slot_table&) = delete;
    ~slot_table();

    // Allocates n zeroed slots; 0 or ENOMEM. n may be 0.
    int allocate(std::size_t n);

    std::size_t size() const { return count_; }
    flow_slot& slot(std::size_t i) { return slots_[i]; }
    const flow_slot& slot(std::size_t i) const { return slots_[i]; }
    std::span<std::uint8_t, zel::tf::kFrameBufSize> buffer(std::size_t i) {
        return std::span<std::uint8_t, zel::tf::kFrameBufSize>(buffers_ + i * zel::tf::kFrameBufSize,
                                                               zel::tf::kFrameBufSize);
    }
    std::span<const std::uint8_t, zel::tf::kFrameBufSize> buffer(std::size_t i) const {
        return std::span<const std::uint8_t, zel::tf::kFrameBufSize>(buffers_ + i * zel::tf::kFrameBufSize,
                                                                     zel::tf::kFrameBufSize);
    }

    // Enabled slots (record with state ON) in increasing index order.
    std::span<const std::uint16_t> enabled() const { return {enabled_, n_enabled_}; }
    // Rebuilds the enabled list and the due-flow groups from the slots' records.
    void rebuild_enabled();
    // The enabled flows by the ticks at which they are due.
    due_flows& due() { return due_; }
    // The enabled rated flows by the due times of their next bursts.
    paced_flows& paced() { return paced_; }

    // The pace state of a slot with a rate or a mix, else null. Kept beside the slots, which stay one cache
    // line each; allocated only for a table that ever holds such a flow.
    flow_pace* pace(std::size_t i) { return i < pace_.size() ? pace_[i].get() : nullptr; }
    const flow_pace* pace(std::size_t i) const { return i < pace_.size() ? pace_[i].get() : nullptr; }
    void set_pace(std::size_t i, std::unique_ptr<flow_pace> p);

    // The record array of the last successful read (released with free, unless the table only borrows its
    // arrays) and its record count.
    zel_tx_flow* records() const { return records_; }
    std::size_t record_count() const { return record_count_; }
    void replace_records(zel_tx_flow* list, std::size_t count = 0);
    // A table that borrows its record arrays never releases them: another table takes them over.
    void borrow_records() { owns_records_ = false; }

  private:
    flow_slot* slots_ = nullptr;
    std::uint8_t* buffers_ = nullptr;
    std::size_t count_ = 0;
    std::uint16_t* enabled_ = nullptr;
    std::size_t n_enabled_ = 0;
    due_flows due_;
    paced_flows paced_;
    std::vector<std::unique_ptr<flow_pace>> pace_;
    zel_tx_flow* records_ = nullptr;
    std::size_t record_count_ = 0;
    bool owns_records_ = true;
};

}  // namespace zel::gen
