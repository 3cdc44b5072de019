// One tick's send pass: for every enabled flow due at the tick, in increasing index order, stamp the
// template, hand it with its socket metadata mark to the socket, and count. The first frames of a pass go to
// the socket one per system call, the rest in small batches, one call for several frames, each handed over
// as soon as it is full, so that a UDP frame's send timestamp is at most a few frames older than the moment
// the kernel takes the frame. The socket side is a template parameter so the pass runs against a recording
// stand-in in tests and against the raw socket in the daemon, with no indirect call per frame.
//
// Io provides: bool wall_clock(tf::ntp_ts&), false when the clock could not be read (already reported); and
// void send(std::span<const out_frame> batch, std::span<bool> sent), which hands the frames to the kernel in
// order, each with its mark, and tells for each whether it was taken (failures already reported).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "generator/schedule.h"
#include "generator/slot_table.h"
#include "testframe/frame.h"

namespace gen {

// Frames per system call. Small, so that the last frame of a batch leaves soon after its stamp was taken.
constexpr std::size_t kSendBatch = 8;

// Frames at the start of a pass that go one per system call. A UDP frame's timestamp is taken before the
// call that hands its batch over, so every frame of a batch also waits while the kernel sends the ones ahead
// of it. For the first frame of a tick after an idle spell that takes tens of microseconds (on veth it
// includes the peer's receive path, and waking its readers), where a frame sent a moment after another takes
// two or three: a light load of a few flows would otherwise see most of its frames stamped long before they
// left. Each of these frames is stamped right before its own call; a loaded pass pays a few calls more.
constexpr std::size_t kSendAlone = kSendBatch;

struct out_frame {
    std::span<const std::uint8_t> bytes;
    std::uint32_t mark;
};

// Returns how many frames were handed to the socket.
template <class Io>
std::size_t send_pass(slot_table& t, std::uint64_t tick, Io& io) {
    std::array<out_frame, kSendBatch> batch;
    std::array<std::uint16_t, kSendBatch> from;
    std::array<bool, kSendBatch> sent;
    std::size_t n = 0, handed = 0;
    auto hand_over = [&] {
        handed += n;
        io.send(std::span<const out_frame>(batch.data(), n), std::span<bool>(sent.data(), n));
        for (std::size_t k = 0; k < n; ++k) {
            flow_slot& s = t.slot(from[k]);
            if (sent[k]) {
                ++s.seq;
                ++s.packets;
                s.bytes += static_cast<std::uint16_t>(s.rec->frame_size);
            } else {
                // The number stays, so receivers see no gap for a frame that never left.
                ++s.dropped;
            }
        }
        n = 0;
    };
    t.due().for_each(tick, [&](std::uint16_t idx) {
        flow_slot& s = t.slot(idx);
        const zel_tx_conf& r = *s.rec;
        if (!s.sendable) return;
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
        batch[n] = {std::span<const std::uint8_t>(frame), s.mark};
        from[n] = idx;
        if (++n == kSendBatch || handed < kSendAlone) hand_over();
    });
    if (n != 0) hand_over();
    return handed;
}

}  // namespace gen
