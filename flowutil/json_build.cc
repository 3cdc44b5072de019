// Building blocks of the JSON listings.
#include "flowutil/json_build.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "testframe/layer_state.h"

namespace zel::flowutil {

json_value json_delay_or_null(double value) {
    if (std::isnan(value) || value <= kStatsNullDelay) return nullptr;
    return value;
}

void json_list_add(json_list* l, const json_value& item) {
    const std::string text = item.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::fputs(l->opened ? ",\n" : "[\n", stdout);
    std::fputs(text.c_str(), stdout);
    l->opened = true;
}

void json_list_close(json_list* l) {
    std::fputs(l->opened ? "\n]\n" : "[]\n", stdout);
    l->opened = false;
}

json_value json_text_or_null(const char* text) {
    if (!text || !text[0]) return nullptr;
    return std::string(text);
}

bool json_utc_time(int64_t seconds, json_value* out) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    char text[64];
    if (!gmtime_r(&t, &utc) || utc.tm_year + 1900 < 0 || utc.tm_year + 1900 > 9999) return false;
    if (std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return false;
    *out = std::string(text);
    return true;
}

json_value json_db_layer(int64_t layer) {
    if (layer == tf::db_layer(tf::layer::l2)) return tf::stream_layer(tf::layer::l2);
    if (layer == tf::db_layer(tf::layer::udp)) return tf::stream_layer(tf::layer::udp);
    return nullptr;
}

json_value json_delay_group(const stats_delays& d) {
    json_value g = json_value::object();
    g["min_us"] = json_delay_or_null(d.min);
    g["avg_us"] = json_delay_or_null(d.avg);
    g["max_us"] = json_delay_or_null(d.max);
    g["jitter_us"] = json_delay_or_null(d.jitter);
    return g;
}

}  // namespace zel::flowutil
