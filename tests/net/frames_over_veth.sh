#!/usr/bin/env bash
# A frame built by the test frame library crosses a veth pair intact; the outer VLAN tag of single- and
# double-tagged frames arrives in the packet auxiliary data.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)

check_one() { # NAME INJECT-ARGS... ; compares what B received with what A built
  local name=$1
  shift
  local want
  want=$("$ZEL_BIN/zel-inject" --print --dst-mac "$mac_b" --src-mac 02:00:00:00:00:01 "$@")
  zel_capture B "cap-$name" -i gbe0 -n 1 -t 3000 -e 88fc
  zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --dst-mac "$mac_b" --src-mac 02:00:00:00:00:01 "$@"
  zel_wait_exit "$ZEL_LAST_PID" 5
  cat "$ZEL_TMP/cap-$name.out"
  echo "$want"
}

# Untagged: the bytes arrive exactly as built.
out=$(check_one plain --layer l2 --size 64 --flow 7 --seq 5)
got=$(sed -n 's/.* hex=//p' <<<"$out" | head -1)
want=$(tail -1 <<<"$out")
zel_check "untagged frame arrives intact" zel_eq "$got" "$want"
zel_check "untagged frame is PACKET_HOST without aux tag" grep -q 'len=60 type=0 vlan=- ' <<<"$out"

# Single tag: removed into aux data (TPID 8100, TCI 6064), the rest arrives as built minus the tag.
out=$(check_one single --layer l2 --size 68 --flow 7 --seq 5 --svlan 100:3)
got=$(sed -n 's/.* hex=//p' <<<"$out" | head -1)
want=$(tail -1 <<<"$out")
zel_check "single tag moved to aux data" grep -q 'len=60 type=0 vlan=8100/6064 ' <<<"$out"
zel_check "single-tagged frame intact without its tag" zel_eq "$got" "${want:0:24}${want:32}"

# Two tags: the outer one (88A8, customer VLAN 20/2) goes to aux data, the inner stays in the data.
out=$(check_one double --layer l2 --size 72 --flow 7 --seq 5 --svlan 10:1 --cvlan 20:2)
got=$(sed -n 's/.* hex=//p' <<<"$out" | head -1)
want=$(tail -1 <<<"$out")
zel_check "outer tag moved to aux data" grep -q 'len=64 type=0 vlan=88a8/4014 ' <<<"$out"
zel_check "inner tag stays in the data" zel_eq "${got:24:8}" "8100200a"
zel_check "double-tagged frame intact without its outer tag" zel_eq "$got" "${want:0:24}${want:32}"

zel_done
