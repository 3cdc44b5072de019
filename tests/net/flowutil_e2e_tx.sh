# End to end with the generator: zel-tx adds a flow to the directory of a running zelgend (in a namespace)
# and signals it through its PID file; the generator then sends the new flow's frames, numbered from 0,
# with the flow ID and frame size zel-tx gave it, beside the flow it already sent.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)

# The utility's paths with "%i", as on the device; the daemon gets the resolved ones.
TXTOP=$GEN_DIR
mkdir -p "$TXTOP/gbe0"
tx() { timeout 10 "$ZEL_BIN/zel-tx" -C "$TXTOP/%i" -P "$ZEL_TMP/zelgend-%i.pid" -i gbe0 "$@"; }
tx --add -n 0 -l l2 -t 5 -F 10 -M "$mac_b" -A >/dev/null || { echo "FAIL: first flow" >&2; exit 1; }
GEN_DIR=$TXTOP/gbe0

zel_capture B cap -i gbe0 -e 88fc -t 30000
gen_start gen || exit 1
# wait_frames FLOW COUNT: waits until COUNT L2 frames of FLOW were captured.
wait_frames() {
  local end=$((SECONDS + 10))
  while ((SECONDS <= end)); do
    (($(gen_keys "$ZEL_TMP/cap.out" | awk -v f="$1" '$1 == "L2" && $2 == f' | wc -l) >= $2)) && return 0
    sleep 0.1
  done
  echo "fewer than $2 frames of flow $1" >&2
  return 1
}

zel_check "the first flow is sent" wait_frames 10 5
zel_check "no frame of the flow to come yet" zel_eq "$(gen_keys "$ZEL_TMP/cap.out" | awk '$2 == 20' | wc -l)" 0
out=$(tx --add -n 1 -l l2 -t 5 -F 20 -s 100 -M "$mac_b" 2>&1)
zel_check "zel-tx --add succeeded" zel_eq "$out" "Adding flow #1 ..."
zel_check "the generator reloaded" zel_wait_line "$ZEL_TMP/gen.err" '^SIGHUP received' 5
zel_check "the new flow is sent" wait_frames 20 10
zel_check "... numbered from 0" zel_eq "$(gen_keys "$ZEL_TMP/cap.out" | awk '$1 == "L2" && $2 == 20 { print $3; exit }')" 0
zel_check "... with its frame size (100 bytes less the FCS)" \
  zel_eq "$(gen_keys "$ZEL_TMP/cap.out" | awk '$1 == "L2" && $2 == 20 { print $5; exit }')" 96
zel_check "the first flow goes on" wait_frames 10 40
zel_done
