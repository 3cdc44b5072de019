#!/usr/bin/env bash
# Frames that queue up while twamp-reflector is held (SIGSTOP) are taken many at a time once it runs again:
# every frame of the burst is answered, the replies leave in the order the frames came, and each reply's
# transmit timestamp (read right before its send) is not before its receive timestamp (the kernel's arrival
# time of the frame) nor before the transmit timestamp of the reply ahead of it; a lone frame after the burst
# is answered as well.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
port=$((20000 + RANDOM % 20000))
zel_reflector $port
REFL_PID=$ZEL_LAST_PID
send() { zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --layer udp --dst-mac "$mac_b" --dst-ip "$ZEL_IP_B" --port $port "$@"; }

# 131 replies stay within the capture's default socket buffer even if it could not read until the last came.
zel_capture A cap -i gbe0 -n 131 -t 15000 -u "$port" || exit 1
CAP_PID=$ZEL_LAST_PID
kill -STOP "$REFL_PID"
send --flow 1 --seq 1-120 --size 64 || exit 1
send --flow 1 --seq 121-130 --size 1400 || exit 1
kill -CONT "$REFL_PID"
zel_wait_line "$ZEL_TMP/cap.out" . 5 >/dev/null 2>&1
send --flow 1 --seq 131 --size 64 || exit 1
zel_wait_exit "$CAP_PID" 16
# Per reply: sequence number, T2 and T3 as 16 hex digits each (NTP seconds and fraction).
sed -n 's/.* hex=//p' "$ZEL_TMP/cap.out" |
  awk '{ p = 2 * 42; print substr($0, p + 1, 8), substr($0, p + 33, 16), substr($0, p + 9, 16) }' >"$ZEL_TMP/replies"
zel_check "every frame answered" zel_eq "$(wc -l <"$ZEL_TMP/replies")" 131
zel_check "replies in the order the frames came" zel_eq "$(cut -d' ' -f1 "$ZEL_TMP/replies" | tr -d '\n' | md5sum)" \
  "$(for i in $(seq 1 131); do printf '%08x' "$i"; done | md5sum)"
# Fixed-width lower-case hex compares as the numbers do.
zel_check "each reply: T2 <= T3" zel_eq "$(awk '!($2 <= $3) { n++ } END { print n + 0 }' "$ZEL_TMP/replies")" 0
zel_check "T3 never goes back from reply to reply" \
  zel_eq "$(awk 'NR > 1 && !($3 >= last) { n++ } { last = $3 } END { print n + 0 }' "$ZEL_TMP/replies")" 0
zel_done
