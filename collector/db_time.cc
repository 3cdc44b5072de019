// Time text of the statistics databases: proleptic Gregorian calendar from a day count.
#include "collector/db_time.h"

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

int format_db_time(int64_t seconds, db_time_text& out) {
    if (seconds < 0 || seconds > max_report_ts) return -1;
    const int64_t rest = seconds % 86400;
    const civil_date c = civil_from_days(seconds / 86400);
    // Fixed-width fields written digit by digit: every value is in range here, so nothing can be cut.
    auto put = [&out](size_t at, unsigned value, size_t width) {
        for (size_t i = width; i-- > 0; value /= 10) out[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<unsigned>(c.year), 4);
    out[4] = '-';
    put(5, c.month, 2);
    out[7] = '-';
    put(8, c.day, 2);
    out[10] = ' ';
    put(11, static_cast<unsigned>(rest / 3600), 2);
    out[13] = ':';
    put(14, static_cast<unsigned>(rest / 60 % 60), 2);
    out[16] = ':';
    put(17, static_cast<unsigned>(rest % 60), 2);
    out[19] = '\0';
    return 0;
}

}  // namespace zel::collect
