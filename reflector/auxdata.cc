// Walk over the packet socket's control messages for the removed VLAN tag.
#include "reflector/auxdata.h"

#include <cstring>

namespace refl {

std::uint16_t removed_vlan_tci(const msghdr& msg) {
    const auto* base = static_cast<const unsigned char*>(msg.msg_control);
    if (base == nullptr) return 0;
    for (const cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm != nullptr;
         cm = CMSG_NXTHDR(const_cast<msghdr*>(&msg), const_cast<cmsghdr*>(cm))) {
        if (cm->cmsg_len < sizeof(cmsghdr)) break;
        const auto start = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(cm) - base);
        if (cm->cmsg_len > msg.msg_controllen - start) break;
        if (cm->cmsg_level != SOL_PACKET || cm->cmsg_type != PACKET_AUXDATA) continue;
        if (cm->cmsg_len < CMSG_LEN(sizeof(tpacket_auxdata))) continue;
        tpacket_auxdata aux;
        std::memcpy(&aux, CMSG_DATA(cm), sizeof aux);
        if (aux.tp_vlan_tci != 0) return aux.tp_vlan_tci;
    }
    return 0;
}

}  // namespace refl
