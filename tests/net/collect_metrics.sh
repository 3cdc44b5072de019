#!/usr/bin/env bash
# zel-collect --metrics in a namespace of its own: the analyzer's recorded stream piped in, the exposition
# read with curl and checked line by line (sums of the RESULTS lines, the last interval's delays in seconds,
# labels with the flow names of the configuration directory), a client that stalls mid-request holds up
# neither the collecting nor other clients, nor does a scrape while a utility writes the flows, and a real
# Prometheus server on the namespace's loopback scrapes the endpoint and answers queries for a counter and a
# gauge through its HTTP API. Addresses whose port is no port number are refused; :PORT serves on every
# address.
. "$ZEL_SRC/tests/net/lib.sh"
command -v curl >/dev/null || zel_skip_or_fail "curl is not installed"
command -v jq >/dev/null || zel_skip_or_fail "jq is not installed"
PROMETHEUS=$(command -v prometheus || echo /usr/bin/prometheus)
[ -x "$PROMETHEUS" ] || zel_skip_or_fail "prometheus is not installed"
zel_new_ns NS m
FIX=$ZEL_SRC/tests/collector
DB=$ZEL_TMP/zelrxd-gbe0.db
URL=http://127.0.0.1:9108/metrics
cp -r "$FIX/rxconf" "$ZEL_TMP/rx"

# Waits until a query over the database gives at least n.
wait_rows() { # sql n seconds
  local end=$((SECONDS + $3)) got=0
  while ((SECONDS <= end)); do
    got=$(sqlite3 "$DB" "$1" 2>/dev/null) && [ "${got:-0}" -ge "$2" ] && return 0
    sleep 0.05
  done
  echo "timeout waiting for $2 from [$1], last [$got]" >&2
  return 1
}
scrape() { zel_in "$NS" curl -sS --max-time 5 "$@" "$URL"; }

# An address that is not the namespace's own cannot be served: exit 4 with the reason.
zel_in "$NS" "$ZEL_BIN/zel-collect" --rx "$ZEL_TMP/other.db" --metrics 198.18.0.77:9108 </dev/null 2>"$ZEL_TMP/bad.err"
zel_check "an address not of this host ends with 4" zel_eq "$?" 4
zel_check "and says why" grep -q '^zel-collect: cannot serve metrics on 198.18.0.77:9108: Cannot assign requested address$' "$ZEL_TMP/bad.err"
zel_in "$NS" "$ZEL_BIN/zel-collect" --rx "$ZEL_TMP/other.db" --metrics 9108 </dev/null 2>"$ZEL_TMP/bad.err"
zel_check "a port without an address ends with 4" zel_eq "$?" 4
# Ports that are no port number are refused rather than served on another port.
for addr in 127.0.0.1:99999 127.0.0.1:65536 127.0.0.1:4294967377 127.0.0.1:+80 127.0.0.1:0x50; do
  zel_in "$NS" "$ZEL_BIN/zel-collect" --rx "$ZEL_TMP/other.db" --metrics "$addr" </dev/null 2>"$ZEL_TMP/bad.err"
  zel_check "$addr ends with 4" zel_eq "$?" 4
  zel_check "$addr: says why" \
    grep -qxF "zel-collect: cannot serve metrics on $addr: the port must be a number up to 65535" "$ZEL_TMP/bad.err"
done

mkfifo "$ZEL_TMP/stream"
# The stream comes through a FIFO, as from a daemon's pipe.
zel_bg "$NS" collect bash -c "exec '$ZEL_BIN/zel-collect' --rx '$DB' --metrics 127.0.0.1:9108 --confdir '$ZEL_TMP/rx' <'$ZEL_TMP/stream'"
COLLECT=$ZEL_LAST_PID
# Opened for reading and writing, which never waits for the other end.
exec 7<>"$ZEL_TMP/stream"
cat "$FIX/analyzer_stream.txt" >&7
zel_check "the stream is stored" wait_rows "SELECT count(*) FROM results" 10 10

scrape -D "$ZEL_TMP/headers" -o "$ZEL_TMP/metrics.txt"
zel_check "curl gets the exposition" zel_eq "$?" 0
zel_check "status 200 over HTTP/1.1" grep -q $'^HTTP/1.1 200 OK\r$' "$ZEL_TMP/headers"
zel_check "text format 0.0.4" grep -qi $'^Content-Type: text/plain; version=0.0.4; charset=utf-8\r$' "$ZEL_TMP/headers"
a='iface="gbe0",idx="1",flow_id="1",name="alpha"'
u='iface="gbe0",idx="3",flow_id="7",name=""'
w='iface="gbe0",idx="5",flow_id="40000",name=""'
# Every line that must be there, exactly (sums over the four, four and two RESULTS lines of the flows).
while IFS= read -r line; do
  [ -n "$line" ] || continue
  zel_check "line: $line" grep -qxF -- "$line" "$ZEL_TMP/metrics.txt"
