#!/bin/bash
# zel-report as a program over the fixture databases (tests/report/fixture.sql, tx_fixture.sql): the page
# against its golden text, the command line's errors, and the page in a real headless browser, where each
# chart's SVG elements must be found in the document the browser built, and a screenshot is taken.
# ZEL_UPDATE_GOLDEN=1 rewrites the golden page (look at it before committing it).
set -u
BIN=${ZEL_BIN:?}
FIX=${ZEL_SRC:?}/tests/report
TMP=$(mktemp -d /tmp/zelreport.XXXXXX)
trap 'rm -rf "$TMP"' EXIT
export TZ=UTC
. "$ZEL_SRC/tests/lib/check.sh"

sqlite3 "$TMP/rx.db" <"$FIX/fixture.sql" || { echo "FAIL: fixture" >&2; exit 1; }
sqlite3 "$TMP/tx.db" <"$FIX/tx_fixture.sql" || { echo "FAIL: fixture" >&2; exit 1; }
RANGE=(--from "2026-03-01 00:00" --to "2026-03-01 06:00")

# The page, on standard output and into a file, the same bytes.
(cd "$TMP" && "$BIN/zel-report" "${RANGE[@]}" rx.db tx.db >stdout.html 2>err)
check "page on standard output exits 0" eq "$?" 0
check "nothing on standard error" eq "$(cat "$TMP/err")" ""
(cd "$TMP" && "$BIN/zel-report" "${RANGE[@]}" -o page.html rx.db tx.db)
check "page into a file exits 0" eq "$?" 0
check "file and standard output agree" cmp -s "$TMP/page.html" "$TMP/stdout.html"
check "no temporary file left beside it" eq "$(ls "$TMP" | grep -c '^page.html.')" 0
if [ "${ZEL_UPDATE_GOLDEN:-0}" = 1 ]; then cp "$TMP/page.html" "$FIX/expected/page.html"; fi
check "page matches the golden page" diff -u "$FIX/expected/page.html" "$TMP/page.html"

# With the generator's flow directory the page names the IPv6 flows: flow ID 1 is sent over IPv6, ID 9 over
# IPv4; every other byte is the golden page's.
mkdir -p "$TMP/txconf"
"$BIN/zel-txconf" "$TMP/txconf" 1 id=1 layer=udp size=128 host=2001:db8::2 >/dev/null
"$BIN/zel-txconf" "$TMP/txconf" 2 id=9 layer=udp size=128 host=198.18.0.2 >/dev/null
(cd "$TMP" && "$BIN/zel-report" "${RANGE[@]}" --tx-conf txconf -o v6.html rx.db tx.db)
check "page with --tx-conf exits 0" eq "$?" 0
check "the IPv6 flow's type is UDP/IPv6 in the table" has "$TMP/v6.html" '<td>1</td><td>UDP/IPv6</td>'
check "... and in its heading" has "$TMP/v6.html" 'Flow 0001 · ID 1 · UDP/IPv6</h2>'
check "the IPv4 flow stays UDP" has "$TMP/v6.html" '<td>9</td><td>UDP</td>'
check "otherwise the golden page" eq "$(sed 's#UDP/IPv6#UDP#g' "$TMP/v6.html" | cmp - "$FIX/expected/page.html" && echo same)" same
"$BIN/zel-report" "${RANGE[@]}" --tx-conf "$TMP/nonexistent" "$TMP/rx.db" >/dev/null 2>"$TMP/err"
check "an unreadable flow directory ends with 1" eq "$?" 1
check "... naming it" has "$TMP/err" "the generator flow directory $TMP/nonexistent"

# What the golden page must show, checked on its own so that a wrong golden text cannot hide it.
P=$TMP/page.html
check "self-contained: no script" hasnt "$P" '<script'
check "self-contained: no address of anything" hasnt "$P" '://'
check "flows table links to the charts" has "$P" '<a href="#flow-1">0001</a>'
check "loss in percent of the expected frames" has "$P" '<td class="bad">0.004</td>'
check "the delay peak is in the totals" has "$P" '<td>9500.000</td>'
check "a gap is counted" has "$P" '<dt>Gaps</dt><dd>1 without records</dd>'
check "the record before the range is left out" hasnt "$P" '88888'
check "a flow without records in the range" has "$P" 'No result records in this range.'
check "the generator flow matched by flow ID" has "$P" '<dd>0003, every 10 ms'
check "axes in local time with units" has "$P" 'local time (UTC, UTC+0000)'
check "delay axis with its unit" has "$P" 'delay (µs)'
# The frames chart of flow 1 has two lost-frame bars; the NULL record breaks the delay lines in three.
frames1=$(sed -n 's/.*\(<svg class="chart" id="flow-1-frames".*\)/\1/p' "$P" | sed 's#</svg>.*##')
check "two lost-frame bars in flow 1" eq "$(grep -o '<rect class="lost"' <<<"$frames1" | wc -l)" 2
tw1=$(sed -n 's/.*\(<svg class="chart" id="flow-1-delay-tw".*\)/\1/p' "$P" | sed 's#</svg>.*##')
check "the NULL record and the gap break the average line" eq "$(grep -o '<polyline class="avg"' <<<"$tw1" | wc -l)" 3

