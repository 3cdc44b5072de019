// The test streams' sockets: connected UDP sockets to the reflector, each from its own source port below the
// base port an analyzer counts flows from (ZEL_UDPPORT, default 20000), so that no analyzer on the port
// takes a reply for one of its flows; and the line rate from the link speed of the interface they leave by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "ping/net.h"
#include "sat/trial.h"

namespace zel::sat {

struct stream_socket {
    zel::unique_fd fd;
    std::uint16_t src_port = 0;
};

// Opens one socket to dst with the DSCP, from the highest free port below the base port. 0, or 1 with the
// reason in error.
int open_stream(const ping::peer_addr& dst, int dscp, stream_socket& out, std::string& error);

// The frame bytes around the UDP payload for dst's family.
std::uint32_t frame_overhead(const ping::peer_addr& dst);

// The link speed of the interface that fd's datagrams leave by, in bit/s, and its name; 0 when the
// interface does not tell.
std::uint64_t link_bps_of(int fd, std::string& iface);

}  // namespace zel::sat
