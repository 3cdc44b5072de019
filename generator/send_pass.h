// One tick's send pass: for every enabled flow due at the tick, in increasing index order, stamp the
// template, hand it with its socket metadata mark to the socket, and count; and the pace passes of rated
// flows between the ticks, which send their bursts at their own due times. The first frames of a pass go to
// the socket one per system call, the rest in small batches, one call for several frames, each handed over
// as soon as it is full, so that a UDP frame's send timestamp is at most a few frames older than the moment
// the kernel takes the frame. The socket side is a template parameter so the pass runs against a recording
// stand-in in tests and against the raw socket in the daemon, with no indirect call per frame.
//
// Io provides: bool wall_clock(zel::tf::ntp_ts&), false when the clock could not be read (already reported);
// and void send(std::span<const out_frame> batch, std::span<bool> sent), which hands the frames to the kernel
// in order, each with its mark, and tells for each whether it was taken (failures already reported).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "generator/schedule.h"
#include "generator/slot_table.h"
#include "testframe/frame.h"
#include "testframe/resize.h"

namespace zel::gen {

// Frames per system call. Small, so that the last frame of a batch leaves soon after its stamp was taken.
constexpr std::size_t kSendBatch = 8;

// Frames at the start of a pass that go one per system call. A UDP frame's timestamp is taken before the
// call that hands its batch over, so every frame of a batch also waits while the kernel sends the ones ahead
// of it. For the first frame of a tick after an idle spell that takes tens of microseconds (on veth it
// includes the peer's receive path, and waking its readers), where a frame sent a moment after another takes
// two or three: a light load of a few flows would otherwise see most of its frames stamped long before they
// left. Each of these frames is stamped right before its own call; a loaded pass pays a few calls more.
constexpr std::size_t kSendAlone = kSendBatch;

// flow: the frame's flow index. The socket side must not hand over a frame behind a failed one of the same
// flow in a batch (it is not sent either): its sequence number was counted on the failed frame leaving.
struct out_frame {
    std::span<const std::uint8_t> bytes;
    std::uint32_t mark;
    std::uint16_t flow;
};

static_assert(kPaceCopies >= kSendBatch, "a batch never holds one copy of a template twice");

// The frames of one pass, stamped into their templates and handed to the socket in batches. A template is
// stamped in place, so a frame of a flow that already waits in the batch (a burst, or a rated flow that is
// due again) makes the batch go first. A flow with a mix takes its next size before its frame is stamped.
template <class Io>
class frame_pass {
  public:
    // alone_first: the first kSendAlone frames go one per call (see there); a pass that is behind its
    // schedule batches at once.
    frame_pass(slot_table& t, Io& io, bool alone_first = true) : t_(t), io_(io), alone_(alone_first) {}

    void frame(std::uint16_t idx) {
        flow_slot& s = t_.slot(idx);
        if (!s.sendable) return;
        const zel_tx_flow& r = *s.rec;
        auto size = static_cast<std::uint16_t>(r.frame_size);
        std::span<std::uint8_t, zel::tf::kFrameBufSize> buf = t_.buffer(idx);
        std::uint16_t* len = &s.frame_len;
        std::uint32_t seq = s.seq;
        if (s.paced | s.mixed) {
            flow_pace& p = *t_.pace(idx);
            if (!p.copies.empty()) {
                // Its frames waiting in the batch are counted when they leave: this one comes after them.
                for (std::size_t k = 0; k < n_; ++k) seq += from_[k] == idx;
                const std::size_t c = p.copy_next++ % kPaceCopies;
                buf = std::span<std::uint8_t, zel::tf::kFrameBufSize>(
                    p.copies.data() + c * zel::tf::kFrameBufSize, zel::tf::kFrameBufSize);
                len = &p.copy_len[c];
            } else {
                for (std::size_t k = 0; k < n_; ++k)
                    if (from_[k] == idx) {
                        hand_over();
                        break;
                    }
            }
            if (s.mixed) {
                size = p.plan.size_of(p.next);
                resize(s, buf, len, size);
            }
            ++p.next;
        }
        std::span<std::uint8_t> frame = buf.first(*len);
        if (zel::tf::is_l2(r.layer)) {
            zel::tf::frame_stamp_l2(frame, seq);
        } else if (zel::tf::is_udp(r.layer)) {
            zel::tf::ntp_ts now{0, 0};  // a clock that cannot be read leaves the timestamp zero
            io_.wall_clock(now);
            // Stamped into the whole buffer: in a frame whose payload is shorter than the 12 stamped bytes
            // the fields run past its end, and the part that lies inside the frame must still be written.
            zel::tf::frame_stamp_udp(buf, s.hdr_len, seq, now);
        }
        batch_[n_] = {std::span<const std::uint8_t>(frame), s.mark, idx};
        from_[n_] = idx;
        size_[n_] = size;
        if (++n_ == kSendBatch || (alone_ && handed_ < kSendAlone)) hand_over();
    }

