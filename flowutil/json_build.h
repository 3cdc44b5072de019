// Building blocks of the JSON listings: the value type (keys kept in the order they are set), adding an
// object to a listing, and the value forms every listing shares: texts that are null when empty, times in
// UTC, the layer names and the delay groups.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "flowutil/json_list.h"
#include "flowutil/stats_db.h"

namespace zel::flowutil {

using json_value = nlohmann::ordered_json;

// Writes one object of the array (the opening "[" before the first). Texts are escaped by the library;
// bytes that are not UTF-8 become U+FFFD, since JSON texts are Unicode.
void json_list_add(json_list* l, const json_value& item);

// A text, or null when it is null or empty.
json_value json_text_or_null(const char* text);

// Seconds since 1970 as "YYYY-MM-DDTHH:MM:SSZ" into *out; false when the time has no calendar form.
bool json_utc_time(int64_t seconds, json_value* out);

// The layer as the databases store it: 2 "L2", 4 "UDP", anything else null.
json_value json_db_layer(int64_t layer);

// A delay in microseconds, or null where the text display shows N/A.
json_value json_delay_or_null(double value);

// One delay group of a statistics or status row: min_us, avg_us, max_us and jitter_us, each null where
// the text display shows N/A. Every listing builds its delay groups here.
json_value json_delay_group(const stats_delays& d);

}  // namespace zel::flowutil
