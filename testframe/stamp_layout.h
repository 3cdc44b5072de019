// Byte positions of the two unauthenticated packets of a STAMP exchange (the session-sender's and the
// session-reflector's, both 44 bytes before any TLV) and of the TLVs that may follow them, with the codes of
// the TLV types, flags and timing registries this system speaks. The reflector's base packet keeps the
// fields of the TWAMP Light reflector packet where they are; the sender's is padded so that both have the
// same length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "testframe/layout.h"

namespace zel::tf::stamp {

constexpr std::uint16_t kPort = 862;  // the registered port of the protocol

// Session-sender test packet.
constexpr std::size_t kSndSeqOff = zel::tf::kSndSeqOff;
constexpr std::size_t kSndTsSecOff = zel::tf::kSndTsSecOff;
constexpr std::size_t kSndTsFracOff = zel::tf::kSndTsFracOff;
constexpr std::size_t kSndErrEstOff = zel::tf::kSndErrEstOff;
constexpr std::size_t kSndSsidOff = 14;
constexpr std::size_t kSndMbzOff = 16;  // 28 zero bytes
constexpr std::size_t kBaseLen = 44;    // both packets, before any TLV

// Session-reflector test packet.
constexpr std::size_t kRefSeqOff = zel::tf::kRefSeqOff;
constexpr std::size_t kRefTsSecOff = zel::tf::kRefTsSecOff;
constexpr std::size_t kRefTsFracOff = zel::tf::kRefTsFracOff;
constexpr std::size_t kRefErrEstOff = zel::tf::kRefErrEstOff;
constexpr std::size_t kRefSsidOff = 14;
constexpr std::size_t kRefRxTsSecOff = zel::tf::kRefRxTsSecOff;
constexpr std::size_t kRefRxTsFracOff = zel::tf::kRefRxTsFracOff;
constexpr std::size_t kRefSndSeqOff = zel::tf::kRefSndSeqOff;
constexpr std::size_t kRefSndTsSecOff = zel::tf::kRefSndTsSecOff;
constexpr std::size_t kRefSndTsFracOff = zel::tf::kRefSndTsFracOff;
constexpr std::size_t kRefSndErrEstOff = zel::tf::kRefSndErrEstOff;
constexpr std::size_t kRefMbz2Off = zel::tf::kRefMbz2Off;
constexpr std::size_t kRefSndTtlOff = zel::tf::kRefSndTtlOff;
constexpr std::size_t kRefMbz3Off = 41;  // 3 zero bytes up to the end of the base packet
static_assert(kRefSsidOff == zel::tf::kRefMbz1Off && kRefMbz3Off + 3 == kBaseLen &&
              kSndMbzOff + 28 == kBaseLen);

// TLV header: flags, type, length of the value; the value follows.
constexpr std::size_t kTlvFlagsOff = 0;
constexpr std::size_t kTlvTypeOff = 1;
constexpr std::size_t kTlvLenOff = 2;
constexpr std::size_t kTlvHdrLen = 4;

constexpr std::uint8_t kFlagU = 0x80;  // unrecognised by the reflector
constexpr std::uint8_t kFlagM = 0x40;  // malformed
constexpr std::uint8_t kFlagI = 0x20;  // integrity check failed

// TLV types.
constexpr std::uint8_t kTlvExtraPadding = 1;
constexpr std::uint8_t kTlvLocation = 2;
constexpr std::uint8_t kTlvTimestampInfo = 3;
constexpr std::uint8_t kTlvClassOfService = 4;
constexpr std::uint8_t kTlvDirectMeasurement = 5;
constexpr std::uint8_t kTlvAccessReport = 6;
constexpr std::uint8_t kTlvFollowUp = 7;
constexpr std::uint8_t kTlvHmac = 8;

// Value lengths of the TLVs of fixed size.
constexpr std::size_t kTimestampInfoLen = 4;   // sync source in, method in, sync source out, method out
constexpr std::size_t kClassOfServiceLen = 4;  // DSCP1 (6 bits), DSCP2 (6), ECN (2), RP (2), reserved (16)
constexpr std::size_t kDirectMeasurementLen = 12;  // S-TxC, R-RxC, R-TxC
constexpr std::size_t kFollowUpLen = 16;           // sequence number, timestamp, mode, 3 reserved

// Offsets inside the values.
constexpr std::size_t kDmSenderTxOff = 0;
constexpr std::size_t kDmReflectorRxOff = 4;
constexpr std::size_t kDmReflectorTxOff = 8;
constexpr std::size_t kFuSeqOff = 0;
constexpr std::size_t kFuTsSecOff = 4;
constexpr std::size_t kFuTsFracOff = 8;
constexpr std::size_t kFuModeOff = 12;

// Synchronisation sources.
constexpr std::uint8_t kSyncNtp = 1;
constexpr std::uint8_t kSyncPtp = 2;
constexpr std::uint8_t kSyncFreeRunning = 5;
// Timestamping methods (also the follow-up's timestamp mode).
constexpr std::uint8_t kStampHardware = 1;
constexpr std::uint8_t kStampSoftware = 2;
constexpr std::uint8_t kStampControlPlane = 3;

// The Class of Service value's first two bytes.
constexpr std::uint16_t cos_word(int dscp1, int dscp2, int ecn, int rp) {
    return static_cast<std::uint16_t>(((dscp1 & 0x3F) << 10) | ((dscp2 & 0x3F) << 4) | ((ecn & 3) << 2) |
                                      (rp & 3));
}
constexpr int cos_dscp1(std::uint16_t w) { return (w >> 10) & 0x3F; }
constexpr int cos_dscp2(std::uint16_t w) { return (w >> 4) & 0x3F; }
constexpr int cos_ecn(std::uint16_t w) { return (w >> 2) & 3; }
constexpr int cos_rp(std::uint16_t w) { return w & 3; }
static_assert(cos_word(46, 10, 2, 0) == 0xB8A8 && cos_dscp2(0xB8A8) == 10 && cos_ecn(0xB8A8) == 2);

}  // namespace zel::tf::stamp
