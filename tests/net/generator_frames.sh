#!/usr/bin/env bash
# The generator's frames on the wire: exact bytes of L2 and UDP test frames with 0, 1 and 2 VLAN tags (the
# outer tag arrives in the packet auxiliary data), the socket mark of each kind of frame as the sending side
# sees it, sequence numbers counting from 0 per flow, send times of UDP frames from the wall clock, and the
# Ethertype and base port taken from the environment as strtol reads them (ZEL_ETHERTYPE=9000 is hex,
# ZEL_UDPPORT=70000 is kept to 16 bits: 4464), and a flow's DSCP and ECN in the type-of-service byte with the
# header checksum right.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_a=$(zel_mac A)
mac_b=$(zel_mac B)
base=4464

# name index flow-args inject-args; the socket mark each flow's frames must carry follows in marks.
cases=(
  "l2-plain 1 layer=l2 size=64 | --layer l2 --size 64"
  "l2-one 2 layer=l2 size=68 svlan=100:3 | --layer l2 --size 68 --svlan 100:3"
  "l2-two 3 layer=l2 size=72 svlan=10:1 cvlan=20:2 | --layer l2 --size 72 --svlan 10:1 --cvlan 20:2"
  "udp-plain 4 layer=udp size=64 | --layer udp --size 64"
  "udp-one 5 layer=udp size=100 cvlan=7:5 | --layer udp --size 100 --cvlan 7:5"
  "udp-two 6 layer=udp size=1518 svlan=10:1 cvlan=20:2 dscp=46 ecn=1 | --layer udp --size 1518 --svlan 10:1 --cvlan 20:2 --tos b9"
)
declare -A marks=([1]=05aabbcc [2]=25aabbcc [3]=45aabbcc [4]=03aabbcc [5]=23aabbcc [6]=43aabbcc)
for c in "${cases[@]}"; do
  read -r _ idx fargs <<<"${c%%|*}"
  # shellcheck disable=SC2086
  gen_flow "$idx" $fargs period=20 dmac="$mac_b" host=198.18.0.2
done

# On the sending side, one capture per mark value: each sees the frames of exactly one flow.
for idx in "${!marks[@]}"; do
  zel_bg A "mark-$idx" "$ZEL_BIN/zel-markcap" -i gbe0 -m "${marks[$idx]}" -n 3 -t 8000
  zel_wait_line "$ZEL_TMP/mark-$idx.err" '^ready' 5
done
zel_capture B cap-l2 -i gbe0 -e 9000 -n 15 -t 8000
zel_capture B cap-udp -i gbe0 -u $base -n 15 -t 8000
t_start=$(date +%s)
gen_start gen ZEL_ETHERTYPE=9000 ZEL_UDPPORT=70000
# Three flows due in the same ticks: 15 frames are the first five of each.
for pid in "${ZEL_PIDS[@]:0:8}"; do zel_wait_exit "$pid" 10; done
t_end=$(date +%s)

hex_u16_at() { echo "${1:$(($2 * 2)):4}"; }  # HEX BYTE-OFFSET: the 16-bit field's hex digits
for c in "${cases[@]}"; do
  read -r name idx _ <<<"${c%%|*}"
  iargs=${c#*|}
  case $name in l2-*) cap=cap-l2 key=l2_key ;; *) cap=cap-udp key=udp_key ;; esac
  # This flow's frames in arrival order, and their sequence numbers.
  lines=()
  while IFS= read -r l; do
    if [ "$key" = l2_key ]; then k=$(l2_key "$l"); else k=$(udp_key "$l" $base); fi
    [ "${k%% *}" = "$idx" ] && lines+=("$l")
  done <"$ZEL_TMP/$cap.out"
  seqs=""
  for l in "${lines[@]}"; do
    if [ "$key" = l2_key ]; then k=$(l2_key "$l"); else k=$(udp_key "$l" $base); fi
    seqs+="${k#* } "
  done
  zel_check "$name: frames counted from 0" zel_eq "${seqs% }" "0 1 2 3 4"

  # The first frame, byte for byte, against the frame the test frame library builds.
  # shellcheck disable=SC2086
  want=$("$ZEL_BIN/zel-inject" --print $iargs --flow "$idx" --seq 0 --src-mac "$mac_a" --dst-mac "$mac_b" \
    --src-ip 198.18.0.1 --dst-ip 198.18.0.2 --port $base --ethertype 9000 --no-ts)
  got=$(cap_hex <<<"${lines[0]}")
  case $iargs in
    *--svlan*--cvlan*) vlan="88a8/4014" ;;
    *--svlan\ 100:3*) vlan="8100/6064" ;;
    *--cvlan\ 7:5*) vlan="8100/a007" ;;
    *) vlan="-" ;;
  esac
  [ "$vlan" != - ] && want="${want:0:24}${want:32}"
  zel_check "$name: outer tag in aux data" grep -q " vlan=$vlan " <<<"${lines[0]}"
  if [ "$key" = udp_key ]; then
    ip=$(udp_off "$got")
    ntp=$(hex_u32 "$got" $((ip + 32)))
    unix=$((ntp - 2208988800))
    zel_check "$name: send time from the wall clock" test "$unix" -ge "$t_start" -a "$unix" -le "$t_end"
    got=$(hex_zero "$got" $((ip + 32)) 8)
    want=$(hex_zero "$want" $((ip + 32)) 8)
  fi
  zel_check "$name: bytes as built" zel_eq "$got" "$want"
  if [ "$key" = udp_key ]; then
    tos=b9
    [ "$name" = udp-two ] || tos=00
    zel_check "$name: type-of-service byte $tos" zel_eq "${got:$((ip * 2 + 2)):2}" "$tos"
    # The IPv4 header's 16-bit words, checksum included, add up to 0xffff.
    sum=0
    for ((w = 0; w < 10; w++)); do sum=$((sum + 16#$(hex_u16_at "$got" $((ip + 2 * w))))); done
    while ((sum > 65535)); do sum=$((sum / 65536 + sum % 65536)); done
    zel_check "$name: IPv4 header checksum" zel_eq "$(printf %x "$sum")" ffff
  fi
  flows=$(gen_keys "$ZEL_TMP/mark-$idx.out" $base | awk '{ print $2 }' | sort -u)
  zel_check "$name: socket mark ${marks[$idx]} on every frame" zel_eq "$flows:$(wc -l <"$ZEL_TMP/mark-$idx.out")" "$idx:3"
done
zel_done
