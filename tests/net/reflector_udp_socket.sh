#!/usr/bin/env bash
# A standard TWAMP Light sender on an ordinary UDP socket (kernel checksums, kernel length checks) gets every
# reply whole from twamp-reflector: short probes come back lengthened to the 49-byte reflector packet, longer
# ones at their own length, with the sequence numbers and the send time copied and a Sender TTL of 255.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
port=$((20000 + RANDOM % 20000))  # a port of the test's choice, not the default

zel_reflector $port

sizes=(14 27 41 44 100 1400)
zel_bg A probe "$ZEL_BIN/twamp-probe" -d "$ZEL_IP_B" -p "$port" -s "$(IFS=,; echo "${sizes[*]}")" -t 3000
probe_pid=$ZEL_LAST_PID
zel_check "probe finishes" zel_wait_exit "$probe_pid" 25
zel_check "every probe answered" zel_eq "$ZEL_STATUS" 0
seq=1
for size in "${sizes[@]}"; do
  want=$((size > 49 ? size : 49))
  zel_check "payload $size" zel_eq "$(sed -n "${seq}p" "$ZEL_TMP/probe.out")" \
    "sent=$size received=$want seq=$seq sender_seq=$seq sender_ts=same sender_ttl=255"
  seq=$((seq + 1))
done
zel_done
