// Packet socket set-up of the analyzer's receive threads.
#include "analyzer/rx_socket.h"

#include "common/packet_filter.h"

namespace zel::rx {

int open_rx_socket(const char* iface, std::uint32_t kind, std::uint16_t ethertype, std::uint16_t base_port,
                   rx_socket& out) {
    const zel::pkt::filter_program prog =
        kind == 0 ? zel::pkt::l2_filter(ethertype) : zel::pkt::udp_filter(base_port);
    zel::pkt::socket_setup s;
    s.iface = iface;
    s.rcvbuf = kRcvBuf;
    s.filter = prog.view();
    s.ignore_outgoing = true;
    int err = 0;
    out.fd = zel::pkt::open_packet_socket(s, &err);
    if (!out.fd) return -1;
    if (out.ring.map(out.fd.get(), s, zel::pkt::ring_geometry{}, &err) != 0 ||
        zel::pkt::bind_packet_socket(out.fd.get(), s, &err) != 0) {
        out.fd.reset();
        return -1;
    }
    return 0;
}

}  // namespace zel::rx
