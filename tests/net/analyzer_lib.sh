# Helpers of the analyzer's network tests (sourced after lib.sh): start zelrxd on side B with its flows written
# through the flow configuration library, inject test frames from side A, and read the report stream.
#
# The report stream is read by block: rx_lines OUT KIND [FLOW] prints the flow lines of the STATUS or RESULTS
# blocks, optionally of one flow ID only; rx_field LINE KEY prints the value after KEY.

RX_CONF=""
RX_OUT=""
RX_ERR=""
RX_PID=""
MAC_B=""

# rx_setup: namespace pair, analyzer side's configuration directory.
rx_setup() {
  zel_setup_pair
  MAC_B=$(zel_mac B)
  RX_CONF=$ZEL_TMP/conf
  mkdir -p "$RX_CONF" "$ZEL_TMP/run"
}

# rx_flows ENTRY...: writes flow files (zel-rxconf syntax INDEX:ID:on|off:l2|udp:PERIOD[:NAME]).
rx_flows() { "$ZEL_BIN/zel-rxconf" "$RX_CONF" "$@"; }

# rx_start [VAR=VALUE...]: starts zelrxd -v on B's gbe0 in UTC, waits for its first reload.
rx_start() {
  zel_bg B rxd env TZ=UTC0 ZEL_RXCONFDIR="$RX_CONF" ZEL_PIDDIR="$ZEL_TMP/run" ZEL_RXSTPER=10 "$@" \
    "$ZEL_BIN/zelrxd" -v gbe0
  RX_PID=$ZEL_LAST_PID
  RX_OUT=$ZEL_TMP/rxd.out
  RX_ERR=$ZEL_TMP/rxd.err
  zel_wait_line "$RX_ERR" '^}$' 5 || { echo "zelrxd did not load its flows" >&2; cat "$RX_ERR" >&2; exit 1; }
}

# rx_reload: SIGHUP through the PID file, then waits for the reload's trace to end.
rx_reload() {
  local n
  n=$(grep -c '^}$' "$RX_ERR")
  kill -HUP "$(cat "$ZEL_TMP/run/zelrxd-gbe0.pid")"
  zel_wait_count "$RX_ERR" '^}$' $((n + 1)) 5
}

# rx_start_plain: a second zelrxd on B's gbe0 with the same flows and none of rx_start's settings (output in
# $ZEL_TMP/plain.out), so that a test sees the lines an analyzer without the setting writes for the same
# frames; waits for its first reload.
rx_start_plain() {
  mkdir -p "$ZEL_TMP/run2"
  zel_bg B plain env TZ=UTC0 ZEL_RXCONFDIR="$RX_CONF" ZEL_PIDDIR="$ZEL_TMP/run2" ZEL_RXSTPER=10 "$ZEL_BIN/zelrxd" -v gbe0
  zel_wait_line "$ZEL_TMP/plain.err" '^}$' 5 || { echo "the second zelrxd did not load its flows" >&2; exit 1; }
}

# rx_results_at OUT TS: the RESULTS line of flow 1 at TS in OUT (any TS when empty), waiting up to 8 s for it.
rx_results_at() {
  local end=$((SECONDS + 8)) l
  while ((SECONDS <= end)); do
    l=$(rx_lines "$1" RESULTS 1 | grep -m 1 " TS ${2:-[0-9]*} ")
    [ -n "$l" ] && { echo "$l"; return 0; }
    sleep 0.05
  done
  echo "$1 has no RESULTS line of flow 1 at TS ${2:-any}" >&2
  return 1
}

# rx_align_plain: waits until both analyzers wrote flow 1's RESULTS line at one TS (their report ticks run at
# their own fractions of the second). A flow loaded during a second has no line at that second's TS, so the
# plain analyzer's first line sets the interval both start from.
rx_align_plain() {
  local ts0
  ts0=$(rx_field "$(rx_results_at "$ZEL_TMP/plain.out" "")" TS)
  [ -n "$ts0" ] || exit 1
  rx_results_at "$RX_OUT" "$ts0" >/dev/null || exit 1
}

# inject ARGS...: zel-inject from A to B's MAC address.
inject() { zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --dst-mac "$MAC_B" "$@"; }

rx_lines() { # OUT KIND [FLOW]
  awk -v kind="$2" -v flow="${3:-}" '
    $0 == kind " {" { inside = 1; next }
    $0 == "}" { inside = 0; next }
    inside && (flow == "" || $4 == flow) { print }' "$1"
}

