// The receive ring of a packet socket (TPACKET_V3): the kernel copies each frame that passes the socket's
// filter into blocks of a memory area shared with the receiver, with its length, link-layer address record,
// removed VLAN tag and its receive timestamp taken as the frame reached the socket. The receiver is woken
// once per filled block (or after the block timeout) and walks all its frames without a system call.
#pragma once

#include <linux/if_packet.h>
#include <poll.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/packet_socket.h"

namespace zel::pkt {

struct ring_frame {
    std::span<const std::uint8_t> data;  // as received, at most the frame buffer size of the programs
    std::uint32_t wire_len;              // the frame's whole length (data may be shorter: cut)
    int pkttype;                         // of the link-layer address record
    const sockaddr_ll* from;             // the sender's link-layer address record
    removed_tag tag;
    std::int64_t rx_ns;  // kernel receive time, ns since 1970; 0 when the kernel gave none
};

// The kernel hands a block over when it is full or, with frames in it, when its timeout has passed; a block
// not yet given back takes no frames. So the ring holds its size's worth of frames at a high rate, and at a
// low rate one block per timeout: 256 blocks of 8 ms hold 2 s while the receiver is held up (a short frame
// takes some 128 bytes: 128 per block, over 30000 in the 4 MiB).
struct ring_geometry {
    std::uint32_t block_size = 1u << 14;  // one frame of the largest size fits
    std::uint32_t blocks = 256;           // 4 MiB
    std::uint32_t retire_ms = 8;          // a block that is not full is handed over after this long
    std::size_t max_frame = 9600;  // frames are cut to this length, as a frame buffer of that size would
};

class rx_ring {
  public:
    rx_ring() = default;
    rx_ring(const rx_ring&) = delete;
    rx_ring& operator=(const rx_ring&) = delete;
    rx_ring(rx_ring&& other) noexcept { *this = std::move(other); }
    rx_ring& operator=(rx_ring&& other) noexcept;
    ~rx_ring();

    // Sets the socket up for the ring and maps it ("setsockopt PACKET_VERSION", "setsockopt PACKET_RX_RING",
    // "mmap" on failure, reported when s.report). 0, or -1 with *err set.
    int map(int fd, const socket_setup& s, const ring_geometry& g, int* err);

    // Waits up to timeout_ms (-1: without end) for the next filled block, hands each of its frames to fn and
    // gives the block back. Returns the number of frames, 0 when none came in time, -1 with errno set on a
    // poll error or an error of the socket (the interface went down: ENETDOWN).
    template <class F>
    int next_block(int timeout_ms, F&& fn) {
        auto* bd =
            reinterpret_cast<tpacket_block_desc*>(area_ + static_cast<std::size_t>(current_) * g_.block_size);
        if (!ready(bd)) {
            pollfd p{fd_, POLLIN | POLLERR, 0};
            const int r = poll(&p, 1, timeout_ms);
            if (r < 0) return errno == EINTR ? 0 : -1;
            // A pending socket error keeps poll returning at once until it is taken, as a receive call would.
            if ((p.revents & POLLERR) != 0 && take_error()) return -1;
            if (!ready(bd)) return 0;
        }
        const std::uint32_t n = bd->hdr.bh1.num_pkts;
        auto* at = reinterpret_cast<const std::uint8_t*>(bd) + bd->hdr.bh1.offset_to_first_pkt;
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto* h = reinterpret_cast<const tpacket3_hdr*>(at);
            fn(frame_of(h));
            at += h->tp_next_offset;
        }
        __atomic_store_n(&bd->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
        current_ = (current_ + 1) % g_.blocks;
        return static_cast<int>(n);
    }

  private:
    // Reads and clears the socket's pending error; true with errno set when there was one.
    bool take_error() const {
        int e = 0;
        socklen_t len = sizeof e;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &e, &len) != 0 || e == 0) return false;
        errno = e;
        return true;
    }
    static bool ready(tpacket_block_desc* bd) {
        return (__atomic_load_n(&bd->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) != 0;
    }
    ring_frame frame_of(const tpacket3_hdr* h) const;

    int fd_ = -1;
    std::uint8_t* area_ = nullptr;
    std::size_t size_ = 0;
    ring_geometry g_;
    std::uint32_t current_ = 0;
};

}  // namespace zel::pkt
