#!/usr/bin/env bash
# IPv6 test traffic between a namespace pair with IPv6 addresses: zelgend sends UDP test frames to a global
# and to a link-local IPv6 host (destination MAC by neighbour discovery from an empty neighbour table) beside
# an IPv4 flow. On the wire each IPv6 frame is, byte for byte and UDP checksum included, the frame the test
# frame library builds with the interface's own address as source (global, or link-local for a link-local
# host), the flow's traffic class and hop limit 255; tshark, when installed, decodes them as valid IPv6/UDP
# with a good checksum. zelrxd counts and times them in the flows of their IDs exactly as the IPv4 ones.
. "$ZEL_SRC/tests/net/generator_lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
[ -x "$ZEL_BIN/zelrxd" ] && [ -x "$ZEL_BIN/zel-rxconf" ] || zel_skip_or_fail "zelrxd is not built"
rx_setup
zel_ipv6_pair || zel_skip_or_fail "IPv6 cannot be enabled on the namespace pair"
mac_a=$(zel_mac A)
rx_flows 1:1:on:udp:1 2:2:on:udp:1 3:3:on:udp:1
rx_start
gen_flow 1 id=1 layer=udp period=5 size=128 dmac=default host="$ZEL_IP6_B" dscp=46 ecn=2
gen_flow 2 id=2 layer=udp period=5 size=84 dmac=default host="$ZEL_LL_B"
gen_flow 3 id=3 layer=udp period=5 size=128 dmac=default host=198.18.0.2
zel_check "neighbour table of A starts without the IPv6 peers" \
  zel_eq "$(zel_in A ip -6 neigh show dev gbe0 | grep -v FAILED)" ""
zel_capture B cap -i gbe0 -u 20000 -t 30000
cap_pid=$ZEL_LAST_PID
have_tshark=0
if command -v tshark >/dev/null; then
  have_tshark=1
  zel_bg B tshark tshark -n -l -i gbe0 -c 20 -a duration:20 -f "ip6 and udp dst port 20000" \
    -o udp.check_checksum:TRUE -T fields -E separator=' ' \
    -e ipv6.src -e ipv6.dst -e ipv6.hlim -e ipv6.tclass -e ipv6.nxt -e udp.srcport -e udp.dstport \
    -e udp.length -e udp.checksum.status
  tshark_pid=$ZEL_LAST_PID
  zel_wait_line "$ZEL_TMP/tshark.err" 'Capturing on' 10
elif [ -n "${CI:-}" ]; then
  zel_check "tshark is installed for the decoding check" false
else
  echo "SKIP (part): tshark is not installed, so the frames are not decoded by it (apt-get install tshark)" >&2
fi
gen_start gen ZEL_TXSTPER=1
gen_stop_drained
kill "$cap_pid"

# Captured UDP test frames, untagged: "FAMILY FLOW SEQ HEX" in arrival order.
keys=$(cap_hex <"$ZEL_TMP/cap.out" | awk '
  function hx(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
  substr($0, 25, 4) == "86dd" { print 6, hx(substr($0, 109, 4)) - 20000, hx(substr($0, 125, 8)), $0 }
  substr($0, 25, 4) == "0800" { print 4, hx(substr($0, 69, 4)) - 20000, hx(substr($0, 85, 8)), $0 }')

# flow family source destination tos size
for row in "1 6 $ZEL_IP6_A $ZEL_IP6_B ba 128" "2 6 $ZEL_LL_A $ZEL_LL_B 00 84" "3 4 198.18.0.1 198.18.0.2 00 128"; do
  read -r id fam src dst tos size <<<"$row"
  sent=$(awk -v id="$id" -v f="$fam" '$1 == f && $2 == id' <<<"$keys" | wc -l)
  last=$(awk -v id="$id" -v f="$fam" '$1 == f && $2 == id { s = $3 } END { print s + 0 }' <<<"$keys")
  zel_check "flow $id: IPv$fam frames numbered 0..$((sent - 1))" zel_eq "$last" $((sent - 1))
  zel_check "flow $id: hundreds of frames" test "$sent" -gt 200
  zel_check "flow $id: analyzer counted every frame" zel_eq "$(rx_sum RESULTS "$id" P)" "$sent"
  for key in FL DUP REO; do
    zel_check "flow $id: $key 0 in every RESULTS line" zel_eq "$(rx_nonzero "$id" $key)" 0
  done
  owne=$(rx_lines "$RX_OUT" RESULTS "$id" | awk '/ P [1-9]/' | head -1)
  zel_check "flow $id: OWNE values present" \
    grep -qE 'OWNEAVGD -?[0-9]+\.[0-9]{3} OWNEMAXD -?[0-9]+\.[0-9]{3} OWNEMIND -?[0-9]+\.[0-9]{3} OWNEJ [0-9]+\.[0-9]{3}' <<<"$owne"
  zel_check "flow $id: bytes are the payload bytes" \
    zel_eq "$(rx_sum RESULTS "$id" B)" $((sent * (size - 4 - 14 - (fam == 6 ? 48 : 28))))
  [ "$fam" = 6 ] || continue
  # The second frame against the library's, with the same send time: the checksum must match too.
  got=$(awk -v id="$id" '$1 == 6 && $2 == id && $3 == 1 { print $4 }' <<<"$keys")
  sec=$(hex_u32 "$got" 66)
  frac=$(hex_u32 "$got" 70)
  want=$("$ZEL_BIN/zel-inject" --print --layer udp --size "$size" --flow "$id" --seq 1 --tos "$tos" \
    --src-mac "$mac_a" --dst-mac "$MAC_B" --src-ip "$src" --dst-ip "$dst" --t1 "@$sec:$frac")
  zel_check "flow $id: frame byte for byte, checksum included (source $src)" zel_eq "$got" "$want"
  zel_check "flow $id: hop limit 255, traffic class $tos" zel_eq "${got:28:4}:${got:42:2}" "6${tos:0:1}${tos:1:1}0:ff"
done

if ((have_tshark)); then
  zel_wait_exit "$tshark_pid" 25
  decoded=$(awk 'NF == 9' "$ZEL_TMP/tshark.out")
  zel_check "tshark decoded 20 IPv6/UDP frames" zel_eq "$(wc -l <<<"$decoded")" 20
  zel_check "... each with hop limit 255, next header UDP and port 20000" \
    zel_eq "$(awk '$3 != 255 || $5 != 17 || $7 != 20000' <<<"$decoded")" ""
  zel_check "... each with a good UDP checksum" zel_eq "$(awk '$9 != 1' <<<"$decoded")" ""
  zel_check "... with the flows' addresses and traffic classes" zel_eq \
    "$(awk '{ tc = $4; sub(/^0x0*/, "", tc); print $1, $2, (tc == "" ? 0 : tc), $6 }' <<<"$decoded" | sort -u)" \
    "$(printf '%s\n' "$ZEL_IP6_A $ZEL_IP6_B ba 20001" "$ZEL_LL_A $ZEL_LL_B 0 20002" | sort)"
fi
zel_done
