// The msghdr of one recvmsg into one buffer, with the sender's address and room for control messages, as
// every receiver on a packet or UDP socket sets it up.
#pragma once

#include <sys/socket.h>

#include <cstddef>

namespace zel {

inline msghdr receive_header(void* from, socklen_t from_len, iovec* iov, void* control,
                             std::size_t control_len) {
    msghdr m{};
    m.msg_name = from;
    m.msg_namelen = from_len;
    m.msg_iov = iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = control_len;
    return m;
}

}  // namespace zel
