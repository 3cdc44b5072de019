#!/usr/bin/env bash
# zel-ping against the suite's twamp-reflector, run by an unprivileged user: one line per reply in order,
# round trips present and below 1 ms on an idle veth, the summary lines exactly, -q, -s, --json, and the
# summary at SIGINT. "Below 1 ms" is asked of the median: on a machine shared with other tests a single
# round trip may wait for a CPU, the reflector's or the sender's.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/ping_lib.sh"
zel_setup_pair
ping_prepare
# The reflector's default port, which is zel-ping's default too.
zel_reflector 20000

ms='[0-9]+\.[0-9]{3}'
ping_run A plain -c 9 -i 0.05 "$ZEL_IP_B"
zel_check "nine replies: status 0" zel_eq "$PING_STATUS" 0
zel_check "nothing on standard error" zel_eq "$(cat "$ZEL_TMP/plain.err")" ""
zel_check "fourteen lines: nine replies and the summary" zel_eq "$(wc -l <"$ZEL_TMP/plain.out")" 14
for seq in 0 1 2 3 4 5 6 7 8; do
  zel_check "reply line $seq" grep -qxE "49 bytes from 198\.18\.0\.2: seq=$seq rtt=$ms ms tw=-?$ms ms ttl=255" \
    <(sed -n "$((seq + 1))p" "$ZEL_TMP/plain.out")
done
zel_check "no round trip of zero" eval "! grep -q 'rtt=0\.000 ' '$ZEL_TMP/plain.out'"
summary=$(tail -n 5 "$ZEL_TMP/plain.out")
zel_check "summary title" zel_eq "$(sed -n 1p <<<"$summary")" "--- 198.18.0.2 zel-ping statistics ---"
zel_check "summary counts" zel_eq "$(sed -n 2p <<<"$summary")" "9 sent, 9 received, 0% lost, 0 duplicates, 0 reordered"
zel_check "summary rtt" grep -qxE "rtt min/avg/max/mdev = $ms/$ms/$ms/$ms ms" <<<"$(sed -n 3p <<<"$summary")"
zel_check "summary percentiles" grep -qxE "rtt p50/p95/p99 = $ms/$ms/$ms ms" <<<"$(sed -n 4p <<<"$summary")"
zel_check "summary tw" grep -qxE "tw min/avg/max = -?$ms/-?$ms/-?$ms ms" <<<"$(sed -n 5p <<<"$summary")"
# The median of the summary is the median of the lines' round trips, and below 1 ms.
median=$(sed -n 4p <<<"$summary" | sed -E 's|.* = ([^/]+)/.*|\1|')
zel_check "median round trip below 1 ms" awk -v m="$median" 'BEGIN { exit !(m > 0 && m < 1.0) }'
zel_check "the median is the fifth of the nine round trips" zel_eq "$median" \
  "$(grep -oE 'rtt=[0-9.]+' "$ZEL_TMP/plain.out" | cut -d= -f2 | sort -n | sed -n 5p)"

# -s: the reflector answers a longer probe at its own length; -q: the summary only.
ping_run A long -c 3 -i 0.05 -s 100 "$ZEL_IP_B"
zel_check "100-byte probes: status 0" zel_eq "$PING_STATUS" 0
zel_check "100-byte replies" zel_eq "$(grep -c '^100 bytes from 198\.18\.0\.2: seq=' "$ZEL_TMP/long.out")" 3
ping_run A quiet -c 3 -i 0.05 -q "$ZEL_IP_B"
zel_check "-q: status 0" zel_eq "$PING_STATUS" 0
zel_check "-q: the five summary lines only" zel_eq "$(wc -l <"$ZEL_TMP/quiet.out")" 5
zel_check "-q: counts" zel_eq "$(sed -n 2p "$ZEL_TMP/quiet.out")" "3 sent, 3 received, 0% lost, 0 duplicates, 0 reordered"

# --json, read with jq.
ping_run A json -c 4 -i 0.05 --json "$ZEL_IP_B"
zel_check "--json: status 0" zel_eq "$PING_STATUS" 0
zel_check "--json: one line" zel_eq "$(wc -l <"$ZEL_TMP/json.out")" 1
zel_check "--json: counts" zel_eq "$(jq -c '[.host, .port, .sent, .received, .lost, .duplicates, .reordered]' \
  "$ZEL_TMP/json.out")" '["198.18.0.2",20000,4,4,0,0,0]'
zel_check "--json: replies in order with their TTL" zel_eq \
  "$(jq -c '[.replies[] | [.seq, .ttl]]' "$ZEL_TMP/json.out")" '[[0,255],[1,255],[2,255],[3,255]]'
zel_check "--json: every time a number, the median round trip below 1 ms" jq -e \
  '([.rtt_ms[], .tw_ms[], .replies[].rtt_ms, .replies[].tw_ms] | all(type == "number"))
   and .rtt_ms.p50 < 1 and .rtt_ms.min > 0 and .rtt_ms.min <= .rtt_ms.p50 and .rtt_ms.p99 == .rtt_ms.max
   and ([.replies[].rtt_ms] | max) == .rtt_ms.max' "$ZEL_TMP/json.out"

# Until interrupted: SIGINT ends it with the summary.
ping_bg A endless -i 0.05 "$ZEL_IP_B"
pid=$ZEL_LAST_PID
zel_check "endless: replies come" zel_wait_count "$ZEL_TMP/endless.out" '^49 bytes from' 3 10
kill -INT "$pid"
zel_check "endless: ends at SIGINT" zel_wait_exit "$pid" 5
zel_check "endless: status 0" zel_eq "${ZEL_STATUS:-}" 0
zel_check "endless: summary at the end" zel_eq "$(tail -n 5 "$ZEL_TMP/endless.out" | head -1)" \
  "--- 198.18.0.2 zel-ping statistics ---"
counts_agree() { # the summary counts the lines printed; at most the last probe is still on its way
  local line n s r
  line=$(tail -n 4 "$ZEL_TMP/endless.out" | head -1)
  n=$(grep -c '^49 bytes from' "$ZEL_TMP/endless.out")
  [[ $line =~ ^([0-9]+)\ sent,\ ([0-9]+)\ received,\ [0-9.]+%\ lost,\ 0\ duplicates,\ 0\ reordered$ ]] ||
    { echo "  $line" >&2; return 1; }
  s=${BASH_REMATCH[1]} r=${BASH_REMATCH[2]}
  ((r == n && s >= r && s - r <= 1 && r >= 3)) || { echo "  $line ($n lines)" >&2; return 1; }
}
zel_check "endless: counts agree with the lines" counts_agree
zel_done
