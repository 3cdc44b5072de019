// Time text of the statistics databases: seconds since 1970 as "YYYY-MM-DD HH:MM:SS" in UTC, the form that
// SQLite's date functions read back (strftime('%s', time) gives the same seconds) and that sorts in time
// order as text. Computed from the calendar arithmetic alone, without the process's time zone.
#pragma once

#include <array>
#include <cstdint>

namespace zel::collect {

using db_time_text = std::array<char, 20>;  // 19 characters and the terminating zero

// Formats seconds 0 .. 253402300799 (years 1970 to 9999); returns 0, or -1 outside that range.
int format_db_time(int64_t seconds, db_time_text& out);

}  // namespace zel::collect