# The command line's faults.
"$BIN/zel-report" --from yesterday "$TMP/rx.db" >/dev/null 2>"$TMP/err"
check "a time it cannot read: status 2" eq "$?" 2
check "the message names the time" has "$TMP/err" 'cannot read the time "yesterday"'
"$BIN/zel-report" --from "2026-03-02" --to "2026-03-01" "$TMP/rx.db" >/dev/null 2>"$TMP/err"
check "--from after --to: status 2" eq "$?" 2
"$BIN/zel-report" --from @253402300800 "$TMP/rx.db" >/dev/null 2>"$TMP/err"
check "--from after 9999-12-31: status 2" eq "$?" 2
check "... says why" eq "$(cat "$TMP/err")" "Error: --from lies after 9999-12-31 23:59:59 UTC, the last time a record can carry"
"$BIN/zel-report" --from "2026-03-01 00:00" --to @253402300800 "$TMP/rx.db" >"$TMP/far.html" 2>"$TMP/err"
check "--to after 9999-12-31: status 0" eq "$?" 0
check "... the range ends at the last time a record can carry" has "$TMP/far.html" 'to 31.12.9999 23:59:59 (local time)'
check "... and holds the records" has "$TMP/far.html" '<a href="#flow-1">0001</a></td><td>1</td><td>UDP</td><td>180</td>'
"$BIN/zel-report" >/dev/null 2>"$TMP/err"
check "no database: status 2" eq "$?" 2
"$BIN/zel-report" "$TMP/none.db" >/dev/null 2>"$TMP/err"
check "a missing database: status 1" eq "$?" 1
check "a missing database is not created" test ! -e "$TMP/none.db"
"$BIN/zel-report" "${RANGE[@]}" "$TMP/tx.db" >/dev/null 2>"$TMP/err"
check "a generator database given as the analyzer's: status 1" eq "$?" 1
check "the message names the table" has "$TMP/err" 'results'
"$BIN/zel-report" "${RANGE[@]}" -o "$TMP/no/dir/page.html" "$TMP/rx.db" 2>"$TMP/err"
check "an output file that cannot be made: status 3" eq "$?" 3
check "the message names the file" has "$TMP/err" "$TMP/no/dir/page.html"
# A path that is no plain file is written through and stays what it is: a link (the page goes to the file
# it names), a named pipe (its reader gets the page). Replacing it would remove the link or the device.
ln -s target.html "$TMP/link.html"
: >"$TMP/target.html"
(cd "$TMP" && "$BIN/zel-report" "${RANGE[@]}" -o link.html rx.db tx.db)
check "through a link: exits 0" eq "$?" 0
check "... the link stays a link" test -L "$TMP/link.html"
check "... the file it names holds the page" cmp -s "$TMP/target.html" "$TMP/stdout.html"
mkfifo "$TMP/pipe.html"
timeout 30 cat "$TMP/pipe.html" >"$TMP/from-pipe.html" &
reader=$!
(cd "$TMP" && timeout 30 "$BIN/zel-report" "${RANGE[@]}" -o pipe.html rx.db tx.db)
check "into a named pipe: exits 0" eq "$?" 0
[ -p "$TMP/pipe.html" ] || kill "$reader" 2>/dev/null  # nobody will write into the pipe
wait "$reader"
check "... the pipe stays a pipe" test -p "$TMP/pipe.html"
check "... its reader gets the page" cmp -s "$TMP/from-pipe.html" "$TMP/stdout.html"

# Without --from the page spans the records of the last 24 hours, not the whole day: a run of a few minutes
# fills the charts. Its loss, 3 frames of 720000, shows as a figure above zero. A record of two days ago
# stays out.
now=$(date +%s)
first=$((now - 600)) last=$((now - 360))
{
  sqlite3 "$TMP/rx.db" .schema
  echo "INSERT INTO results (idx, flow_id, layer, bucket_id, elapsed, received, time)"
  echo " VALUES (5, 5, 2, 0, 60, 88888, datetime($((now - 172800)), 'unixepoch'));"
  for t in $first $((now - 480)) $last; do
    lost=0
    [ "$t" = "$last" ] && lost=3
    echo "INSERT INTO results (idx, flow_id, layer, bucket_id, elapsed, received, received_bytes, loss, dup,"
    echo " reordered, time) VALUES (5, 5, 2, $((t - first + 1)), $((t - first + 120)), $((240000 - lost)),"
    echo " 15360000, $lost, 0, 0, datetime($t, 'unixepoch'));"
  done
} | sqlite3 "$TMP/recent.db" || { echo "FAIL: recent fixture" >&2; exit 1; }
"$BIN/zel-report" -o "$TMP/recent.html" "$TMP/recent.db"
check "a recent run without --from: exits 0" eq "$?" 0
span="$(date -d "@$first" '+%d.%m.%Y %H:%M:%S') to $(date -d "@$last" '+%d.%m.%Y %H:%M:%S') (local time), the records found"
check "the range is the span of the records found" has "$TMP/recent.html" "<dt>Range</dt><dd>$span from "
check "the record before the day is left out" hasnt "$TMP/recent.html" '88888'
check "3 of 720000 lost is no 0.000" has "$TMP/recent.html" '<td class="bad">0.0004</td>'
check "... also in the flow's totals" has "$TMP/recent.html" '3 (0.0004 %)'
"$BIN/zel-report" --to "@$now" -o "$TMP/recent-to.html" "$TMP/recent.db"
check "an end given with --to stays" has "$TMP/recent-to.html" \
  "<dt>Range</dt><dd>$(date -d "@$first" '+%d.%m.%Y %H:%M:%S') to $(date -d "@$now" '+%d.%m.%Y %H:%M:%S') (local"
