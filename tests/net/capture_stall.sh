#!/usr/bin/env bash
# zel-capture held up while frames arrive loses none: 3000 frames sent while it stands still are all printed
# once it goes on, and stopped by a signal right then it still prints every frame queued for it before it
# ends (with the signal's status, as before), so that the network tests see every frame on a loaded machine.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
zel_capture B cap -i gbe0 -e 88fc -t 30000 || exit 1
cap_pid=$ZEL_LAST_PID
kill -STOP "$cap_pid"
zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --dst-mac "$(zel_mac B)" --seq 0-2999
kill -CONT "$cap_pid"
kill -TERM "$cap_pid"
zel_wait_exit "$cap_pid" 10
zel_check "ended by the signal" zel_eq "$ZEL_STATUS" 143
zel_check "no frame dropped" hasnt "$ZEL_TMP/cap.err" "dropped"
zel_check "every frame printed, in order" \
  awk '$3 != n { print "got " $3 " want " n; bad = 1; exit } { n++ } END { exit bad || n != 3000 }' \
  <(gen_keys "$ZEL_TMP/cap.out")
zel_done
