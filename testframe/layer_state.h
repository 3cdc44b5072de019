// A flow's layer and its on/off state, each defined once: the number a flow record (and a frame
// description) holds, and the spellings of the statistics databases and the report streams.
#pragma once

#include <cstdint>
#include <string_view>

namespace zel::tf {

enum class layer : std::int32_t { l2 = 0, udp = 1 };

// The layer field of a flow record or frame description.
constexpr std::int32_t layer_code(layer l) { return static_cast<std::int32_t>(l); }
constexpr bool is_l2(long long field) { return field == layer_code(layer::l2); }
constexpr bool is_udp(long long field) { return field == layer_code(layer::udp); }
// The layer a record's field stands for where only L2 is told apart: any value but L2's is UDP.
constexpr layer layer_of(long long field) { return is_l2(field) ? layer::l2 : layer::udp; }

// The layer column of the statistics databases: 2 L2, 4 UDP.
constexpr int db_layer(layer l) { return l == layer::l2 ? 2 : 4; }
// The layer field of the report streams: "L2", "UDP".
constexpr const char* stream_layer(layer l) { return l == layer::l2 ? "L2" : "UDP"; }
// The layer a report stream's field names; false for any other text.
constexpr bool layer_of_stream(std::string_view text, layer* out) {
    if (text == stream_layer(layer::l2)) {
        *out = layer::l2;
    } else if (text == stream_layer(layer::udp)) {
        *out = layer::udp;
    } else {
        return false;
    }
    return true;
}

enum class flow_state : std::int32_t { off = 0, on = 1 };

// The state field of a flow record: 1 on, anything else off.
constexpr std::int32_t state_code(flow_state s) { return static_cast<std::int32_t>(s); }
constexpr bool is_on(long long field) { return field == state_code(flow_state::on); }
constexpr flow_state state_of(long long field) { return is_on(field) ? flow_state::on : flow_state::off; }
// The state as the analyzer's reload lines write it: "on", "off".
constexpr const char* state_word(flow_state s) { return s == flow_state::on ? "on" : "off"; }

static_assert(db_layer(layer::l2) == 2 && db_layer(layer::udp) == 4);
static_assert(layer_of(0) == layer::l2 && layer_of(1) == layer::udp && layer_of(7) == layer::udp);

}  // namespace zel::tf
