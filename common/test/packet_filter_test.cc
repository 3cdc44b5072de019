// The receivers' kernel filters, run by the kernel itself: in a network namespace of the test's own, frames
// built as byte arrays are sent on the loopback interface, where the kernel takes an outer VLAN tag out of
// the frame as any interface does, and a packet socket with the filter attached shows which ones pass. Each
// frame is followed by a sentinel that passes, so a frame that is held back shows as the sentinel coming
// first. Needs root for the namespace: skipped with the reason without it, failed when CI is set. (Frames
// shorter than an Ethernet header, which the analyzer's filters let through, cannot be sent on Ethernet.)
#include "common/packet_filter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/packet_socket.h"

namespace zel::pkt {
namespace {

constexpr std::uint16_t kEthertype = 0x88B6;
constexpr std::uint16_t kBase = 20000;
constexpr std::uint8_t kHost[6] = {0, 0, 0, 0, 0, 0};  // the loopback interface's own address
constexpr std::uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct frame_spec {
    const char* what;
    std::vector<std::uint16_t> tags;  // TPIDs of the tags in front of the Ethertype, outermost first
    std::uint16_t ethertype = ETH_P_IP;
    std::uint8_t proto = 17;
    std::uint16_t sport = kBase + 5, dport = kBase;
    std::size_t size = 64;  // without tags
    bool broadcast = false;
    bool pass = false;
    std::vector<std::uint8_t> options{};  // IPv4 options, counted in the header length byte unless ver_ihl
    std::uint8_t ver_ihl = 0;             // 0: version 4 and the header's own length
};

std::vector<std::uint8_t> build(const frame_spec& s, std::uint8_t id) {
    // Both addresses in one piece: the frame starts as a copy of it.
    std::uint8_t addrs[12] = {0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0x01};
    const std::uint8_t* dst = s.broadcast ? kBroadcast : kHost;
    std::copy(dst, dst + 6, addrs);
    std::vector<std::uint8_t> f(std::begin(addrs), std::end(addrs));
    auto be16 = [&](std::uint16_t v) {
        f.push_back(static_cast<std::uint8_t>(v >> 8));
        f.push_back(static_cast<std::uint8_t>(v));
    };
    for (std::size_t i = 0; i < s.tags.size(); ++i) {
        be16(s.tags[i]);
        be16(static_cast<std::uint16_t>(100 + i));
    }
    be16(s.ethertype);
    const std::size_t ip = f.size();
    f.resize(ip + (s.size > 14 ? s.size - 14 : 0), 0);
    const bool v6 = s.ethertype == 0x86DD;
    const std::size_t udp = ip + (v6 ? 40 : 20 + s.options.size());
    if (v6 && f.size() >= ip + 40) {
        // Version 6 (or ver_ihl's top nibble), next header proto.
        f[ip] = s.ver_ihl != 0 ? s.ver_ihl : 0x60;
        f[ip + 6] = s.proto;
    } else if (!v6 && f.size() >= ip + 20) {
        f[ip] = s.ver_ihl != 0 ? s.ver_ihl : static_cast<std::uint8_t>(0x40 | (20 + s.options.size()) / 4);
        f[ip + 9] = s.proto;
    }
    if (f.size() >= udp) std::copy(s.options.begin(), s.options.end(), f.begin() + ip + 20);
    if (f.size() >= udp + 4) {
        f[udp] = static_cast<std::uint8_t>(s.sport >> 8);
        f[udp + 1] = static_cast<std::uint8_t>(s.sport);
        f[udp + 2] = static_cast<std::uint8_t>(s.dport >> 8);
        f[udp + 3] = static_cast<std::uint8_t>(s.dport);
    }
    f.back() = id;
    return f;
}

class PacketFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        if (unshare(CLONE_NEWNET) != 0) {
            if (std::getenv("CI") != nullptr)
                FAIL() << "cannot make a network namespace: " << std::strerror(errno);
            GTEST_SKIP() << "needs root for a network namespace of its own: " << std::strerror(errno);
        }
        zel::unique_fd s(socket(AF_INET, SOCK_DGRAM, 0));
        ifreq ifr{};
        std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
        ASSERT_EQ(ioctl(s.get(), SIOCGIFFLAGS, &ifr), 0);
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        ASSERT_EQ(ioctl(s.get(), SIOCSIFFLAGS, &ifr), 0);
        int err = 0;
        socket_setup tx;
        tx.iface = "lo";
        tx.aux_data = false;
        tx_ = open_packet_socket(tx, &err);  // never bound: it sends only
        ASSERT_TRUE(tx_) << std::strerror(err);
    }

