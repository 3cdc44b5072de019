// Assigning a freshly read record array to the slots: which slots are present, which keep their template
// (record unchanged in all 256 bytes), which must be rebuilt and which are emptied. No I/O besides the
// messages for records that cannot be placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "extlib/zelcfg/zelcfg.h"
#include "generator/slot_table.h"

namespace zel::gen {

// File name of a record as the operator sees it: "%04i-%s", or "%04i" without a name.
void flow_file_name(char* buf, std::size_t size, const zel_tx_conf& r);

// Takes ownership of list (count records, released with free; may be null when count is 0), assigns the
// records to the slots, empties the slots that got none and releases the previous array. Records that do not
// fit are reported on err and skipped. The indexes of emptied slots are added to touched when given.
void apply_records(slot_table& t, zel_tx_flow* list, int count, std::FILE* err,
                   std::vector<std::uint32_t>* touched = nullptr);

// Empties one slot: record, template, sequence number and counters. Memory of a slot that was never used is
// left untouched.
void empty_slot(slot_table& t, std::size_t i);

}  // namespace zel::gen