done <<LIST
# TYPE zel_rx_frames_total counter
zel_rx_frames_total{$a} 23991
zel_rx_frames_total{$u} 1201
zel_rx_frames_total{$w} 3
# TYPE zel_rx_bytes_total counter
zel_rx_bytes_total{$a} 1535424
zel_rx_bytes_total{$u} 153728
# TYPE zel_rx_lost_total counter
zel_rx_lost_total{$a} 10
zel_rx_lost_total{$u} 601
zel_rx_lost_total{$w} 4294967295
# TYPE zel_rx_duplicates_total counter
zel_rx_duplicates_total{$a} 2
# TYPE zel_rx_reordered_total counter
zel_rx_reordered_total{$a} 1
zel_rx_reordered_total{$u} 3
# TYPE zel_rx_delay_seconds gauge
zel_rx_delay_seconds{$a,series="zel",stat="min"} 7.875e-06
zel_rx_delay_seconds{$a,series="zel",stat="avg"} 9.875e-06
zel_rx_delay_seconds{$a,series="zel",stat="max"} 1.45e-05
zel_rx_delay_seconds{$u,series="tw",stat="max"} 0.000328
zel_rx_delay_seconds{$u,series="owfe",stat="avg"} 0.0001095
zel_rx_delay_seconds{$w,series="owne",stat="min"} 5.5e-05
# TYPE zel_rx_jitter_seconds gauge
zel_rx_jitter_seconds{$a,series="zel"} 3.75e-07
zel_rx_jitter_seconds{$u,series="tw"} 6.5e-06
zel_rx_jitter_seconds{$w,series="owne"} 2e-06
# TYPE zel_collect_lines_total counter
zel_collect_lines_total{iface="gbe0"} 31
# TYPE zel_collect_malformed_lines_total counter
zel_collect_malformed_lines_total{iface="gbe0"} 0
# TYPE zel_collect_queued_blocks gauge
zel_collect_queued_blocks{iface="gbe0"} 0
LIST
zel_check "every family has its help" zel_eq "$(grep -c '^# HELP ' "$ZEL_TMP/metrics.txt")" 10
zel_check "no far-end or two-way series for flow 5 (NULL in its stream)" \
  zel_eq "$(grep -c "{$w,series=\"\(owfe\|tw\)\"" "$ZEL_TMP/metrics.txt")" 0
zel_check "no zel series for UDP flows" zel_eq "$(grep -c "idx=\"[35]\".*series=\"zel\"" "$ZEL_TMP/metrics.txt")" 0
zel_check "every sample line is name{labels} value" \
  zel_eq "$(grep -v '^#' "$ZEL_TMP/metrics.txt" | grep -cvE '^[a-z_]+\{([a-z_]+="[^"]*",?)+\} [0-9.e+-]+$')" 0
zel_check "other paths: 404" zel_eq "$(zel_in "$NS" curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:9108/)" 404

# A client that sends half a request and waits holds up neither the collecting nor another client.
# (Programs started from here on close the stream's descriptor, so that closing it ends the stream.)
zel_bg "$NS" stall bash -c 'exec 7>&- 3<>/dev/tcp/127.0.0.1/9108; printf "GET /metr" >&3; exec sleep 60'
STALL=$ZEL_LAST_PID
sleep_until_connected() {
  local end=$((SECONDS + 5))
  while ((SECONDS <= end)); do
    zel_in "$NS" ss -Htn state established '( sport = :9108 )' | grep -q . && return 0
    sleep 0.05
  done
  return 1
}
zel_check "the stalling client is connected" sleep_until_connected
printf 'RESULTS {\nNUM 1 ID 1 T L2 TS 1700000300 ELA 60 P 9 B 576 ZELAVGD 10.000 ZELMAXD 12.000 ZELMIND 8.000 ZELJ 1.000 OWNEAVGD 0.000 OWNEMAXD 0.000 OWNEMIND 0.000 OWNEJ 0.000 OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL FL 0 DUP 0 REO 0\n}\n' >&7
zel_check "a block is stored while a client stalls" wait_rows "SELECT count(*) FROM results" 11 10
zel_check "another client is answered meanwhile" grep -qxF "zel_rx_frames_total{$a} 24000" <(scrape)
zel_check "the stalling client is still connected" kill -0 "$STALL"

# While a utility writes the flows it holds the directory's lock: a scrape then keeps the names it has and
# holds up neither itself nor the collecting.
exec 9<"$ZEL_TMP/rx"
flock -x 9
sed 's/^name = alpha$/name = beta/' "$ZEL_TMP/rx/0001-alpha.conf" >"$ZEL_TMP/rx/0001-beta.conf"
rm "$ZEL_TMP/rx/0001-alpha.conf"
zel_check "a scrape while the flows are written is answered, with the names it had" \
  grep -qxF "zel_rx_frames_total{$a} 24000" <(scrape)
