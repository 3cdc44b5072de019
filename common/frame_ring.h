// The receive ring of a packet socket in fixed frame slots (TPACKET_V2): the kernel copies each frame that
// passes the socket's filter into the next free slot with its length, link-layer address record, removed
// VLAN tag and receive timestamp, and the frame is visible to the receiver at once (no block to fill, no
// block timeout), so that a receiver answering frame by frame takes a burst without a system call per frame
// and waits only when the ring is empty. A frame too long for its slot is queued whole on the socket as well
// (the slot says so, TP_STATUS_COPY), for the receiver to read in full with recv.
#pragma once

#include <linux/if_packet.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/packet_socket.h"

namespace zel::pkt {

// Slots of a power of two up to 64 KiB; their count a multiple of the slots in 64 KiB.
struct frame_ring_geometry {
    std::uint32_t frame_size = 2048;  // an Ethernet frame of 1518 bytes and the slot's header fit
    std::uint32_t frames = 2048;      // 4 MiB: a burst of two thousand frames waits without loss
};

struct slot_frame {
    std::span<const std::uint8_t> data;  // as the slot holds it (cut to the slot when copied is set)
    std::uint32_t wire_len;              // the frame's whole length
    bool copied;                         // too long for the slot: the whole frame waits on the socket
    const sockaddr_ll* from;             // the sender's link-layer address record
    removed_tag tag;
    std::int64_t rx_ns;  // kernel receive time, ns since 1970
};

class frame_ring {
  public:
    frame_ring() = default;
    frame_ring(const frame_ring&) = delete;
    frame_ring& operator=(const frame_ring&) = delete;
    frame_ring(frame_ring&& other) noexcept { *this = std::move(other); }
    frame_ring& operator=(frame_ring&& other) noexcept;
    ~frame_ring();

    // Sets an unbound socket up for the ring and maps it ("setsockopt PACKET_VERSION", "setsockopt
    // PACKET_COPY_THRESH", "setsockopt PACKET_RX_RING", "mmap" on failure, reported when s.report). 0, or -1
    // with *err set.
    int map(int fd, const socket_setup& s, const frame_ring_geometry& g, int* err);

    // The frame in the current slot, if the kernel has filled it; it stays valid until release().
    bool peek(slot_frame& out) const;
    // Gives the current slot back to the kernel and moves to the next.
    void release();

  private:
    tpacket2_hdr* slot(std::uint32_t i) const {
        return reinterpret_cast<tpacket2_hdr*>(area_ + static_cast<std::size_t>(i) * g_.frame_size);
    }

    std::uint8_t* area_ = nullptr;
    std::size_t size_ = 0;
    frame_ring_geometry g_;
    std::uint32_t current_ = 0;
};

}  // namespace zel::pkt
