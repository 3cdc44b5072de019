#!/usr/bin/env bash
# One reply per request, and none to a sender that is no single host. Two reflectors on the same port, one
# in each namespace: a frame from that port to that port, spoofed as the one reflector's reply to the other,
# must not start an exchange between them (at most one frame of it comes back). Crafted frames at one
# reflector: those that are not whole IPv4 datagrams to it from a unicast sender get no reply; a genuine
# test frame with IPv4 options is answered with the options in place. The interface's addresses count as
# they change while the reflector runs: an added address is answered for, a removed one no longer, and an
# interface without any address answers to any unicast destination.
# With the argument "stamp" the same holds of the STAMP mode (stateless, so that a reply carries the
# request's Sequence Number as the TWAMP Light one does), whose reply to the frame with options is the
# 44-byte session-reflector packet.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
port=20000
flow=5
mode=${1:-light}
refl_args=()
started="^Started TWAMP Light Reflector on port $port\.$"
if [ "$mode" == stamp ]; then
  refl_args=(--stamp --stateless)
  started="^Started STAMP Session-Reflector \(stateless\) on port $port\.$"
fi

zel_bg A refl-a env TWAMP_UDPPORT=$port TWAMP_RXIFACE=gbe0 "$ZEL_BIN/twamp-reflector" "${refl_args[@]}"
REFL_A=$ZEL_LAST_PID
zel_bg B refl-b env TWAMP_UDPPORT=$port TWAMP_RXIFACE=gbe0 "$ZEL_BIN/twamp-reflector" "${refl_args[@]}"
REFL_B=$ZEL_LAST_PID
for s in a b; do
  zel_wait_line "$ZEL_TMP/refl-$s.err" "$started" 5 || exit 1
done

# Everything that reaches A, for the whole test (bounded, should the reflectors flood it): a reply is known
# by the Sequence Number twice, 24 bytes apart, wherever its headers put it, whatever its Ethertype. The
# number starts on a byte: read from any hex digit, the zeros of a length or a checksum in front of another
# reply's number can spell it.
zel_capture A cap -i gbe0 -n 2000 -t 60000 || exit 1
CAP_PID=$ZEL_LAST_PID
answers() { grep -cE "hex=(..)*$(printf '%08x' "$1").{40}$(printf '%08x' "$1")" "$ZEL_TMP/cap.out"; }
# wait_reply SEQ: waits for B's reply to SEQ; replies leave in the order the frames came.
wait_reply() {
  local end=$((SECONDS + 5))
  while ((SECONDS <= end)); do
    (($(answers "$1") > 0)) && return 0
    sleep 0.05
  done
  echo "no reply to $1" >&2
  return 1
}
# replied FIRST LAST: the sequence numbers from FIRST to LAST that got a reply, in order.
replied() {
  local s out=()
  for ((s = $1; s <= $2; s++)); do (($(answers $s) > 0)) && out+=($s); done
  echo "${out[*]}"
}

