// The raw socket's side of the send pass: hands a batch of frames to the kernel with one sendmmsg call, each
// frame with its socket metadata mark. Where the kernel takes the mark per message (a control message, probed
// once at start) every message carries its own; otherwise the socket option is set, only when the mark
// differs from the one the socket has, between runs of frames of one mark. Reads the wall clock for the send
// timestamps.
#pragma once

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <cstdint>
#include <span>

#include "generator/send_pass.h"
#include "testframe/ntp.h"

namespace gen {

// True when the kernel accepts SO_MARK as a control message on this packet socket. Nothing is sent: the probe
// offers a message longer than any interface takes, which the kernel refuses only after reading the control
// messages.
bool mark_cmsg_supported(int fd, const sockaddr_ll& addr);

class frame_sender {
  public:
    frame_sender(int fd, const sockaddr_ll& addr, bool mark_per_message);

    bool wall_clock(tf::ntp_ts& ts);
    void send(std::span<const out_frame> batch, std::span<bool> sent);

  private:
    void send_run(std::span<const out_frame> run, std::span<bool> sent, bool with_mark);

    int fd_;
    sockaddr_ll addr_;
    bool per_message_;
    bool mark_known_ = false;  // the socket option holds mark_
    std::uint32_t mark_ = 0;
    struct control {
        alignas(cmsghdr) unsigned char buf[CMSG_SPACE(sizeof(std::uint32_t))];
    };
    mmsghdr msgs_[kSendBatch];
    iovec iov_[kSendBatch];
    control ctl_[kSendBatch];
};

}  // namespace gen