rx_field() { # LINE KEY
  awk -v key="$2" '{ for (i = 1; i < NF; i++) if ($i == key) { print $(i + 1); exit } }' <<<"$1"
}

# rx_sum KIND FLOW KEY: sum of KEY over all lines of FLOW in blocks of KIND.
rx_sum() { rx_lines "$RX_OUT" "$1" "$2" | awk -v key="$3" '{ for (i = 1; i < NF; i++) if ($i == key) s += $(i + 1) } END { print s + 0 }'; }

# rx_nonzero FLOW KEY: how many of FLOW's RESULTS lines so far have a KEY other than 0.
rx_nonzero() {
  rx_lines "$RX_OUT" RESULTS "$1" |
    awk -v key="$2" '{ for (i = 1; i < NF; i++) if ($i == key && $(i + 1) != 0) bad++ } END { print bad + 0 }'
}

# rx_count KIND [FLOW]: number of such lines so far.
rx_count() { rx_lines "$RX_OUT" "$1" "${2:-}" | wc -l; }

# rx_next_results FLOW [SECONDS]: waits for the next RESULTS line of FLOW and prints it.
rx_next_results() {
  local flow=$1 secs=${2:-10} n end
  n=$(rx_count RESULTS "$flow")
  end=$(zel_wait_end "$secs")
  while ((SECONDS <= end)); do
    if (($(rx_count RESULTS "$flow") > n)); then
      rx_lines "$RX_OUT" RESULTS "$flow" | tail -n 1
      return 0
    fi
    sleep 0.05
  done
  echo "no RESULTS line of flow $flow within $((secs * ZEL_WAIT_SCALE))s" >&2
  return 1
}

# rx_mark: remembers how many RESULTS lines every flow has; rx_after FLOW [SECONDS] then waits for the first
# RESULTS line of FLOW written after the mark and prints it.
declare -A RX_MARK=()
rx_mark() {
  local id n
  RX_MARK=()
  while read -r n id; do RX_MARK[$id]=$n; done < <(rx_lines "$RX_OUT" RESULTS | awk '{ print $4 }' | sort | uniq -c)
}
rx_after() {
  local flow=$1 secs=${2:-10} want end
  want=$((${RX_MARK[$flow]:-0} + 1))
  end=$(zel_wait_end "$secs")
  while ((SECONDS <= end)); do
    if (($(rx_count RESULTS "$flow") >= want)); then
      rx_lines "$RX_OUT" RESULTS "$flow" | sed -n "${want}p"
      return 0
    fi
    sleep 0.05
  done
  echo "no RESULTS line of flow $flow within $((secs * ZEL_WAIT_SCALE))s" >&2
  return 1
}

# rx_blocks_pass N: waits until N more RESULTS blocks were written.
rx_blocks_pass() {
  local n
  n=$(grep -c '^RESULTS {$' "$RX_OUT")
  zel_wait_count "$RX_OUT" '^RESULTS \{$' $((n + $1)) $(($1 * 3 + 3))
}

# Value checks on report lines: rx_is LINE KEY WANT, rx_near LINE KEY WANT TOLERANCE.
rx_is() { zel_eq "$(rx_field "$1" "$2")" "$3"; }
rx_near() {
  local got
  got=$(rx_field "$1" "$2")
  awk -v g="$got" -v w="$3" -v t="$4" 'BEGIN { d = g - w; if (d < 0) d = -d; exit !(g != "" && g != "NULL" && d <= t) }' ||
    { echo "  $2: expected $3 +- $4, got [$got]" >&2; return 1; }
}
rx_between() { # LINE KEY LOW HIGH
  local got
  got=$(rx_field "$1" "$2")
  awk -v g="$got" -v lo="$3" -v hi="$4" 'BEGIN { exit !(g != "" && g != "NULL" && g + 0 >= lo && g + 0 <= hi) }' ||
    { echo "  $2: expected within [$3, $4], got [$got]" >&2; return 1; }
}

# rx_reconf N: the lines of the Nth RECONF block on standard error (error messages included).
rx_reconf() {
  awk -v want="$1" '$0 == "RECONF {" { n++; inside = (n == want); next } inside && $0 == "}" { inside = 0; next }
    inside { print }' "$RX_ERR"
}

# rx_start_of FLOW: the distinct start times (TS - ELA) of FLOW's RESULTS lines after line number FROM.
rx_starts() { # FLOW [FROM]
  rx_lines "$RX_OUT" RESULTS "$1" | awk -v from="${2:-0}" 'NR > from { print $8 - $10 }' | sort -u | tr '\n' ' '
}