    // Sends every case, each followed by the sentinel, through a socket with the program attached.
    void run(const filter_program& prog, const frame_spec& sentinel, const std::vector<frame_spec>& cases) {
        int err = 0;
        socket_setup rx;
        rx.iface = "lo";
        rx.filter = prog.view();
        zel::unique_fd fd = open_bound_socket(rx, &err);
        ASSERT_TRUE(fd) << std::strerror(err);
        ASSERT_TRUE(send(build(sentinel, 0xFF)));
        ASSERT_EQ(next(fd.get()), 0xFF) << "the sentinel must pass";
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto id = static_cast<std::uint8_t>(i + 1);
            ASSERT_TRUE(send(build(cases[i], id)));
            ASSERT_TRUE(send(build(sentinel, 0xFF)));
            const int first = next(fd.get());
            EXPECT_EQ(first, cases[i].pass ? id : 0xFF) << cases[i].what;
            if (first == id) {
                EXPECT_EQ(next(fd.get()), 0xFF) << cases[i].what;
            }
        }
    }

    bool send(const std::vector<std::uint8_t>& f) {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        to.sll_halen = 6;
        return sendto(tx_.get(), f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(f.size());
    }

    // The id (last byte) of the next frame that passes, or -1 when none comes within a second.
    static int next(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1) return -1;
        std::uint8_t buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? buf[n - 1] : -1;
    }

    zel::unique_fd tx_;
};

TEST_F(PacketFilter, L2TestFrames) {
    frame_spec sentinel{"sentinel", {}};
    sentinel.ethertype = kEthertype;
    auto l2 = [](const char* what, std::vector<std::uint16_t> tags, std::uint16_t type, bool pass) {
        frame_spec s{what, std::move(tags)};
        s.ethertype = type;
        s.pass = pass;
        return s;
    };
    std::vector<frame_spec> cases = {
        l2("untagged, test Ethertype", {}, kEthertype, true),
        l2("untagged, IPv4", {}, ETH_P_IP, false),
        l2("one tag (removed by the kernel)", {0x8100}, kEthertype, true),
        l2("one tag, IPv4 behind it", {0x8100}, ETH_P_IP, false),
        l2("outer 0x88A8 removed, inner 0x8100 left", {0x88A8, 0x8100}, kEthertype, true),
        l2("two 0x8100 tags", {0x8100, 0x8100}, kEthertype, true),
        l2("outer removed, inner 0x88A8 left", {0x88A8, 0x88A8}, kEthertype, false),
        l2("three tags", {0x88A8, 0x8100, 0x8100}, kEthertype, false),
    };
    frame_spec bcast = l2("broadcast", {}, kEthertype, false);
    bcast.broadcast = true;
    cases.push_back(bcast);
    frame_spec exact = l2("15 bytes: the trailer overlaps the header", {}, kEthertype, true);
    exact.size = 15;
    cases.push_back(exact);
    run(l2_filter(kEthertype), sentinel, cases);
}

