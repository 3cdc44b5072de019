// Learning the interface's own IPv4 and IPv6 addresses without a call per frame: they are read once at start
// and again whenever the kernel announces a change of any address. The announcements come on a routing
// socket that raises SIGIO; its handler only sets a flag, which the reflect loop looks at after each receive
// and before it judges the frames it got, so a frame that arrives after a change is judged by the new
// addresses. The handler is installed with SA_RESTART: a wait for frames goes on through it.
#pragma once

#include "common/unique_fd.h"
#include "reflector/addresses.h"

namespace zel::refl {

struct addr_watch {
    zel::unique_fd events;  // the announcements; never read but to empty it
    unsigned ifindex = 0;
};

// Subscribes to the announcements first, then reads the addresses of iface into own, so that no change is
// missed in between. 0, or the failed call's error number after its system error on standard error.
int addr_watch_open(const char* iface, addr_watch& w, own_addrs& own);

// Whether a change was announced since the last refresh.
bool addr_watch_pending();

// Empties the announcements and reads the addresses anew into own; when they cannot be read, own stays as it
// was and the next announcement tries again.
void addr_watch_refresh(addr_watch& w, own_addrs& own);

}  // namespace zel::refl
