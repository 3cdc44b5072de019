// Setting up and reading the TPACKET_V3 receive ring.
#include "common/packet_ring.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>

namespace zel::pkt {

rx_ring::~rx_ring() {
    if (area_ != nullptr) munmap(area_, size_);
}

rx_ring& rx_ring::operator=(rx_ring&& other) noexcept {
    if (this != &other) {
        if (area_ != nullptr) munmap(area_, size_);
        fd_ = std::exchange(other.fd_, -1);
        area_ = std::exchange(other.area_, nullptr);
        size_ = std::exchange(other.size_, 0);
        g_ = other.g_;
        current_ = std::exchange(other.current_, 0);
    }
    return *this;
}

int rx_ring::map(int fd, const socket_setup& s, const ring_geometry& g, int* err) {
    auto failed = [&](const char* step) {
        const int e = errno != 0 ? errno : EINVAL;
        if (s.report) std::perror(step);
        *err = e;
        errno = e;
        return -1;
    };
    const int version = TPACKET_V3;
    if (setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0)
        return failed("setsockopt PACKET_VERSION");
    tpacket_req3 req{};
    req.tp_block_size = g.block_size;
    req.tp_block_nr = g.blocks;
    req.tp_frame_size = 1u << 14;  // only for the kernel's checks: V3 packs frames of any length
    req.tp_frame_nr = g.blocks * (g.block_size / req.tp_frame_size);
    req.tp_retire_blk_tov = g.retire_ms;
    if (setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0)
        return failed("setsockopt PACKET_RX_RING");
    const std::size_t size = static_cast<std::size_t>(g.block_size) * g.blocks;
    void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (area == MAP_FAILED) return failed("mmap");
    fd_ = fd;
    area_ = static_cast<std::uint8_t*>(area);
    size_ = size;
    g_ = g;
    current_ = 0;
    *err = 0;
    return 0;
}

ring_frame rx_ring::frame_of(const tpacket3_hdr* h) const {
    const auto* base = reinterpret_cast<const std::uint8_t*>(h);
    ring_frame f{};
    f.data = {base + h->tp_mac, std::min<std::size_t>(h->tp_snaplen, g_.max_frame)};
    f.wire_len = h->tp_len;
    f.from = reinterpret_cast<const sockaddr_ll*>(base + TPACKET_ALIGN(sizeof(tpacket3_hdr)));
    f.pkttype = f.from->sll_pkttype;
    f.tag = removed_tag_of(h->tp_status, static_cast<std::uint16_t>(h->hv1.tp_vlan_tci), h->hv1.tp_vlan_tpid);
    f.rx_ns = static_cast<std::int64_t>(h->tp_sec) * 1000000000 + h->tp_nsec;
    return f;
}

}  // namespace zel::pkt
