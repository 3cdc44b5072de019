#!/usr/bin/env bash
# zel-collect --metrics against clients that misbehave, in a namespace of its own: a flood of malformed
# requests writes the server's message once and then at most a line a second saying how many more came, each
# counted once; sixteen clients that send a header byte now and then, enough to fill every connection, keep
# no scrape out, and such a client is closed once its headers are overdue; the collecting goes on meanwhile.
. "$ZEL_SRC/tests/net/lib.sh"
command -v curl >/dev/null || zel_skip_or_fail "curl is not installed"
zel_new_ns NS c
DB=$ZEL_TMP/zelrxd-gbe0.db
PORT=9108
URL=http://127.0.0.1:$PORT/metrics
ERR=$ZEL_TMP/collect.err

mkfifo "$ZEL_TMP/stream"
zel_bg "$NS" collect bash -c "exec '$ZEL_BIN/zel-collect' --rx '$DB' --metrics 127.0.0.1:$PORT <'$ZEL_TMP/stream'"
COLLECT=$ZEL_LAST_PID
exec 7<>"$ZEL_TMP/stream"
scraped() { # [CURL OPTIONS]: the collector's line counter from one scrape
  zel_in "$NS" curl -sS --max-time 10 "$@" "$URL" | grep '^zel_collect_lines_total'
}
first_scrape() {
  local end=$((SECONDS + 5))
  while ((SECONDS <= end)); do
    [ -n "$(scraped 2>/dev/null)" ] && return 0
    sleep 0.05
  done
  return 1
}
zel_check "the endpoint answers" first_scrape

# A line of the stream and its count in a scrape: the collecting goes on.
lines=0
feed_and_scrape() {
  printf 'not a report line %d\n' "$lines" >&7
  lines=$((lines + 1))
  local end=$((SECONDS + 10)) got=""
  while ((SECONDS <= end)); do
    got=$(scraped 2>/dev/null)
    [ "$got" == "zel_collect_lines_total{iface=\"gbe0\"} $lines" ] && return 0
    sleep 0.05
  done
  echo "  expected $lines lines, scrape gave [$got]" >&2
  return 1
}

# Malformed requests, one after the other, each answered 400 and each worth one message of the server.
msg="Error processing request (HTTP response code is 400 ('<html><head><title>Request malformed</title></head><body>Your HTTP request was syntactically incorrect.</body></html>')). Closing connection."
more='^Error processing request: [0-9]+ more suppressed$'
requests=300
start=$SECONDS
zel_in "$NS" bash -c "for ((i = 0; i < $requests; i++)); do
    exec 3<>/dev/tcp/127.0.0.1/$PORT || exit 1
    printf 'GET /metrics HTTP/1.1\r\nBad Header\r\n\r\n' >&3
    while read -r -u 3 line; do :; done
    exec 3<&-
  done"
zel_check "the malformed requests were sent" zel_eq "$?" 0
accounted() {
  local written counted
  written=$(grep -cxF -- "$msg" "$ERR")
  counted=$(grep -E "$more" "$ERR" | awk '{ s += $4 } END { print s + 0 }')
  echo $((written + counted))
}
wait_accounted() {
  local end=$((SECONDS + 10))
  while ((SECONDS <= end)); do
    (($(accounted) >= requests)) && return 0
    sleep 0.1
  done
  echo "  accounted for $(accounted) of $requests" >&2
  return 1
}
zel_check "every malformed request is accounted for" wait_accounted
elapsed=$((SECONDS - start + 1))
zel_check "the first is the server's own message" zel_eq "$(head -n 1 "$ERR")" "$msg"
zel_check "no more than a line a second (${elapsed}s)" test "$(wc -l <"$ERR")" -le $((elapsed + 1))
zel_check "and nothing else" zel_eq "$(grep -cvE -e "$more" -e '^Error processing request \(HTTP response code is 400 ' "$ERR")" 0
zel_check "counted once" zel_eq "$(accounted)" "$requests"
zel_check "the collecting went on" feed_and_scrape

# Sixteen clients that send one header byte a second fill every connection the endpoint serves.
for ((i = 0; i < 16; i++)); do
  zel_bg "$NS" slow$i bash -c "trap '' PIPE; exec 7>&- 3<>/dev/tcp/127.0.0.1/$PORT || exit 1
    printf 'GET /metrics HTTP/1.1\r\nX-Slow: ' >&3
    while sleep 1; do printf x >&3 || exit 0; done"
done
connections() { zel_in "$NS" ss -Htn state established "( sport = :$PORT )" | wc -l; }
wait_connections() { # N
  local end=$((SECONDS + 5))
  while ((SECONDS <= end)); do
    (($(connections) >= $1)) && return 0
    sleep 0.05
  done
  echo "  $(connections) connections" >&2
  return 1
}
zel_check "sixteen slow clients are connected" wait_connections 16
zel_check "a scrape is answered while they hold every connection" feed_and_scrape
zel_check "and again" feed_and_scrape

# A client whose headers never end is closed: its next byte finds the connection gone.
zel_bg "$NS" trickle bash -c "trap '' PIPE; exec 7>&- 3<>/dev/tcp/127.0.0.1/$PORT || exit 1
  printf 'G' >&3
  for ((i = 0; i < 120; i++)); do sleep 0.5; printf x >&3 || exit 0; done
  exit 1"
TRICKLE=$ZEL_LAST_PID
zel_check "a client whose headers are overdue is closed" zel_wait_exit "$TRICKLE" 30
zel_check "by the endpoint, not by its own end" zel_eq "${ZEL_STATUS:-}" 0
zel_check "the collecting went on" feed_and_scrape

# The end of the stream ends the collector.
exec 7>&-
zel_check "the collector ends at the end of its stream" zel_wait_exit "$COLLECT" 10
zel_check "with status 0" zel_eq "${ZEL_STATUS:-}" 0
zel_done
