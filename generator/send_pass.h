// One tick's send pass: for every enabled flow due at the tick, in increasing index order, set the socket
// metadata mark, stamp the template, send it and count. The socket side is a template parameter so the pass
// runs against a recording stand-in in tests and against the raw socket in the daemon, with no indirect call
// per frame.
//
// Io provides: bool set_mark(uint32_t), bool wall_clock(tf::ntp_ts&), bool send(std::span<const uint8_t>).
// Each returns false on failure and has already reported it.
#pragma once

#include <cstdint>
#include <span>

#include "generator/schedule.h"
#include "generator/slot_table.h"
#include "testframe/frame.h"

namespace gen {

template <class Io>
void send_pass(slot_table& t, std::uint64_t tick, Io& io) {
    for (std::uint16_t idx : t.enabled()) {
        flow_slot& s = t.slot(idx);
        const zel_tx_conf& r = *s.rec;
        if (!s.sendable || !flow_due(tick, r.period)) continue;
        io.set_mark(s.mark);  // a failed mark still lets the frame go, without the new mark
        std::span<std::uint8_t> frame = t.buffer(idx).first(s.frame_len);
        if (tf::is_l2(r.layer)) {
            tf::frame_stamp_l2(frame, s.seq);
        } else if (tf::is_udp(r.layer)) {
            tf::ntp_ts now{0, 0};  // a clock that cannot be read leaves the timestamp zero
            io.wall_clock(now);
            // Stamped into the whole buffer: in a frame whose payload is shorter than the 12 stamped bytes
            // the fields run past its end, and the part that lies inside the frame must still be written.
            tf::frame_stamp_udp(t.buffer(idx), s.hdr_len, s.seq, now);
        }
        if (io.send(std::span<const std::uint8_t>(frame))) {
            ++s.seq;
            ++s.packets;
            s.bytes += static_cast<std::uint16_t>(r.frame_size);
        } else {
            // The number stays, so receivers see no gap for a frame that never left.
            ++s.dropped;
        }
    }
}

}  // namespace gen
