// Setting up and reading the TPACKET_V2 receive ring.
#include "common/frame_ring.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>

namespace zel::pkt {

frame_ring::~frame_ring() {
    if (area_ != nullptr) munmap(area_, size_);
}

frame_ring& frame_ring::operator=(frame_ring&& other) noexcept {
    if (this != &other) {
        if (area_ != nullptr) munmap(area_, size_);
        area_ = std::exchange(other.area_, nullptr);
        size_ = std::exchange(other.size_, 0);
        g_ = other.g_;
        current_ = std::exchange(other.current_, 0);
    }
    return *this;
}

int frame_ring::map(int fd, const socket_setup& s, const frame_ring_geometry& g, int* err) {
    auto failed = [&](const char* step) {
        const int e = errno != 0 ? errno : EINVAL;
        if (s.report) std::perror(step);
        *err = e;
        errno = e;
        return -1;
    };
    const int version = TPACKET_V2;
    if (setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0)
        return failed("setsockopt PACKET_VERSION");
    const int copy = 1;  // any frame longer than its slot
    if (setsockopt(fd, SOL_PACKET, PACKET_COPY_THRESH, &copy, sizeof copy) != 0)
        return failed("setsockopt PACKET_COPY_THRESH");
    // Blocks of whole pages, each a whole number of slots, so that slot i lies at i x frame_size.
    constexpr std::uint32_t kBlock = 1u << 16;
    if (g.frame_size == 0 || kBlock % g.frame_size != 0 || g.frames % (kBlock / g.frame_size) != 0) {
        errno = EINVAL;
        return failed("setsockopt PACKET_RX_RING");
    }
    tpacket_req req{};
    req.tp_block_size = kBlock;
    req.tp_block_nr = g.frames / (kBlock / g.frame_size);
    req.tp_frame_size = g.frame_size;
    req.tp_frame_nr = g.frames;
    if (setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0)
        return failed("setsockopt PACKET_RX_RING");
    const std::size_t size = static_cast<std::size_t>(g.frame_size) * g.frames;
    void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (area == MAP_FAILED) return failed("mmap");
    area_ = static_cast<std::uint8_t*>(area);
    size_ = size;
    g_ = g;
    current_ = 0;
    *err = 0;
    return 0;
}

bool frame_ring::peek(slot_frame& out) const {
    if (area_ == nullptr) return false;
    const tpacket2_hdr* h = slot(current_);
    const std::uint32_t status = __atomic_load_n(&h->tp_status, __ATOMIC_ACQUIRE);
    if ((status & TP_STATUS_USER) == 0) return false;
    const auto* base = reinterpret_cast<const std::uint8_t*>(h);
    // The kernel keeps the frame inside its slot; a header that says otherwise is not followed.
    const std::size_t room = h->tp_mac < g_.frame_size ? g_.frame_size - h->tp_mac : 0;
    out.data = {base + h->tp_mac, h->tp_snaplen < room ? h->tp_snaplen : room};
    out.wire_len = h->tp_len;
    out.copied = (status & TP_STATUS_COPY) != 0;
    out.from = reinterpret_cast<const sockaddr_ll*>(base + TPACKET_ALIGN(sizeof(tpacket2_hdr)));
    out.tag = removed_tag_of(status, h->tp_vlan_tci, h->tp_vlan_tpid);
    out.rx_ns = static_cast<std::int64_t>(h->tp_sec) * 1000000000 + h->tp_nsec;
    return true;
}

void frame_ring::release() {
    if (area_ == nullptr) return;
    __atomic_store_n(&slot(current_)->tp_status, static_cast<std::uint32_t>(TP_STATUS_KERNEL),
                     __ATOMIC_RELEASE);
    current_ = (current_ + 1) % g_.frames;
}

}  // namespace zel::pkt
