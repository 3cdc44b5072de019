// zel-tx's own warnings about a generator flow it added or modified: a destination host that does not
// resolve, and a frame larger than the sending interface lets through. The generator would refuse to send
// either; the operator hears of it when the flow is written instead of from the daemon's output.
#pragma once

#include "extlib/zelcfg/zelcfg.h"
#include "flowutil/settings.h"

namespace zel::flowutil {

// The largest frame size (counting the frame check sequence) that a packet socket sends on an interface of
// this MTU with these tags: the MTU, the Ethernet header, and one tag more only when the outer tag is a
// customer tag (0x8100), which is all the kernel allows beyond the MTU.
int tx_largest_frame_size(int mtu, int svlan_id, int cvlan_id);

// The MTU of an interface of this network namespace, or -1 when there is no such interface.
int tx_interface_mtu(const char* iface);

// Prints the warnings for one flow on standard error.
void tx_warn_entry(const util_settings* s, const zel_tx_flow* e);

}  // namespace zel::flowutil
