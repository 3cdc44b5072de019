#!/usr/bin/env bash
# twamp-reflector answers UDP test frames on its port: captured at the sender, each reply has its Ethernet
# addresses, IPv4 addresses and UDP ports swapped, the reflector packet in its payload and the VLAN tags the
# reflector's interface removed restored (a lone 0x88A8 tag as 0x8100, a TCI of 0 as no tag), and leaves with
# the socket mark of its tag count. Frames to another port, frames not addressed to the host, frames shorter
# than 56 bytes and frames that do not fit the 9600-byte buffer get no reply; the padding of a long frame comes
# back as it was sent.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
mac_a=$(zel_mac A)
mac_b=$(zel_mac B)
port=$((20000 + RANDOM % 20000))  # any port will do: each namespace pair is a world of its own
flow=5

zel_reflector $port
zel_check "reflector announces its port first" \
  zel_eq "$(head -1 "$ZEL_TMP/refl.err")" "WORKAROUND: Notifying Linux that we use UDP port $port..."

hexmac() { tr -d : <<<"$1"; }
bytes() { echo "${1:$((2 * $2)):$((2 * $3))}"; }  # HEX OFFSET COUNT
printf -v hport '%04x' "$port"
printf -v hsport '%04x' $((port + flow))

# inject NAME SEQ ARGS...: sends one UDP test frame from A to the reflector and prints the reply as captured.
reflect_one() {
  local name=$1 seq=$2
  shift 2
  zel_capture A "cap-$name" -i gbe0 -n 1 -t 5000 -u "$port" || return 1
  zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --layer udp --dst-mac "$mac_b" --dst-ip "$ZEL_IP_B" --port "$port" \
    --flow $flow --seq "$seq" "$@"
  zel_wait_exit "$ZEL_LAST_PID" 6
  cat "$ZEL_TMP/cap-$name.out"
}

# check_reply WHAT LINE LEN VLAN V SEQ: one captured reply, V tag bytes still in its data.
check_reply() {
  local what=$1 line=$2 len=$3 vlan=$4 v=$5 seq=$6 hex p
  printf -v seq '%08x' "$seq"
  hex=$(sed -n 's/.* hex=//p' <<<"$line")
  p=$((42 + v))
  zel_check "$what: reply length and tag in aux data" zel_eq "$(cut -d' ' -f1-3 <<<"$line")" \
    "len=$len type=0 vlan=$vlan"
  zel_check "$what: Ethernet addresses swapped" zel_eq "$(bytes "$hex" 0 12)" "$(hexmac "$mac_a")$(hexmac "$mac_b")"
  zel_check "$what: IPv4 addresses swapped" zel_eq "$(bytes "$hex" $((26 + v)) 8)" "c6120002c6120001"
  zel_check "$what: UDP ports swapped" zel_eq "$(bytes "$hex" $((34 + v)) 4)" "$hport$hsport"
  zel_check "$what: sequence numbers" zel_eq "$(bytes "$hex" $p 4)$(bytes "$hex" $((p + 24)) 4)" "$seq$seq"
  zel_check "$what: Sender TTL" zel_eq "$(bytes "$hex" $((p + 40)) 1)" "ff"
  zel_check "$what: no-timestamp marker at the end" zel_eq "$(bytes "$hex" $((len - 8)) 8)" "efbeadde6a6a3713"
  zel_check "$what: IPv4 and UDP lengths" zel_eq "$(bytes "$hex" $((16 + v)) 2)/$(bytes "$hex" $((38 + v)) 2)" \
    "$(printf '%04x/%04x' $((len - 14 - v)) $((len - 34 - v)))"
}

# The mark each reply leaves with, seen on the reflector's side: one capture per mark, each expecting exactly
# the replies of its tag count among the four below (a reply with a wrong mark lands in another capture).
declare -A mark_seqs=([03AABBCC]="0000000b 0000000c" [23AABBCC]="0000000d" [43AABBCC]="0000000e")
declare -A mark_pids=()
for m in "${!mark_seqs[@]}"; do
  n=$(wc -w <<<"${mark_seqs[$m]}")
  zel_bg B "mark-$m" "$ZEL_BIN/zel-markcap" -i gbe0 -m "$m" -n "$n" -t 8000
  mark_pids[$m]=$ZEL_LAST_PID
  zel_wait_line "$ZEL_TMP/mark-$m.err" '^ready' 5 || exit 1
done

out=$(reflect_one plain 11 --size 64)
check_reply "untagged 64-byte frame" "$out" 91 - 0 11

out=$(reflect_one long 12 --size 1518)
check_reply "untagged 1518-byte frame" "$out" 1514 - 0 12

# The tag the reflector restores comes back to the sender's interface, which moves it into the aux data.
out=$(reflect_one single 13 --size 68 --svlan 100:3)
check_reply "single tag" "$out" 91 8100/6064 0 13

out=$(reflect_one double 14 --size 72 --svlan 10:1 --cvlan 20:2)
check_reply "outer of two tags" "$out" 95 88a8/4014 4 14
zel_check "outer of two tags: inner tag behind the restored one" zel_eq "$(bytes "$(sed -n 's/.* hex=//p' <<<"$out")" 12 4)" "8100200a"

