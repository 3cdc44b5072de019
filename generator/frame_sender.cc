// Batched sends on the raw packet socket.
#include "generator/frame_sender.h"

#include <sys/time.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zel::gen {

namespace {

void put_mark(unsigned char* buf, std::uint32_t mark) {
    auto* c = reinterpret_cast<cmsghdr*>(buf);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SO_MARK;
    c->cmsg_len = CMSG_LEN(sizeof mark);
    std::memcpy(CMSG_DATA(c), &mark, sizeof mark);
}

}  // namespace

bool mark_cmsg_supported(int fd, const sockaddr_ll& addr) {
    // Longer than the largest interface MTU with every header: refused with EMSGSIZE, after the control
    // messages were read, and never sent.
    std::vector<unsigned char> big(256 * 1024);
    alignas(cmsghdr) unsigned char ctl[CMSG_SPACE(sizeof(std::uint32_t))] = {};
    put_mark(ctl, 0);
    iovec iov{big.data(), big.size()};
    msghdr m{};
    m.msg_name = const_cast<sockaddr_ll*>(&addr);
    m.msg_namelen = sizeof addr;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = ctl;
    m.msg_controllen = sizeof ctl;
    return sendmsg(fd, &m, 0) < 0 && errno == EMSGSIZE;
}

frame_sender::frame_sender(int fd, bool mark_per_message) : fd_(fd), per_message_(mark_per_message) {
    std::memset(msgs_, 0, sizeof msgs_);
    // No destination per message: the socket is bound to the same link-layer address record, and the kernel
    // then takes the bound device without looking it up for every frame.
    for (std::size_t k = 0; k < kSendBatch; ++k) {
        msghdr& m = msgs_[k].msg_hdr;
        m.msg_iov = &iov_[k];
        m.msg_iovlen = 1;
    }
}

bool frame_sender::wall_clock(zel::tf::ntp_ts& ts) {
    timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) {
        std::perror("gettimeofday");
        return false;
    }
    ts = zel::tf::ntp_from_unix(tv.tv_sec, tv.tv_usec);
    return true;
}

bool frame_sender::set_socket_mark(std::uint32_t mark) {
    if (setsockopt(fd_, SOL_SOCKET, SO_MARK, &mark, sizeof mark) == 0) {
        mark_ = mark;
        mark_known_ = true;
        return true;
    }
    std::perror("socket metadata");
    mark_known_ = false;
    return false;
}

void frame_sender::send(std::span<const out_frame> batch, std::span<bool> sent) {
    std::array<bool, kSendBatch> skip_all{};
    const std::span<bool> skip(skip_all.data(), batch.size());
    if (per_message_) {
        // The socket keeps the mark of the last batch of one kind, so that such batches (the usual case)
        // need no control messages; a frame whose mark differs carries its own.
        bool uniform = true;
        for (const out_frame& f : batch) uniform &= f.mark == batch[0].mark;
        if (uniform && (!mark_known_ || mark_ != batch[0].mark)) set_socket_mark(batch[0].mark);
        send_run(batch, 0, batch.size(), sent, skip, true);
        return;
    }
    std::size_t i = 0;
    while (i < batch.size()) {
        std::size_t j = i + 1;
        while (j < batch.size() && batch[j].mark == batch[i].mark) ++j;
        const std::uint32_t mark = batch[i].mark;
        // A failure is reported; the frames go all the same, without the new mark, and the next run tries
        // again.
        if (!mark_known_ || mark_ != mark) set_socket_mark(mark);
        send_run(batch, i, j, sent, skip, false);
        i = j;
    }
}

void frame_sender::send_run(std::span<const out_frame> batch, std::size_t from, std::size_t to,
                            std::span<bool> sent, std::span<bool> skip, bool with_mark) {
    const std::size_t n = to - from;
    for (std::size_t k = 0; k < n; ++k) {
        const out_frame& f = batch[from + k];
        iov_[k].iov_base = const_cast<std::uint8_t*>(f.bytes.data());
        iov_[k].iov_len = f.bytes.size();
        msghdr& m = msgs_[k].msg_hdr;
        if (with_mark && !(mark_known_ && mark_ == f.mark)) {
            put_mark(ctl_[k].buf, f.mark);
            m.msg_control = ctl_[k].buf;
            m.msg_controllen = sizeof ctl_[k].buf;
        } else {
            m.msg_control = nullptr;
            m.msg_controllen = 0;
        }
    }
    std::size_t i = 0;
    while (i < n) {
        if (skip[from + i]) {
            sent[from + i] = false;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && !skip[from + j]) ++j;
        // Stops at the first frame the kernel does not take; that frame is tried alone next, so that its
        // error is the one reported and the frames behind it still go (but for those of its own flow).
        const int r = sendmmsg(fd_, &msgs_[i], static_cast<unsigned>(j - i), 0);
        if (r > 0) {
            for (int k = 0; k < r; ++k) sent[from + i + static_cast<std::size_t>(k)] = true;
            i += static_cast<std::size_t>(r);
        } else {
            std::perror("sendto");
            sent[from + i] = false;
            for (std::size_t k = from + i + 1; k < batch.size(); ++k)
                if (batch[k].flow == batch[from + i].flow) skip[k] = true;
            ++i;
        }
    }
}

}  // namespace zel::gen
