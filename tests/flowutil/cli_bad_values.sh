# Hand-edited flow files with values that are no value of their key (the library's table of bad values,
# extlib/zelcfg/bad_values.txt): the verbose listing of zel-rx and zel-tx shows each such entry with its
# "Error detected" line and code, and zelrxd leaves every one of them out of its flow table while it loads
# the sound flow beside them.
. "$(dirname "$0")/cli_lib.sh"

TABLE=$ZEL_SRC/extlib/zelcfg/bad_values.txt
# The sound files of both families with every key, as in the library's unit test; "%d" is the index.
RX_FILE='index = %d\nname = \niface = gbe0\nflow_id = 9\nstate = on\nlayer = udp\nperiod = 10\ndscp = 46\n'
TX_FILE='index = %d\nname = \nflow_id = 9\niface = gbe0\nstate = on\nlayer = udp\nframe_size = 128\nfamily = 4\n'
TX_FILE+='period = 1000\n'
TX_FILE+='dmac = ff:ff:ff:ff:ff:ff\nhost = 198.18.0.2\nsvlan_id = -1\nsvlan_prio = 0\ncvlan_id = -1\ncvlan_prio = 0\n'
TX_FILE+='dscp = 0\necn = 0\n'

# put_rows FAMILY DIR: one flow file per row of the family, indexes from 0, and the expected "NNNN CODE"
# lines in DIR.want.
put_rows() {
  local family=$1 dir=$2 n=0 fam key value code tmpl
  [ "$family" = rx ] && tmpl=$RX_FILE || tmpl=$TX_FILE
  : >"$dir.want"
  while IFS='|' read -r fam key value code; do
    [ "$fam" = "$family" ] || continue
    # shellcheck disable=SC2059
    printf "$tmpl" "$n" | awk -v k="$key" -v v="$value" 'index($0, k " = ") == 1 { $0 = k " = " v } { print }' \
      >"$dir/$(printf %04d "$n").conf"
    printf '%04d %s\n' "$n" "$code" >>"$dir.want"
    n=$((n + 1))
  done < <(grep -v '^#' "$TABLE")
}

# The "NNNN CODE" pairs of a verbose listing: each entry's label and the code of its error line.
listed_errors() {
  awk '/^[0-9][0-9][0-9][0-9]:$/ { label = substr($0, 1, 4) }
       /^Error detected: / { code = $NF; gsub(/[()]/, "", code); print label, code }' "$1"
}

for family in rx tx; do
  D=$(newdir "$family")
  put_rows "$family" "$D"
  check "$family: the table has rows" test -s "$D.want"
  "$family" -C "$D" -v >"$T/$family.list" 2>"$T/$family.err"
  check "$family: the listing ends with 0" test $? = 0
  check "$family: nothing on standard error" test ! -s "$T/$family.err"
  listed_errors "$T/$family.list" >"$T/$family.got"
  check "$family: every bad value listed as an error of its entry, with its code" cmp -s "$D.want" "$T/$family.got"
  cmp -s "$D.want" "$T/$family.got" || diff "$D.want" "$T/$family.got" | head -20 >&2
done
check "a misspelt layer shows the layer's error text" \
  grep -qx 'Error detected: Invalid flow layer (9)' "$T/rx.list"
check "a number with trailing text shows the value error text" \
  grep -qx 'Error detected: Invalid value (3)' "$T/rx.list"

# zelrxd loads the receiver directory with the bad entries and one sound flow (ID 77): it names each bad
# entry's file and loads the sound flow alone. It receives on the loopback interface of a network namespace
# of its own (which needs root), so that it keeps running and stays off every other network.
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
  echo "SKIP: zelrxd's load of the bad entries needs root for a network namespace of its own" >&2
  done_checks
  exit 0
fi
D=$T/rx
# shellcheck disable=SC2059
printf "$RX_FILE" 999 | sed 's/^flow_id = .*/flow_id = 77/' >"$D/0999.conf"
unshare --net env -i PATH="$PATH" ZEL_PIDDIR="$T/run" ZEL_RXCONFDIR="$D" sh -c 'ip link set lo up && exec "$0" -v lo' \
  "$ZEL_BIN/zelrxd" >/dev/null 2>"$T/rxd.err" &
RXD=$!
trap 'kill "$RXD" 2>/dev/null; rm -rf "$T"' EXIT
for _ in $(seq 100); do grep -qx '}' "$T/rxd.err" && break; sleep 0.05; done
kill "$RXD" 2>/dev/null
wait "$RXD" 2>/dev/null
check "zelrxd: the first load is traced" grep -qx '}' "$T/rxd.err"
check "zelrxd: the sound flow alone loaded" test "$(grep '^ID ' "$T/rxd.err")" = "ID 77 T UDP P 10 S on NEW"
grep '^Error in [0-9]*\.conf: ' "$T/rxd.err" | sed 's/^Error in \([0-9]*\)\.conf: .*/\1/' >"$T/rxd.bad"
check "zelrxd: every bad entry named and left out" cmp -s <(cut -d' ' -f1 "$D.want") "$T/rxd.bad"
done_checks
