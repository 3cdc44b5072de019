/* Time text of the statistics databases: proleptic Gregorian calendar from a day count. */
#include "collector/db_time.h"

#include <cstdio>

#include "collector/report_line.h"

namespace zel::collect {
namespace {

struct civil_date {
    int64_t year;
    unsigned month;
    unsigned day;
};

// Day number since 1970-01-01 to calendar date (era-based, exact for every day in range).
civil_date civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    return {y, m, d};
}

}  // namespace

int format_db_time(int64_t seconds, db_time_text &out) {
    if (seconds < 0 || seconds > max_report_ts) return -1;
    const int64_t days = seconds / 86400;
    const int64_t rest = seconds % 86400;
    const civil_date c = civil_from_days(days);
    std::snprintf(out.data(), out.size(), "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(c.year), c.month,
                  c.day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return 0;
}

}  // namespace zel::collect