    // The burst of a rated flow: its frames back to back.
    void burst(std::uint16_t idx) {
        const flow_pace* p = t_.pace(idx);
        const std::uint32_t n = p ? p->plan.burst : 1;
        for (std::uint32_t k = 0; k < n; ++k) frame(idx);
    }

    // Hands over what is left; returns how many frames were handed to the socket.
    std::size_t finish() {
        if (n_ != 0) hand_over();
        return handed_;
    }

  private:
    void hand_over() {
        handed_ += n_;
        io_.send(std::span<const out_frame>(batch_.data(), n_), std::span<bool>(sent_.data(), n_));
        for (std::size_t k = 0; k < n_; ++k) {
            flow_slot& s = t_.slot(from_[k]);
            if (sent_[k]) {
                ++s.seq;
                ++s.packets;
                s.bytes += size_[k];
            } else {
                // The number stays, so receivers see no gap for a frame that never left.
                ++s.dropped;
            }
        }
        n_ = 0;
    }

    // The template in buf (of length *cur) to the frame length of size. The slot's own template keeps its
    // trailer position and payload length in step; a copy only its length.
    void resize(flow_slot& s, std::span<std::uint8_t, zel::tf::kFrameBufSize> buf, std::uint16_t* cur,
                std::uint16_t size) {
        const auto len = static_cast<std::uint16_t>(size - zel::tf::kFcsLen);
        if (len == *cur) return;
        // Sizes were checked against the headers when the template was built.
        zel::tf::frame_resize(buf, s.rec->layer, s.hdr_len, *cur, len);
        if (cur == &s.frame_len) {
            s.stamp_off = static_cast<std::uint16_t>(s.stamp_off + len - s.frame_len);
            s.payload_len = static_cast<std::uint16_t>(len - s.payload_off);
        }
        *cur = len;
    }

    slot_table& t_;
    Io& io_;
    std::array<out_frame, kSendBatch> batch_;
    std::array<std::uint16_t, kSendBatch> from_;
    std::array<std::uint16_t, kSendBatch> size_;
    std::array<bool, kSendBatch> sent_;
    std::size_t n_ = 0, handed_ = 0;
    bool alone_;
};

// Rated flows merged into one tick's pass at most; more of them wait for the pace passes that follow.
constexpr std::size_t kTickRated = 256;

// The tick's pass: the flows due at the tick and, among them in index order, the rated flows whose bursts
// are due at the tick's time tick_at or earlier. Returns how many frames were handed to the socket.
template <class Io>
std::size_t send_pass(slot_table& t, std::uint64_t tick, Io& io, std::int64_t tick_at = -1) {
    frame_pass<Io> pass(t, io);
    std::array<std::uint16_t, kTickRated> rated;
    std::size_t n_rated = 0, j = 0;
    if (tick_at >= 0)
        while (n_rated < kTickRated && t.paced().take(tick_at, &rated[n_rated])) ++n_rated;
    std::sort(rated.begin(), rated.begin() + static_cast<std::ptrdiff_t>(n_rated));
    t.due().for_each(tick, [&](std::uint16_t idx) {
        while (j < n_rated && rated[j] < idx) pass.burst(rated[j++]);
        pass.frame(idx);
    });
    while (j < n_rated) pass.burst(rated[j++]);
    t.paced().requeue();
    return pass.finish();
}

// A pace pass whose first burst is this late is behind its schedule (catching up, or a flow beyond what the
// link takes): its frames go in full batches from the first on.
constexpr std::int64_t kPaceBehindNs = 20000;

// Between ticks: the bursts of rated flows due at or before limit, earliest first, at most max_bursts of
// them. Returns how many frames were handed to the socket.
template <class Io>
std::size_t pace_pass(slot_table& t, std::int64_t limit, std::size_t max_bursts, Io& io) {
    frame_pass<Io> pass(t, io, t.paced().next_due() > limit - kPaceBehindNs);
    std::uint16_t idx;
    std::size_t k = 0;
    while (k < max_bursts && t.paced().take(limit, &idx)) {
        // A flow that is due again before any other goes on without a trip through the heap.
        do pass.burst(idx);
        while (++k < max_bursts && t.paced().again(limit));
        t.paced().requeue();
    }
    return pass.finish();
}

}  // namespace zel::gen