inject() {
  zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --layer udp --dst-mac "$mac_b" --dst-ip "$ZEL_IP_B" --port "$port" \
    --flow $flow "$@"
}
build_hex() {
  zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --print --layer udp --dst-mac "$mac_b" --dst-ip "$ZEL_IP_B" \
    --port "$port" --flow $flow --size 64 "$@"
}
send_hex() { zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --hex "$1"; }
# with_options HEX OPTIONS: the 64-byte frame with IPv4 options behind its 20-byte header (header length and
# total length grown to count them; the checksum, which the reflector does not read, left as it was).
with_options() {
  local h=$1 o=$2 n=$((${#2} / 2))
  printf -v tot '%04x' $((16#${h:32:4} + n))
  echo "${h:0:28}4$(printf '%x' $(((20 + n) / 4)))${h:30:2}$tot${h:36:32}$o${h:68}"
}

# The spoofed reply of A's reflector: from A's address and the port, to B's reflector. Then a frame of a
# flow, from another port, which is answered.
inject --sport "$port" --seq 1
inject --seq 2
zel_check "a frame from another port is answered" wait_reply 2

# No reply: a foreign destination, group source MACs, sources that are no single host or the reflector
# itself, a fragment, frames that are not IPv4 and options that put the port where the destination port
# would be without them. Then a genuine test frame with options, answered, and a control frame.
inject --dst-ip 8.8.8.8 --seq 11
inject --src-mac ff:ff:ff:ff:ff:ff --seq 12
inject --src-mac 01:00:5e:00:00:01 --seq 13
inject --src-ip 0.0.0.0 --seq 14
inject --src-ip 127.0.0.1 --seq 15
inject --src-ip 224.0.0.5 --seq 16
inject --src-ip 255.255.255.255 --seq 17
inject --src-ip 198.18.0.255 --seq 18
inject --src-ip "$ZEL_IP_B" --seq 19
h=$(build_hex --seq 20)
send_hex "${h:0:40}2000${h:44}"  # more fragments
h=$(build_hex --seq 21)
send_hex "${h:0:40}0001${h:44}"  # offset 8
h=$(build_hex --seq 22)
send_hex "${h:0:28}65${h:30}"  # version 6 behind the IPv4 Ethertype
h=$(build_hex --seq 23)
send_hex "${h:0:28}40${h:30}"  # header length 0
h=$(build_hex --seq 24)
send_hex "${h:0:24}88fc${h:28}"  # an L2 test frame's Ethertype in front of the same bytes
send_hex "$(with_options "$(build_hex --seq 25 --dport 53)" 01014e20)"
send_hex "$(with_options "$(build_hex --seq 26)" 01010100)"
inject --seq 27
zel_check "the control frame is answered" wait_reply 27
zel_check "of the crafted frames only the one with options is answered" zel_eq "$(replied 11 27)" "26 27"
# A reply to the options hiding the port would not carry their Sequence Number where a test frame does: it
# would be known by the port and the bytes behind it swapped in place of options.
zel_check "the options hiding the port got no reply" zel_eq "$(grep -cE 'hex=.{24}080046.{38}4e200101' "$ZEL_TMP/cap.out")" 0

# The reply to the frame with options: the options in place, the reflector packet behind them, and the
# lengths counting them (a 64-byte request with 4 bytes of options: 95 bytes).
line=$(grep -E "hex=.{76}$(printf '%04x%04x' $port $((port + flow))).{8}0000001a" "$ZEL_TMP/cap.out" | head -1)
hex=${line##* hex=}
if [ "$mode" == stamp ]; then
  # 18 payload bytes asked: the 44-byte base packet, and the TTL the request came with (64).
  zel_check "options reply: its length" zel_eq "${line%% *}" "len=90"
  zel_check "options reply: header length 24, total length 76" zel_eq "${hex:28:2}/${hex:32:4}" "46/004c"
  zel_check "options reply: the options as sent" zel_eq "${hex:68:8}" "01010100"
  zel_check "options reply: UDP length 52" zel_eq "${hex:84:4}" "0034"
  zel_check "options reply: Sender Sequence Number and Sender TTL" zel_eq "${hex:140:8}/${hex:172:2}" "0000001a/40"
else
  zel_check "options reply: its length" zel_eq "${line%% *}" "len=95"
  zel_check "options reply: header length 24, total length 81" zel_eq "${hex:28:2}/${hex:32:4}" "46/0051"
  zel_check "options reply: the options as sent" zel_eq "${hex:68:8}" "01010100"
  zel_check "options reply: UDP length 57" zel_eq "${hex:84:4}" "0039"
  zel_check "options reply: Sender Sequence Number and Sender TTL" zel_eq "${hex:140:8}/${hex:172:2}" "0000001a/ff"
  zel_check "options reply: no-timestamp marker at the end" zel_eq "${hex: -16}" "efbeadde6a6a3713"
fi

# Addresses added and removed while the reflector runs.
ip -n "$ZEL_NS_B" addr add 198.18.0.3/24 dev gbe0
inject --dst-ip 198.18.0.3 --seq 31
zel_check "an address added is answered for" wait_reply 31
ip -n "$ZEL_NS_B" addr del 198.18.0.3/24 dev gbe0
inject --dst-ip 198.18.0.3 --seq 32
inject --seq 33
zel_check "control after the address went" wait_reply 33
zel_check "a removed address is no longer answered for" zel_eq "$(replied 31 33)" "31 33"
ip -n "$ZEL_NS_B" addr flush dev gbe0
inject --dst-ip 8.8.8.8 --seq 41
inject --src-ip 127.0.0.1 --seq 42
inject --seq 43
zel_check "control without an address" wait_reply 43
zel_check "without an address, any unicast destination, but no loopback source" zel_eq "$(replied 41 43)" "41 43"
from=$(grep -cE "hex=.{52}08080808c6120001.{16}00000029" "$ZEL_TMP/cap.out")
zel_check "the reply to 8.8.8.8 comes from it" zel_eq "$from" 1

# The spoofed frame, long before all this: one frame of it at most ever came back to A.
kill "$CAP_PID" 2>/dev/null
zel_wait_exit "$CAP_PID" 5
zel_check "the spoofed reply started no exchange" test "$(answers 1)" -le 1
zel_check "both reflectors still run" kill -0 "$REFL_A" "$REFL_B"

zel_done
