// Byte positions of the three kinds of test frame (L2, UDP, reflected UDP) and their fixed contents. Offsets
// "from the end" count back from the byte just behind the last byte handed to the socket; the frame check
// sequence is never in the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel::tf {

constexpr std::size_t kFrameBufSize = 9600;  // every frame buffer of the system
constexpr std::size_t kFcsLen = 4;           // counted in a flow's frame size, never in the buffer
constexpr std::uint16_t kDefaultEthertype = 0x88FC;
constexpr std::uint16_t kDefaultUdpPort = 20000;
constexpr std::uint16_t kEthertypeIpv4 = 0x0800;
constexpr std::uint16_t kEthertypeIpv6 = 0x86DD;
constexpr std::uint16_t kTpidCustomer = 0x8100;  // single tags, and the inner tag of two
constexpr std::uint16_t kTpidService = 0x88A8;   // outer tag of two

// Ethernet header.
constexpr std::size_t kEthDstOff = 0;
constexpr std::size_t kEthSrcOff = 6;
constexpr std::size_t kEthTypeOff = 12;  // Ethertype or first TPID
constexpr std::size_t kMacLen = 6;
constexpr std::size_t kEthHdrLen = 14;
constexpr std::size_t kVlanTagLen = 4;

// L2 trailer, located from the end.
constexpr std::size_t kL2TrailerLen = 14;
constexpr std::size_t kL2FlowIdFromEnd = 14;
constexpr std::size_t kL2SeqFromEnd = 12;
constexpr std::size_t kL2TxCounterFromEnd = 8;
constexpr std::size_t kL2RxCounterFromEnd = 4;
constexpr std::array<std::uint8_t, 4> kL2TxPlaceholder = {0xAB, 0xCD, 0xEF, 0x01};
constexpr std::array<std::uint8_t, 4> kL2RxPlaceholder = {0xD5, 0x80, 0xBF, 0x55};
static_assert(kL2FlowIdFromEnd - 2 == kL2SeqFromEnd && kL2SeqFromEnd - 4 == kL2TxCounterFromEnd &&
              kL2TxCounterFromEnd - 4 == kL2RxCounterFromEnd && kL2RxCounterFromEnd == 4);

// IPv4 header (no options) and UDP header, offsets inside each header.
constexpr std::size_t kIpHdrLen = 20;
constexpr std::size_t kIpVerIhlOff = 0;
constexpr std::size_t kIpTosOff = 1;
constexpr std::size_t kIpTotLenOff = 2;
constexpr std::size_t kIpIdOff = 4;
constexpr std::size_t kIpFragOff = 6;
constexpr std::size_t kIpTtlOff = 8;
constexpr std::size_t kIpProtoOff = 9;
constexpr std::size_t kIpCsumOff = 10;
constexpr std::size_t kIpSrcOff = 12;
constexpr std::size_t kIpDstOff = 16;
constexpr std::uint8_t kIpVerIhl = 0x45;
constexpr std::uint8_t kIpTtl = 64;
constexpr std::uint8_t kIpProtoUdp = 17;

constexpr std::size_t kUdpHdrLen = 8;
constexpr std::size_t kUdpSrcPortOff = 0;
constexpr std::size_t kUdpDstPortOff = 2;
constexpr std::size_t kUdpLenOff = 4;
constexpr std::size_t kUdpCsumOff = 6;
constexpr std::size_t kIpUdpHdrLen = kIpHdrLen + kUdpHdrLen;  // payload starts at H + 28
static_assert(kIpUdpHdrLen == 28);

// IPv6 header (no extension headers: UDP follows at once), offsets inside the header. The traffic class
// spans the low nibble of byte 0 and the high nibble of byte 1; the flow label is 0.
constexpr std::size_t kIp6HdrLen = 40;
constexpr std::size_t kIp6VerTcOff = 0;
constexpr std::size_t kIp6PayloadLenOff = 4;
constexpr std::size_t kIp6NextHdrOff = 6;
constexpr std::size_t kIp6HopLimitOff = 7;
constexpr std::size_t kIp6SrcOff = 8;
constexpr std::size_t kIp6DstOff = 24;
constexpr std::size_t kIp6AddrLen = 16;
constexpr std::uint8_t kIp6Version = 6;
constexpr std::uint8_t kIp6HopLimit = 255;
constexpr std::size_t kIp6UdpHdrLen = kIp6HdrLen + kUdpHdrLen;  // payload starts at H + 48
static_assert(kIp6UdpHdrLen == 48 && kIp6DstOff + kIp6AddrLen == kIp6HdrLen);
// The IPv6 header is this much longer than the IPv4 one, and so is every IPv6 frame's smallest size.
constexpr std::size_t kIp6ExtraLen = kIp6HdrLen - kIpHdrLen;
// Smallest frame sizes (S, with the frame check sequence) of UDP flows: the Ethernet minimum for IPv4 and
// as many payload bytes (18) behind the longer header for IPv6.
constexpr int kMinFrameSizeIpv4 = 64;
constexpr int kMinFrameSizeIpv6 = kMinFrameSizeIpv4 + static_cast<int>(kIp6ExtraLen);
static_assert(kMinFrameSizeIpv6 == 84);

// Sender test packet (payload of a UDP test frame).
constexpr std::size_t kSndSeqOff = 0;
constexpr std::size_t kSndTsSecOff = 4;
constexpr std::size_t kSndTsFracOff = 8;
constexpr std::size_t kSndErrEstOff = 12;
constexpr std::size_t kSndPaddingOff = 14;
constexpr std::array<std::uint8_t, 2> kErrorEstimate = {0x00, 0x01};

// Receive timestamp trailer: the last 8 bytes of UDP and reflected UDP test frames.
constexpr std::size_t kRxTsTrailerLen = 8;
constexpr std::size_t kRxTsSecFromEnd = 8;
constexpr std::size_t kRxTsFracFromEnd = 4;
constexpr std::array<std::uint8_t, 8> kNoTimestampMarker = {0xEF, 0xBE, 0xAD, 0xDE, 0x6A, 0x6A, 0x37, 0x13};

// Reflector test packet (payload of a reflected UDP test frame).
constexpr std::size_t kRefSeqOff = 0;
constexpr std::size_t kRefTsSecOff = 4;
constexpr std::size_t kRefTsFracOff = 8;
constexpr std::size_t kRefErrEstOff = 12;
constexpr std::size_t kRefMbz1Off = 14;
constexpr std::size_t kRefRxTsSecOff = 16;
constexpr std::size_t kRefRxTsFracOff = 20;
constexpr std::size_t kRefSndSeqOff = 24;
constexpr std::size_t kRefSndTsSecOff = 28;
constexpr std::size_t kRefSndTsFracOff = 32;
constexpr std::size_t kRefSndErrEstOff = 36;
constexpr std::size_t kRefMbz2Off = 38;
constexpr std::size_t kRefSndTtlOff = 40;
constexpr std::size_t kRefFixedLen = 41;  // fields up to and including the Sender TTL
constexpr std::size_t kRefMinPayload = kRefFixedLen + kRxTsTrailerLen;
constexpr std::uint8_t kRefSenderTtl = 255;
static_assert(kRefMinPayload == 49);
static_assert(kRefSndTsFracOff + 4 == kRefSndErrEstOff && kRefSndTtlOff + 1 == kRefFixedLen);

// Socket metadata mark.
constexpr std::uint32_t kMarkSignature = 0xAABBCC;
constexpr int kMarkKindL2 = 5;
constexpr int kMarkKindUdp = 3;
constexpr int kMarkKindOther = 1;

}  // namespace zel::tf