TEST_F(PacketFilter, UdpTestFrames) {
    frame_spec sentinel{"sentinel", {}};
    sentinel.pass = true;
    auto udp = [](const char* what, std::uint16_t sport, std::uint16_t dport, bool pass) {
        frame_spec s{what, {}};
        s.sport = sport;
        s.dport = dport;
        s.pass = pass;
        return s;
    };
    std::vector<frame_spec> cases = {
        udp("SENDER: base+5 to base", kBase + 5, kBase, true),
        udp("REFLECTED: base to base+5", kBase, kBase + 5, true),
        udp("to base+9999, beyond the table (reported)", kBase, kBase + 9999, true),
        udp("to 65535", 7, 65535, true),
        udp("base to base", kBase, kBase, false),
        udp("base-1 to base", kBase - 1, kBase, false),
        udp("to base-1", kBase + 5, kBase - 1, false),
        udp("to another port", 53, 53, false),
    };
    frame_spec tcp = udp("TCP", kBase + 5, kBase, false);
    tcp.proto = 6;
    cases.push_back(tcp);
    frame_spec arp = udp("not IPv4", kBase + 5, kBase, false);
    arp.ethertype = ETH_P_ARP;
    cases.push_back(arp);
    frame_spec tagged = udp("one tag removed", kBase + 5, kBase, true);
    tagged.tags = {0x8100};
    cases.push_back(tagged);
    frame_spec two = udp("outer removed, inner 0x8100 left", kBase, kBase + 3, true);
    two.tags = {0x88A8, 0x8100};
    cases.push_back(two);
    frame_spec inner_other = udp("outer removed, inner 0x88A8 left", kBase, kBase + 3, false);
    inner_other.tags = {0x88A8, 0x88A8};
    cases.push_back(inner_other);
    frame_spec len42 = udp("42 bytes: no payload", kBase + 5, kBase, false);
    len42.size = 42;
    cases.push_back(len42);
    frame_spec len43 = udp("43 bytes", kBase + 5, kBase, true);
    len43.size = 43;
    cases.push_back(len43);
    frame_spec len46 = udp("46 bytes behind two tags: 42 after the inner one", kBase + 5, kBase, false);
    len46.tags = {0x88A8, 0x8100};
    len46.size = 42;
    cases.push_back(len46);
    frame_spec bcast = udp("broadcast", kBase + 5, kBase, false);
    bcast.broadcast = true;
    cases.push_back(bcast);
    // IPv6: the same port rules behind the 40-byte header; UDP must be its next header.
    auto udp6 = [&](const char* what, std::uint16_t sport, std::uint16_t dport, std::size_t size, bool pass) {
        frame_spec f = udp(what, sport, dport, pass);
        f.ethertype = 0x86DD;
        f.size = size;
        return f;
    };
    cases.push_back(udp6("IPv6 SENDER", kBase + 5, kBase, 84, true));
    cases.push_back(udp6("IPv6 REFLECTED", kBase, kBase + 5, 84, true));
    cases.push_back(udp6("IPv6 base to base", kBase, kBase, 84, false));
    cases.push_back(udp6("IPv6 to another port", 53, 53, 84, false));
    cases.push_back(udp6("IPv6 62 bytes: no payload", kBase + 5, kBase, 62, false));
    cases.push_back(udp6("IPv6 63 bytes", kBase + 5, kBase, 63, true));
    cases.push_back(udp6("IPv6 hop-by-hop header before UDP", kBase + 5, kBase, 84, false));
    cases.back().proto = 0;
    cases.push_back(udp6("IPv6 behind a removed tag", kBase, kBase + 3, 84, true));
    cases.back().tags = {0x8100};
    run(udp_filter(kBase), sentinel, cases);
}

