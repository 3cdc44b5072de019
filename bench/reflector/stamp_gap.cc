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
bool accepted(zel::refl::frame_buf buf, std::size_t len, zel::refl::rx_frame& f) {
    for (std::size_t i = 0; i < len; ++i) buf[i] = static_cast<std::uint8_t>(i * 7);
    buf[zel::tf::kEthSrcOff] = 0x02;
    zel::tf::put_be16(buf, zel::tf::kEthTypeOff, zel::tf::kEthertypeIpv4);
    buf[zel::refl::kIpOff + zel::tf::kIpVerIhlOff] = zel::tf::kIpVerIhl;
    zel::tf::put_be16(buf, zel::refl::kIpOff + zel::tf::kIpFragOff, 0);
    zel::tf::put_be32(buf, zel::refl::kIpOff + zel::tf::kIpSrcOff, 0xC6120001);
    zel::tf::put_be32(buf, zel::refl::kIpOff + zel::tf::kIpDstOff, 0xC6120002);
    buf[zel::refl::kIpOff + zel::tf::kIpProtoOff] = zel::tf::kIpProtoUdp;
    zel::tf::put_be16(buf, zel::refl::kUdpOff + zel::tf::kUdpDstPortOff, kPort);
    zel::tf::put_be16(buf, zel::refl::kUdpOff + zel::tf::kUdpCsumOff, 0x1234);
    static const zel::refl::own_addrs none;  // any unicast destination
    return zel::refl::reflect_accept(buf, len, 0, kPort, none, f) == zel::refl::kReflect;
}

double ns(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

}  // namespace

int main() {
    static std::array<std::uint8_t, zel::tf::kFrameBufSize> storage;
    const zel::refl::frame_buf buf(storage);
    constexpr zel::tf::ntp_ts kRx{0xE0000011, 1}, kNow{0xE0000011, 2};
    std::printf("%-12s %22s %22s\n", "datagram", "whole rewrite (before)", "times alone (now)");
    for (const std::size_t len : {std::size_t{128}, std::size_t{1514}, std::size_t{9000}}) {
        double whole = 1e18, alone = 1e18;
        for (int i = 0; i < kTries; ++i) {
            zel::refl::rx_frame f;
            if (!accepted(buf, len, f)) return 1;
            auto t0 = std::chrono::steady_clock::now();
            if (zel::refl::reflect_rewrite(buf, f, kRx, kNow) == 0) return 1;
            whole = std::min(whole, ns(std::chrono::steady_clock::now() - t0));

            if (!accepted(buf, len, f)) return 1;
            zel::refl::pending_reply r;
            if (zel::refl::reflect_prepare(buf, f, kRx, r) == 0) return 1;
            t0 = std::chrono::steady_clock::now();
            zel::refl::reflect_stamp(buf, r, kNow);
            alone = std::min(alone, ns(std::chrono::steady_clock::now() - t0));
        }
        std::printf("%-12zu %19.0f ns %19.0f ns\n", len, whole, alone);
    }
}
