// reflector-bench-stamp-gap: how long the reflector's own code keeps a reply between its send timestamp and
// the send, side by side for the two ways of writing a reply: the whole rewrite after the clock read (as the
// reflector did it: reflect_rewrite with the send time) and the times alone after it (as it does now: the
// reply prepared first, then reflect_stamp). The datagrams carry a UDP checksum, as an ordinary socket's do;
// the system's own frames carry none, which leaves only the writes. Best of many tries, in nanoseconds.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "reflector/reflect.h"
#include "testframe/be.h"

namespace {

constexpr std::uint16_t kPort = 20000;
constexpr int kTries = 5000;

// An accepted UDP datagram to kPort of len bytes with a nonzero checksum.
bool accepted(refl::frame_buf buf, std::size_t len, refl::rx_frame& f) {
    for (std::size_t i = 0; i < len; ++i) buf[i] = static_cast<std::uint8_t>(i * 7);
    buf[tf::kEthSrcOff] = 0x02;
    tf::put_be16(buf, tf::kEthTypeOff, tf::kEthertypeIpv4);
    buf[refl::kIpOff + tf::kIpVerIhlOff] = tf::kIpVerIhl;
    tf::put_be16(buf, refl::kIpOff + tf::kIpFragOff, 0);
    tf::put_be32(buf, refl::kIpOff + tf::kIpSrcOff, 0xC6120001);
    tf::put_be32(buf, refl::kIpOff + tf::kIpDstOff, 0xC6120002);
    buf[refl::kIpOff + tf::kIpProtoOff] = tf::kIpProtoUdp;
    tf::put_be16(buf, refl::kUdpOff + tf::kUdpDstPortOff, kPort);
    tf::put_be16(buf, refl::kUdpOff + tf::kUdpCsumOff, 0x1234);
    static const refl::own_addrs none;  // any unicast destination
    return refl::reflect_accept(buf, len, 0, kPort, none, f) == refl::kReflect;
}

double ns(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

}  // namespace

int main() {
    static std::array<std::uint8_t, tf::kFrameBufSize> storage;
    const refl::frame_buf buf(storage);
    constexpr tf::ntp_ts kRx{0xE0000011, 1}, kNow{0xE0000011, 2};
    std::printf("%-12s %22s %22s\n", "datagram", "whole rewrite (before)", "times alone (now)");
    for (const std::size_t len : {std::size_t{128}, std::size_t{1514}, std::size_t{9000}}) {
        double whole = 1e18, alone = 1e18;
        for (int i = 0; i < kTries; ++i) {
            refl::rx_frame f;
            if (!accepted(buf, len, f)) return 1;
            auto t0 = std::chrono::steady_clock::now();
            if (refl::reflect_rewrite(buf, f, kRx, kNow) == 0) return 1;
            whole = std::min(whole, ns(std::chrono::steady_clock::now() - t0));

            if (!accepted(buf, len, f)) return 1;
            refl::pending_reply r;
            if (refl::reflect_prepare(buf, f, kRx, r) == 0) return 1;
            t0 = std::chrono::steady_clock::now();
            refl::reflect_stamp(buf, r, kNow);
            alone = std::min(alone, ns(std::chrono::steady_clock::now() - t0));
        }
        std::printf("%-12zu %19.0f ns %19.0f ns\n", len, whole, alone);
    }
}