for m in "${!mark_seqs[@]}"; do
  zel_wait_exit "${mark_pids[$m]}" 6
  # The tag bytes are in the data of an outgoing frame: the sequence number sits behind them.
  seqs=$(sed -n 's/.* hex=//p' "$ZEL_TMP/mark-$m.out" | while read -r h; do
    v=0
    case ${h:24:4} in 8100) v=4 ;; 88a8) v=8 ;; esac
    bytes "$h" $((42 + v)) 4
  done)
  zel_check "replies with mark 0x$m" zel_eq "$(echo $seqs)" "${mark_seqs[$m]}"
done

# No reply: another port, another host's MAC, broadcast and multicast. The control frame sent after them is
# answered, and replies leave in order, so once its reply is in, any reply to the others would be too.
zel_bg A cap-none "$ZEL_BIN/zel-capture" -i gbe0 -t 8000 -e 0800
cap_pid=$ZEL_LAST_PID
zel_wait_line "$ZEL_TMP/cap-none.err" '^ready' 5 || exit 1
inject() { zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --layer udp --dst-ip "$ZEL_IP_B" --port "$port" --flow $flow "$@"; }
inject --dst-mac "$mac_b" --dport $((port + 1)) --seq 21
inject --dst-mac "$mac_b" --dport $((port - 1)) --seq 22
inject --dst-mac 02:00:00:00:00:99 --seq 23
inject --dst-mac ff:ff:ff:ff:ff:ff --seq 24
inject --dst-mac 01:00:5e:00:00:01 --seq 25
inject --dst-mac "$mac_b" --seq 26
zel_check "the control frame is answered" \
  zel_wait_line "$ZEL_TMP/cap-none.out" "hex=$(hexmac "$mac_a")$(hexmac "$mac_b").{44}$hport$hsport.{8}0000001a" 5
kill "$cap_pid" 2>/dev/null
zel_wait_exit "$cap_pid" 5
# UDP frames that reached A: the control reply only (B's kernel may answer the wrong port with ICMP).
udp=$(sed -n 's/.* hex=//p' "$ZEL_TMP/cap-none.out" | while read -r h; do [ "${h:46:2}" = 11 ] && echo "${h:84:8}"; done)
zel_check "only the control frame is answered" zel_eq "$(echo $udp)" "0000001a"

# Frames shaped by hand: built by zel-inject, then changed as hex and sent as they are.
build_hex() {
  zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --print --layer udp --dst-mac "$mac_b" --dst-ip "$ZEL_IP_B" \
    --port "$port" --flow $flow "$@"
}
reflect_hex() { # NAME HEX...: sends the frames in order and prints the first reply as captured
  local name=$1 h
  shift
  zel_capture A "cap-$name" -i gbe0 -n 1 -t 5000 -u "$port" || return 1
  for h in "$@"; do zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --hex "$h"; done
  zel_wait_exit "$ZEL_LAST_PID" 6
  cat "$ZEL_TMP/cap-$name.out"
}
seq_of() { bytes "$(sed -n 's/.* hex=//p' <<<"$1")" $((42 + ${2:-0})) 4; }

# A lone outer tag with TPID 0x88A8 that the interface removed comes back as a 0x8100 tag.
h=$(build_hex --size 68 --svlan 100:3 --seq 31)
out=$(reflect_hex lone-88a8 "${h:0:24}88a8${h:28}")
check_reply "lone 0x88A8 tag" "$out" 91 8100/6064 0 31

# A removed tag whose TCI is 0 reads as no tag at all: the reply goes back untagged.
out=$(reflect_one tci0 32 --size 68 --svlan 0:0)
check_reply "tag with TCI 0" "$out" 91 - 0 32

# 56 bytes is the shortest frame answered: a 55-byte frame sent before it gets no reply.
h55=$(build_hex --size 64 --seq 33)
h56=$(build_hex --size 64 --seq 34)
out=$(reflect_hex shortest "${h55:0:110}" "${h56:0:112}")
zel_check "55-byte frame ignored, 56-byte frame answered first" zel_eq "$(seq_of "$out")" 00000022
check_reply "56-byte frame" "$out" 91 - 0 34

# Behind the reflector packet, the padding of a long frame goes back as it came.
h=$(build_hex --size 200 --seq 35)
pad=$(printf '5a%.0s' $(seq $((196 - 42 - 41 - 8))))
out=$(reflect_hex padding "${h:0:$(((42 + 41) * 2))}$pad${h: -16}")
check_reply "patterned padding" "$out" 196 - 0 35
zel_check "padding kept" zel_eq "$(bytes "$(sed -n 's/.* hex=//p' <<<"$out")" $((42 + 41)) $((196 - 42 - 41 - 8)))" "$pad"

# Jumbo frames: a tagged frame whose restored tag still fits the 9600-byte buffer is answered; one byte more
# is dropped, and so is an untagged frame longer than the buffer.
ip -n "$ZEL_NS_A" link set gbe0 mtu 9700 && ip -n "$ZEL_NS_B" link set gbe0 mtu 9700
h=$(build_hex --size 9604 --svlan 100:3 --seq 36)
out=$(reflect_one jumbo 36 --size 9604 --svlan 100:3)
check_reply "tagged frame filling the buffer" "$out" 9596 8100/6064 0 36
out=$(reflect_hex beyond "${h}00" "$(build_hex --size 9604 --seq 37)00" "$(build_hex --size 9604 --seq 38)")
zel_check "frames beyond the buffer get no reply" zel_eq "$(seq_of "$out")" 00000026

zel_done
