#!/usr/bin/env bash
# zelrxd reception: each receive thread counts only its own kind of test frame, VLAN tags removed by the kernel
# are measured (and counted in the bytes), frames for other hosts and broadcasts are ignored, flow IDs beyond
# the table are reported, the UDP port rules tell SENDER from REFLECTED payloads, short payloads are
# dropped without harm, and an interface that goes down is reported once per socket without a busy loop.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
# The 14-byte L2 frame's trailer overlaps its header: its flow ID is the first two bytes of this address.
ip -n "$ZEL_NS_B" link set gbe0 address 00:07:00:00:00:0b
MAC_B=00:07:00:00:00:0b
rx_flows 0:0:on:udp:1 1:1:on:l2:1 2:2:on:udp:1 3:3:off:l2:1 5:5:on:udp:1 7:7:on:l2:1 8:8:on:l2:1 9:9:on:l2:1 \
  10:10:on:l2:1 11:11:on:udp:1 12:12:on:l2:1 13:13:on:udp:1 14:14:on:l2:1
rx_start

# Counted frames.
inject --layer l2 --flow 1 --seq 1-5
inject --layer udp --flow 2 --seq 1-4
inject --layer udp --flow 5 --payload reflected --size 96 --seq 1-3
inject --layer udp --flow 5 --payload reflected --size 87 --seq 4      # 41 bytes: the shortest REFLECTED payload
inject --hex 00070000000b02000000000188fc                               # 14 bytes, flow 7
inject --layer l2 --flow 8 --size 68 --svlan 100:3 --seq 1-3
inject --layer l2 --flow 9 --size 72 --svlan 10:1 --cvlan 20:2 --seq 1-2
inject --layer l2 --flow 10 --size 68 --svlan 0:0 --seq 1-2            # a tag with TCI 0 is removed all the same
inject --layer l2 --flow 14 --size 72 --svlan 10:1 --cvlan 0:0 --seq 1-2  # outer tag with TCI 0
inject --layer udp --flow 11 --size 72 --svlan 10:1 --cvlan 20:2 --seq 1-2

# Frames that count nowhere.
inject --layer l2 --flow 2 --seq 10-12                  # L2 frame of a UDP flow
inject --layer udp --flow 1 --seq 10-12                 # UDP frame of an L2 flow
inject --layer l2 --flow 3 --seq 1-3                    # flow switched off
inject --layer udp --flow 2 --size 59 --seq 20          # SENDER payload of 13 bytes
inject --layer udp --flow 5 --payload reflected --size 86 --seq 20  # REFLECTED payload of 40 bytes
inject --layer udp --flow 2 --sport 20000 --dport 20000 --seq 1     # base to base: no flow (not flow 0)
inject --layer udp --flow 13 --dport 19999 --seq 1      # destination below the base port
inject --layer udp --flow 13 --sport 19999 --dport 20000 --seq 1  # source below the base port
l2=$("$ZEL_BIN/zel-inject" --print --dst-mac "$MAC_B" --src-mac 02:00:00:00:00:01 --layer l2 --flow 12 --seq 1)
inject --hex "${l2:0:24}91000064${l2:24}"               # a tag the kernel leaves in the data
inject --layer l2 --flow 12 --dst-mac ff:ff:ff:ff:ff:ff --seq 1-2  # broadcast
inject --layer l2 --flow 12 --dst-mac 01:00:5e:00:00:01 --seq 1-2  # multicast
inject --layer l2 --flow 12 --dst-mac 02:00:00:00:00:99 --seq 1-2  # another host
inject --layer l2 --flow 10000 --seq 1                  # beyond the table
inject --layer udp --flow 10000 --seq 1
inject --layer udp --flow 1 --sport 20000 --dport 30000 --payload reflected --size 96 --seq 1

# After the last frame, two more report ticks close every interval that holds frames.
inject --layer l2 --flow 1 --seq 6
rx_blocks_pass 2

want=(0:0:0 1:6:360 2:4:72 5:4:191 7:1:14 8:3:192 9:2:136 10:2:128 11:2:36 12:0:0 13:0:0 14:2:136)
for w in "${want[@]}"; do
  IFS=: read -r id p b <<<"$w"
  zel_check "flow $id: P $p" zel_eq "$(rx_sum RESULTS "$id" P)" "$p"
  zel_check "flow $id: B $b" zel_eq "$(rx_sum RESULTS "$id" B)" "$b"
done
zel_check "flow switched off is not reported" zel_eq "$(rx_count RESULTS 3)$(rx_count STATUS 3)" "00"
# Each receive thread writes its first such message; one that follows within a second is counted instead.
zel_check "Big id for L2 and UDP" test "$(grep -c '^Big id 10000 received, max id is 9999$' "$RX_ERR")" -ge 2
zel_check "Big id: all three written or counted" zel_eq "$(awk '/^Big id 10000 received, max id is 9999$/ { n++ }
  /^Big id received: [0-9]+ more suppressed$/ { n += $4 } END { print n + 0 }' "$RX_ERR")" 3

# The 14-byte frame: sequence 11, counters from the source address and the Ethertype.
line=$(rx_lines "$RX_OUT" RESULTS 7 | grep ' P 1 ')
zel_check "14-byte frame measured" rx_is "$line" ZELAVGD -267630.624
zel_check "14-byte frame: single sample has no jitter" rx_is "$line" ZELJ NULL
# REFLECTED payloads fill the two-way series, SENDER ones do not.
line=$(rx_lines "$RX_OUT" RESULTS 5 | grep -v ' P 0 ' | head -1)
zel_check "reflected flow has TW" rx_between "$line" TWAVGD -1000000 1000000
line=$(rx_lines "$RX_OUT" RESULTS 2 | grep -v ' P 0 ' | head -1)
zel_check "sender flow has no TW" rx_is "$line" TWAVGD NULL
zel_check "sender flow has OWNE" rx_between "$line" OWNEAVGD 0 1000000
zel_check "sender flow shows ZEL as 0.000" rx_is "$line" ZELAVGD 0.000
zel_check "no other message" zel_eq "$(grep -vE '^(Big id|RECONF|ID |\}|ZEL |Configuration|Path|Daemonize)' "$RX_ERR")" ""

# The interface goes down: each receive socket reports the error once and waits again (no busy loop); once the
# interface is up again, frames are counted as before.
ticks() { awk '{ print $14 + $15 }' "/proc/$RX_PID/stat"; }
ip -n "$ZEL_NS_B" link set gbe0 down
zel_wait_count "$RX_ERR" '^recvfrom: Network is down$' 2 5
t0=$(ticks)
sleep 1
zel_check "interface down: no busy loop" test $(($(ticks) - t0)) -lt 50
ip -n "$ZEL_NS_B" link set gbe0 up
end=$((SECONDS + 5))
until [ "$(zel_in A cat /sys/class/net/gbe0/operstate)$(zel_in B cat /sys/class/net/gbe0/operstate)" == upup ] ||
  ((SECONDS > end)); do sleep 0.05; done
zel_check "interface down: reported once per socket" zel_eq "$(grep -c '^recvfrom: ' "$RX_ERR")" 2
before=$(rx_sum RESULTS 1 P)
inject --layer l2 --flow 1 --seq 7-9
rx_blocks_pass 2
zel_check "interface up again: frames counted" zel_eq "$(($(rx_sum RESULTS 1 P) - before))" 3
zel_done