printf 'RESULTS {\nNUM 1 ID 1 T L2 TS 1700000301 ELA 1 P 1 B 64 ZELAVGD 10.000 ZELMAXD 12.000 ZELMIND 8.000 ZELJ 1.000 OWNEAVGD 0.000 OWNEMAXD 0.000 OWNEMIND 0.000 OWNEJ 0.000 OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL FL 0 DUP 0 REO 0\n}\n' >&7
zel_check "a block is stored meanwhile" wait_rows "SELECT count(*) FROM results" 12 5
exec 9<&-
zel_check "after the write the names are read again" \
  grep -qxF 'zel_rx_frames_total{iface="gbe0",idx="1",flow_id="1",name="beta"} 24001' <(scrape)

# The iface label of a database named for an interface with '-' in its name is the whole interface name.
mkfifo "$ZEL_TMP/stream2"
zel_bg "$NS" dashed bash -c "exec 7>&- '$ZEL_BIN/zel-collect' --rx '$ZEL_TMP/zelrxd-br-lan.db' --metrics 127.0.0.1:9110 <'$ZEL_TMP/stream2'"
exec 8<>"$ZEL_TMP/stream2"
own_line() {
  local end=$((SECONDS + 5)) got=""
  while ((SECONDS <= end)); do
    got=$(zel_in "$NS" curl -s --max-time 2 http://127.0.0.1:9110/metrics | grep '^zel_collect_lines_total')
    [ -n "$got" ] && break
    sleep 0.05
  done
  echo "$got"
}
zel_check "iface from zelrxd-br-lan.db" zel_eq "$(own_line)" 'zel_collect_lines_total{iface="br-lan"} 0'
exec 8>&-

# Without an address (:PORT), as other exporters take it, the endpoint is on every address of the host: the
# loopback, another address of the namespace, and ::1 where the namespace has IPv6.
ip -n "$NS" addr add 198.18.0.5/32 dev lo
mkfifo "$ZEL_TMP/stream3"
zel_bg "$NS" every bash -c "exec 7>&- '$ZEL_BIN/zel-collect' --rx '$ZEL_TMP/zelrxd-any.db' --metrics :9111 <'$ZEL_TMP/stream3'"
exec 8<>"$ZEL_TMP/stream3"
lines_at() { # URL: the lines counter there, once the endpoint answers
  local end=$((SECONDS + 5)) got=""
  while ((SECONDS <= end)); do
    got=$(zel_in "$NS" curl -s --max-time 2 "$1" | grep '^zel_collect_lines_total')
    [ -n "$got" ] && break
    sleep 0.05
  done
  echo "$got"
}
urls=(http://127.0.0.1:9111/metrics http://198.18.0.5:9111/metrics)
zel_in "$NS" ip -6 addr show dev lo | grep -q ' ::1/' && urls+=('http://[::1]:9111/metrics')
for url in "${urls[@]}"; do
  zel_check ":9111 is served at $url" zel_eq "$(lines_at "$url")" 'zel_collect_lines_total{iface="any"} 0'
done
exec 8>&-

# A real Prometheus server on the namespace's loopback scrapes the endpoint every second.
cat >"$ZEL_TMP/prometheus.yml" <<CONF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: zel
    static_configs:
      - targets: ['127.0.0.1:9108']
CONF
zel_bg "$NS" prometheus bash -c "exec 7>&- '$PROMETHEUS' --config.file='$ZEL_TMP/prometheus.yml' \
  --storage.tsdb.path='$ZEL_TMP/tsdb' --web.listen-address=127.0.0.1:9090"
# query PROMQL SECONDS: the first result's value, once Prometheus has one.
query() {
  local end=$((SECONDS + $2)) v=""
  while ((SECONDS <= end)); do
    v=$(zel_in "$NS" curl -s --max-time 2 --get --data-urlencode "query=$1" http://127.0.0.1:9090/api/v1/query |
      jq -r 'select(.status == "success") | .data.result[0].value[1] // empty' 2>/dev/null)
    [ -n "$v" ] && { echo "$v"; return 0; }
    sleep 0.2
  done
  echo "no answer to [$1] within $2 s" >&2
  return 1
}
zel_check "Prometheus: the scrape target is up" zel_eq "$(query 'up{job="zel"}' 60)" 1
zel_check "Prometheus: a counter" zel_eq "$(query 'zel_rx_frames_total{idx="1",name="beta",iface="gbe0"}' 30)" 24001
zel_check "Prometheus: a gauge in seconds" \
  zel_eq "$(query 'zel_rx_delay_seconds{idx="3",flow_id="7",series="tw",stat="max"}' 30)" 0.000328
zel_check "Prometheus: the collector's own counter" zel_eq "$(query 'zel_collect_lines_total{iface="gbe0"}' 30)" 37

# The end of the stream ends the collector, with everything stored.
kill -TERM "$STALL" 2>/dev/null
exec 7>&-
zel_check "the collector ends at the end of its stream" zel_wait_exit "$COLLECT" 10
zel_check "with status 0" zel_eq "${ZEL_STATUS:-}" 0
zel_done
