# Helpers of the generator's network tests: flow files, starting zelgend in side A, and reading fields of
# captured frames (zel-capture lines) by their offsets.
. "$ZEL_SRC/tests/net/lib.sh"

GEN_DIR=$ZEL_TMP/tx
GEN_PID=""
mkdir -p "$GEN_DIR"

# gen_flow INDEX KEY=VALUE...: writes one flow file through the flow configuration library.
gen_flow() { "$ZEL_BIN/zel-txconf" "$GEN_DIR" "$@"; }

# gen_start NAME [VAR=VALUE...]: starts zelgend -v on gbe0 of side A with its directory and PID directory in
# the test's temporary folder; waits until generation started. PID in GEN_PID.
gen_start() {
  local name=$1
  shift
  zel_bg A "$name" env ZEL_TXCONFDIR="$GEN_DIR" ZEL_PIDDIR="$ZEL_TMP" "$@" "$ZEL_BIN/zelgend" gbe0 -v
  GEN_PID=$ZEL_LAST_PID
  zel_wait_line "$ZEL_TMP/$name.err" '^Generation started!' 10
}

# gen_hup NAME: sends SIGHUP and waits until that reload is done (counted by its "Generation continues").
gen_hup() {
  local name=$1 before
  before=$(grep -c '^Generation continues' "$ZEL_TMP/$name.err")
  kill -HUP "$(cat "$ZEL_TMP/zelgend-gbe0.pid")"
  zel_wait_count "$ZEL_TMP/$name.err" '^Generation continues' $((before + 1)) 10
}

# Hex of a capture line.
cap_hex() { sed -n 's/.* hex=//p'; }

# hex_u32 HEX BYTE-OFFSET: a big-endian 32-bit field as decimal; negative offsets count from the end.
hex_u32() {
  local h=$1 off=$2
  ((off < 0)) && off=$((${#h} / 2 + off))
  echo $((16#${h:$((off * 2)):8}))
}
hex_u16() {
  local h=$1 off=$2
  ((off < 0)) && off=$((${#h} / 2 + off))
  echo $((16#${h:$((off * 2)):4}))
}

# hex_zero HEX BYTE-OFFSET COUNT: the hex text with COUNT bytes from the offset replaced by zeros.
hex_zero() {
  local h=$1 off=$2 n=$3
  local z
  z=$(printf '%0*d' $((n * 2)) 0)
  echo "${h:0:$((off * 2))}$z${h:$(((off + n) * 2))}"
}

# l2_key LINE / udp_key LINE: "FLOW SEQ" of a captured L2 or untagged-in-data UDP test frame.
l2_key() { local h; h=$(cap_hex <<<"$1"); echo "$(hex_u16 "$h" -14) $(hex_u32 "$h" -12)"; }
# UDP: ports and payload located behind the tags left in the data.
udp_off() { # HEX -> offset of the IPv4 header
  local h=$1 off=12
  while [ "${h:$((off * 2)):4}" = 8100 ] || [ "${h:$((off * 2)):4}" = 88a8 ]; do off=$((off + 4)); done
  echo $((off + 2))
}
udp_key() { # LINE BASE -> "FLOW SEQ"
  local h ip sport
  h=$(cap_hex <<<"$1")
  ip=$(udp_off "$h")
  sport=$(hex_u16 "$h" $((ip + 20)))
  echo "$(((sport - $2 + 65536) % 65536)) $(hex_u32 "$h" $((ip + 28)))"
}