TEST_F(PacketFilter, ReflectorFrames) {
    frame_spec sentinel{"sentinel", {}};
    sentinel.sport = kBase + 1;
    sentinel.dport = kBase;
    auto refl = [](const char* what, std::uint16_t dport, std::size_t size, bool pass) {
        frame_spec s{what, {}};
        s.sport = kBase + 1;
        s.dport = dport;
        s.size = size;
        s.pass = pass;
        return s;
    };
    std::vector<frame_spec> cases = {
        refl("to the port, 64 bytes", kBase, 64, true),  refl("to the port, 56 bytes", kBase, 56, true),
        refl("to the port, 55 bytes", kBase, 55, false), refl("to another port", kBase + 1, 64, false),
        refl("1514 bytes", kBase, 1514, true),
    };
    frame_spec tcp = refl("TCP", kBase, 64, false);
    tcp.proto = 6;
    cases.push_back(tcp);
    frame_spec other_type = refl("IPv6 Ethertype", kBase, 64, false);
    other_type.ethertype = 0x86DD;
    cases.push_back(other_type);
    auto refl6 = [&](const char* what, std::size_t size, bool pass) {
        frame_spec f = refl(what, kBase, size, pass);
        f.ethertype = 0x86DD;
        return f;
    };
    cases.push_back(refl6("IPv6 to the port, 76 bytes", 76, true));
    cases.push_back(refl6("IPv6 to the port, 75 bytes", 75, false));
    cases.push_back(refl6("IPv6 to the port, 1514 bytes", 1514, true));
    cases.push_back(refl6("IPv6 to another port", 84, false));
    cases.back().dport = kBase + 1;
    cases.push_back(refl6("IPv6 from the port", 84, false));
    cases.back().sport = kBase;
    cases.push_back(refl6("IPv6 extension header before UDP", 84, false));
    cases.back().proto = 60;
    cases.push_back(refl6("version 4 behind the IPv6 Ethertype", 84, false));
    cases.back().ver_ihl = 0x45;
    cases.push_back(refl6("IPv6 behind a removed tag", 84, true));
    cases.back().tags = {0x8100};
    cases.push_back(refl("from the port", kBase, 64, false));
    cases.back().sport = kBase;
    cases.push_back(refl("version 6 behind the IPv4 Ethertype", kBase, 64, false));
    cases.back().ver_ihl = 0x65;
    cases.push_back(refl("options, the port behind them", kBase, 68, true));
    cases.back().options = {0x01, 0x01, 0x01, 0x00};
    // The port two bytes into the options, where it would be without them; the real port behind them.
    cases.push_back(refl("options hiding the port", 53, 68, false));
    cases.back().options = {0x01, 0x01, 0x4E, 0x20};
    frame_spec tagged_opts = refl("one tag removed, options", kBase, 72, true);
    tagged_opts.tags = {0x8100};
    tagged_opts.options = {0x94, 0x04, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00};
    cases.push_back(tagged_opts);
    frame_spec tagged = refl("one tag removed", kBase, 64, true);
    tagged.tags = {0x8100};
    cases.push_back(tagged);
    frame_spec two = refl("two tags, outer removed", kBase, 64, true);
    two.tags = {0x88A8, 0x8100};
    cases.push_back(two);
    frame_spec two_short = refl("two tags, 56 bytes behind the inner one", kBase, 55, false);
    two_short.tags = {0x88A8, 0x8100};
    cases.push_back(two_short);
    frame_spec bcast = refl("broadcast", kBase, 64, false);
    bcast.broadcast = true;
    cases.push_back(bcast);
    run(reflector_filter(kBase), sentinel, cases);
}

TEST(RemovedTag, TheFlagDecides) {
    EXPECT_TRUE(removed_tag_of(TP_STATUS_VLAN_VALID, 0).present) << "priority tag, TCI 0";
    EXPECT_EQ(removed_tag_of(TP_STATUS_VLAN_VALID, 0x6064).tci, 0x6064);
    EXPECT_TRUE(removed_tag_of(0, 0x0064).present) << "a TCI without the flag";
    EXPECT_FALSE(removed_tag_of(0, 0).present);
}

}  // namespace
}  // namespace zel::pkt