# ISO 8601 times with their zone, and forms that are refused.
(cd "$TMP" && "$BIN/zel-report" --from 2026-03-01T01:00:00+01:00 --to 2026-03-01T06:00:00Z -o iso.html rx.db tx.db)
check "ISO 8601 --from and --to: exits 0" eq "$?" 0
check "... the same page as the local times" cmp -s "$TMP/iso.html" "$TMP/page.html"
for bad in 2026-03-01Z 2026-03-01T00:00:00+25:00 2026-03-01T00:00:00+01: 2026-03-01T00:00:00ZZ; do
  "$BIN/zel-report" --from "$bad" "$TMP/rx.db" >/dev/null 2>"$TMP/err"
  check "--from $bad: status 2" eq "$?" 2
  check "... the message names it" has "$TMP/err" "cannot read the time \"$bad\""
done

# The page in a headless browser: the document it built must hold every chart with its marks.
browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  if [ -n "${CI:-}" ]; then
    echo "FAIL: chromium is not installed (scripts/setup installs it)" >&2
    exit 1
  fi
  echo "skip: chromium is not installed; the browser checks need it"
  [ "$FAILS" = 0 ] || exit 1
  exit 77
fi
browse() { # output-option, then chromium's own output on stdout
  local profile
  profile=$(mktemp -d "$TMP/profile.XXXXXX")
  local flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
    --disable-sync "--user-data-dir=$profile")
  [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
  timeout 60 "$browser" "${flags[@]}" "$@" "file://$P" 2>>"$TMP/browser.err"
}
browse --dump-dom >"$TMP/dom.html"
check "the browser built the document" has "$TMP/dom.html" '<h1>Flow report</h1>'
# Chart ids in the built document, in page order.
ids=$(grep -o '<svg class="chart" id="[^"]*"' "$TMP/dom.html" | sed 's/.*id="//; s/"$//' | tr '\n' ' ')
check "every chart is in the document" eq "$ids" \
  "flow-1-frames flow-1-delay-tw flow-1-delay-ow-far flow-1-delay-ow-near flow-2-frames flow-2-delay-zel "
# Each chart's own marks, read from the browser's serialisation (elements closed as it parsed them).
tr -d '\n' <"$TMP/dom.html" | sed 's#</svg>#</svg>\n#g' >"$TMP/charts.txt"
mark_count() { # chart id, element pattern
  grep "<svg class=\"chart\" id=\"$1\"" "$TMP/charts.txt" | grep -o "$2" | wc -l
}
for id in flow-1-frames flow-2-frames; do
  check "$id: a frames line" test "$(mark_count "$id" '<polyline class="frames"')" -ge 1
  check "$id: lost-frame bars" test "$(mark_count "$id" '<rect class="lost"')" -ge 1
  check "$id: time axis ticks" test "$(mark_count "$id" '<text class="tick"')" -ge 6
done
for id in flow-1-delay-tw flow-1-delay-ow-far flow-1-delay-ow-near flow-2-delay-zel; do
  check "$id: an average line" test "$(mark_count "$id" '<polyline class="avg"')" -ge 1
  check "$id: a min-max band" test "$(mark_count "$id" '<polygon class="band"')" -ge 1
done
check "flow-1-delay-tw: a p99 line" test "$(mark_count flow-1-delay-tw '<polyline class="p99"')" -ge 1
check "flow-2-delay-zel: no p99 where none is stored" eq "$(mark_count flow-2-delay-zel 'class="p99"')" 0
browse --screenshot="$TMP/page.png" --window-size=1100,3000 >/dev/null
sig=$(head -c 8 "$TMP/page.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')
check "a screenshot was taken" eq "$sig" 89504e470d0a1a0a
check "the screenshot is not blank" test "$(stat -c %s "$TMP/page.png" 2>/dev/null || echo 0)" -gt 20000
[ -n "${ZEL_REPORT_KEEP:-}" ] && cp "$TMP/page.png" "$TMP/page.html" "$ZEL_REPORT_KEEP/"

[ "$FAILS" = 0 ] || { echo "$FAILS check(s) failed" >&2; tail -n 5 "$TMP/browser.err" >&2; exit 1; }
echo "all checks passed"
