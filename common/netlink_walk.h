// The messages of one netlink datagram, walked as the kernel's NLMSG_OK and NLMSG_NEXT walk them, but with
// a message's unsigned length and the signed count of bytes left compared as what they are.
#pragma once

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>

namespace zel {

// Whether a whole message starts at h with left bytes of the datagram to go.
inline bool netlink_ok(const nlmsghdr* h, std::ptrdiff_t left) {
    return left >= static_cast<std::ptrdiff_t>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
           static_cast<std::ptrdiff_t>(h->nlmsg_len) <= left;
}

// The message after h; left loses the bytes of h with its padding (and may go below zero at the end, which
// netlink_ok then refuses).
template <class Header>
Header* netlink_next(Header* h, std::ptrdiff_t& left) {
    const auto step = static_cast<std::ptrdiff_t>(NLMSG_ALIGN(h->nlmsg_len));
    left -= step;
    return reinterpret_cast<Header*>(reinterpret_cast<std::uintptr_t>(h) + static_cast<std::uintptr_t>(step));
}

}  // namespace zel
