// The raw socket's side of the send pass: hands a batch of frames to the kernel with one sendmmsg call, each
// frame with its socket metadata mark. The socket option holds the mark of the frames sent last; where the
// kernel takes the mark per message (a control message, probed once at start), a frame whose mark differs
// from the socket's carries its own, otherwise the option is changed between runs of frames of one mark.
// Reads the wall clock for the send timestamps.
#pragma once

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <cstdint>
#include <span>

#include "generator/send_pass.h"
#include "testframe/ntp.h"

namespace zel::gen {

// True when the kernel accepts SO_MARK as a control message on this packet socket. Nothing is sent: the probe
// offers a message longer than any interface takes, which the kernel refuses only after reading the control
// messages.
bool mark_cmsg_supported(int fd, const sockaddr_ll& addr);

class frame_sender {
  public:
    // fd: the raw socket, bound to the interface's link-layer address record.
    frame_sender(int fd, bool mark_per_message);

    bool wall_clock(zel::tf::ntp_ts& ts);
    void send(std::span<const out_frame> batch, std::span<bool> sent);

  private:
    // Sends the frames in order; with_mark: each frame whose mark is not the socket's carries its own. A
    // frame behind a failed one of the same flow is not sent (skip, over the whole batch from run's start
    // on).
    void send_run(std::span<const out_frame> batch, std::size_t from, std::size_t to, std::span<bool> sent,
                  std::span<bool> skip, bool with_mark);
    bool set_socket_mark(std::uint32_t mark);

    int fd_;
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

}  // namespace zel::gen
