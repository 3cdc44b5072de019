// Installing a flow set that was prepared beside the send loop. The preparation runs the reload and set-up
// steps on a shadow slot table that mirrors the live one; between two ticks the loop copies over what the
// preparation changed: the slots it built or emptied (template, bookkeeping, sequence 0, zero counters) and
// the new record array. Slots it left alone keep their sequence numbers and counters in the live table.
#pragma once

#include <cstdint>
#include <span>

#include "generator/slot_table.h"

namespace zel::gen {

// live and shadow have the same size; shadow borrows its record arrays. touched: the slots the preparation
// built or emptied (repeats allowed); records_changed: the preparation assigned a new record array.
void install_prepared(slot_table& live, const slot_table& shadow, std::span<const std::uint32_t> touched,
                      bool records_changed);

}  // namespace zel::gen
