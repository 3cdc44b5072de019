// The keys of a flow file and where each one lives in its entry: one static table per family. Reading,
// writing and the required-field check all walk these tables, so a field is described exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "extlib/zelcfg/zelcfg.h"

namespace zel::cfg {

enum class kind : std::uint8_t {
    integer,   // decimal, stored in `size` bytes, signed or not, accepted within [min, max]
    text,      // NUL-terminated text of at most size-1 bytes, escaped in the file
    state,     // "on" / "off"
    layer,     // "udp" / "l2"
    mac,       // aa:bb:cc:dd:ee:ff
    dscp_opt,  // a receiver's expected DSCP: decimal in [min, max], stored with ZEL_RX_DSCP_SET; a file has
               // the key only when the entry expects a class, so that a reader without the key refuses the
               // entry rather than read it as one that expects none
    rate,      // a rate of the extension; the field's min tells whether it is the L1 one
    sizes,     // a frame-size mix of the extension
};

struct field {
    const char* key;
    kind type;
    std::uint16_t offset;
    std::uint16_t size;
    bool is_signed;
    std::int64_t min;
    std::int64_t max;
    int range_error;  // code for a number outside [min, max]
    bool required;
    bool omit_unset = false;  // written only when it holds something: the extension's keys
    bool omit_zero = false;   // written only when not 0, so that files without the key stay as they were
};

std::span<const field> rx_fields();
std::span<const field> tx_fields();
// The generator's fields and the keys of its extension, at their offsets in zel_tx_flow.
std::span<const field> tx_flow_fields();
// Whether an extension field holds nothing, so that its key is left out of the file.
bool field_unset(const void* entry, const field& f);
// The extension of an entry of the zel_tx_flow fields.
inline zel_tx_ext& ext_of(void* entry) { return static_cast<zel_tx_flow*>(entry)->ext; }
inline const zel_tx_ext& ext_of(const void* entry) { return static_cast<const zel_tx_flow*>(entry)->ext; }

// Value of an integer field of an entry, and storing one (value already within the field's range).
std::int64_t get_int(const void* entry, const field& f);
void set_int(void* entry, const field& f, std::int64_t v);

}  // namespace zel::cfg
