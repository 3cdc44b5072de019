// zel-tx's warnings about hosts and frame sizes.
#include "flowutil/tx/tx_warnings.h"

#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "common/unique_fd.h"
#include "testframe/layer_state.h"
#include "testframe/layout.h"

namespace zel::flowutil {

int tx_largest_frame_size(int mtu, int svlan_id, int cvlan_id) {
    const bool one_tag = (svlan_id >= 0) != (cvlan_id >= 0);
    return mtu + static_cast<int>(tf::kEthHdrLen + (one_tag ? tf::kVlanTagLen : 0) + tf::kFcsLen);
}

int tx_interface_mtu(const char* iface) {
    if (!iface || !iface[0] || std::strlen(iface) >= IFNAMSIZ) return -1;
    zel::unique_fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, iface, std::strlen(iface));
    if (ioctl(fd.get(), SIOCGIFMTU, &ifr) != 0) return -1;
    return ifr.ifr_mtu;
}

namespace {

// The generator resolves a host in its flow's IP family only; so does this check. A range of flows names one
// host many times: each name is asked once per run and family.
bool host_resolves(const char* host, int family) {
    static std::map<std::string, bool> known;
    const std::string key = std::to_string(family) + host;
    if (const auto k = known.find(key); k != known.end()) return k->second;
    addrinfo hints{};
    hints.ai_family = family == 6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &res);
    if (res) freeaddrinfo(res);
    return known[key] = rc == 0;
}

}  // namespace

void tx_warn_entry(const util_settings* s, const zel_tx_flow* e) {
    if (tf::is_udp(e->layer)) {
        char host[sizeof e->host + 1] = {};
        std::memcpy(host, e->host, sizeof e->host);
        if (!host_resolves(host, zel_tx_conf_family(e)))
            std::fprintf(stderr,
                         "Warning: flow %04d: destination host \"%s\" does not resolve; the generator cannot "
                         "send the flow.\n",
                         static_cast<int>(e->index), host);
    }
    // The interface the daemon of this directory sends on: the one the run names, else the flow's own.
    const char* run_iface = s->params.tx.iface;
    char own[sizeof e->iface + 1] = {};
    std::memcpy(own, e->iface, sizeof e->iface);
    const char* iface = run_iface && run_iface[0] ? run_iface : own;
    const int mtu = tx_interface_mtu(iface);
    if (mtu < 0) return;
    const int largest = tx_largest_frame_size(mtu, e->svlan_id, e->cvlan_id);
    int size = e->ext.sizes[0] != 0 ? 0 : e->frame_size;  // of a mix, its largest size
    for (int i = 0; i < ZEL_TX_MAX_SIZES && e->ext.sizes[i]; ++i) size = std::max<int>(size, e->ext.sizes[i]);
    if (size > largest)
        std::fprintf(stderr,
                     "Warning: flow %04d has frame size %d B, above the %d B that %s can send (MTU %d plus "
                     "header).\n",
                     static_cast<int>(e->index), size, largest, iface, mtu);
}

}  // namespace zel::flowutil
