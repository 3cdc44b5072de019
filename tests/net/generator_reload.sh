#!/usr/bin/env bash
# Reload on SIGHUP: a reload with nothing changed rebuilds nothing and every flow's numbers go on; a changed
# flow restarts from 0 while the unchanged one goes on; a deleted flow stops; a new flow starts from 0.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
gen_flow 0 period=5 dmac="$mac_b"
gen_flow 1 period=5 dmac="$mac_b"
gen_flow 2 period=5 dmac="$mac_b"

zel_capture B cap -i gbe0 -e 88fc -t 20000
gen_start gen
keys() { gen_keys "$ZEL_TMP/cap.out" | awk '$1 == "L2" { print $2, $3 }'; }
# wait_frame "FLOW SEQ": waits until that frame was captured.
wait_frame() {
  local end=$((SECONDS + 10))
  while ((SECONDS <= end)); do
    keys | grep -qx "$1" && return 0
    sleep 0.1
  done
  echo "no frame [$1]" >&2
  return 1
}

wait_frame "0 20"
gen_hup gen
zel_check "unchanged reload rebuilds nothing" zel_eq "$(grep -c '^Flow #' "$ZEL_TMP/gen.err")" 3
wait_frame "1 60"

gen_flow 1 period=5 size=80 dmac="$mac_b"
rm "$GEN_DIR/0002.conf"
gen_flow 7 period=5 dmac="$mac_b"
gen_hup gen
wait_frame "1 20"
wait_frame "7 20"
zel_check "second reload rebuilds the changed and the new flow only" zel_eq \
  "$(sed -n '/^SIGHUP received/,$p' "$ZEL_TMP/gen.err" | grep '^Flow #' | tr '\n' '|')" \
  "Flow #1 setup in progress...|Flow #7 setup in progress...|"
zel_check "SIGHUP announced when verbose" zel_eq "$(grep -c '^SIGHUP received. Re-reading configs...$' "$ZEL_TMP/gen.err")" 2

# A file the library cannot read fully is reported with its file name; a directory that cannot be read at
# all changes nothing.
gen_flow 8 period=5 dmac="$mac_b"
echo "no_such_key = 1" >>"$GEN_DIR/0008.conf"
gen_hup gen
zel_check "bad file reported with its name" grep -qE '^ERROR: .+ \(file: 0008\)$' "$ZEL_TMP/gen.err"
mv "$GEN_DIR" "$GEN_DIR.away"
gen_hup gen
zel_check "unreadable directory reported" grep -qx 'ERROR: Config read error!' "$ZEL_TMP/gen.err"
# The setup step runs after a failed read as after any other; it finds nothing to build.
zel_check "failed read: the reload's steps in order" zel_eq \
  "$(awk '/^SIGHUP received/ { s = "" } { s = s $0 "|" } END { print s }' "$ZEL_TMP/gen.err")" \
  "SIGHUP received. Re-reading configs...|Reading configs from $GEN_DIR|ERROR: Config read error!|Flows setup in progress...|Flows setup ended!|Generation continues|"
wait_frame "7 100"
kill "${ZEL_PIDS[0]}"
keys >"$ZEL_TMP/keys"

zel_check "unchanged flow 0 numbered without a break across every reload" \
  awk '$1 == 0 { if ($2 != n) { print "got " $2 " want " n; bad = 1; exit 1 } n++ } END { if (bad) exit 1; exit n > 70 ? 0 : 1 }' "$ZEL_TMP/keys"
# Flow 1: one run from 0 past 60, then a new run from 0 (the changed record).
zel_check "changed flow 1 restarts from 0" \
  awk '$1 == 1 { if ($2 != n) { if ($2 == 0 && n > 60 && !restarted) { restarted = 1; n = 0 } else { print "got " $2 " want " n; bad = 1; exit 1 } } n++ }
       END { if (bad) exit 1; exit restarted ? 0 : 1 }' "$ZEL_TMP/keys"
# Nothing of flow 2 after the first frame of the rebuilt flow 1 (both happen between two ticks).
zel_check "deleted flow 2 stops at the reload" \
  awk '$1 == 1 && $2 == 0 { seen++ } seen == 2 && $1 == 2 { print "flow 2 frame " $2 " after the reload"; bad = 1; exit 1 }
       END { if (bad) exit 1; exit seen == 2 ? 0 : 1 }' "$ZEL_TMP/keys"
zel_check "new flow 7 counts from 0, on across the failed read" \
  awk '$1 == 7 { if ($2 != n) { bad = 1; exit 1 }; n++ } END { if (bad) exit 1; exit n > 100 ? 0 : 1 }' "$ZEL_TMP/keys"
zel_check "the rebuilt flow has its new size" grep -q 'len=76 ' "$ZEL_TMP/cap.out"
zel_done
