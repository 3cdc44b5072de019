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

# gen_stop_drained: after two of the generator's STATUS blocks (gen_start gen), stops it and waits for two
# more RESULTS blocks of the analyzer (analyzer_lib.sh), which take in the last frames.
gen_stop_drained() {
  local n
  zel_wait_count "$ZEL_TMP/gen.out" '^}$' 2 10
  kill "$GEN_PID"
  zel_wait_exit "$GEN_PID" 5
  n=$(grep -c '^RESULTS {$' "$RX_OUT")
  zel_wait_count "$RX_OUT" '^RESULTS \{$' $((n + 2)) 5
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

# gen_keys FILE [BASE]: one line per captured test frame, in arrival order: "L2 FLOW SEQ SRCMAC LEN" or
# "UDP FLOW SEQ SRCIP LEN" (hex addresses; UDP flow from the source port and base port, default 20000).
gen_keys() {
  awk -v base="${2:-20000}" '
    function hx(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
    function byte(off, n) { return substr(h, off * 2 + 1, n * 2) }
    {
      h = ""; for (i = 1; i <= NF; i++) if ($i ~ /^hex=/) h = substr($i, 5)
      if (h == "") next
      n = length(h) / 2; off = 12
      while (byte(off, 2) == "8100" || byte(off, 2) == "88a8") off += 4
      t = byte(off, 2)
      if (t == "0800") {
        ip = off + 2
        if (byte(ip + 9, 1) != "11") next
        flow = (hx(byte(ip + 20, 2)) - base + 65536) % 65536
        print "UDP", flow, hx(byte(ip + 28, 4)), byte(ip + 12, 4), n
      } else if (t != "0806") {
        print "L2", hx(byte(n - 14, 2)), hx(byte(n - 12, 4)), byte(6, 6), n
      }
    }' "$1"
}
