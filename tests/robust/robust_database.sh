#!/usr/bin/env bash
# Statistics databases that are damaged (not a database at all, cut short, overwritten inside) or missing:
# the listings of both utilities and the collector end with SQLite's code and a message naming it, and none
# of them changes, repairs, replaces or creates a database file. A database held by another connection is
# waited for; the collector's and the listings' own tests cover that.
. "$ZEL_SRC/tests/robust/robust_lib.sh" "$@"
B=$ZEL_BIN
C=$ZEL_TMP/conf
DB=$ZEL_TMP/db
mkdir -p "$C" "$DB"
"$B/zel-rx" -C "$C" --add -n 1 -l L2 -A >/dev/null

# A sound analyzer database to damage, filled by the collector from a recorded stream.
sed -n '1,12p' "$ZEL_SRC/tests/collector/analyzer_stream.txt" | "$B/zel-collect" --rx "$ZEL_TMP/sound.db" 2>/dev/null
sqlite3 "$ZEL_TMP/sound.db" 'PRAGMA journal_mode=DELETE;' >/dev/null
zel_check "the sound database has results" test "$(sqlite3 "$ZEL_TMP/sound.db" 'SELECT count(*) FROM results')" -gt 0
head -c 5000 /dev/urandom >"$DB/garbage.db"
head -c 4096 "$ZEL_TMP/sound.db" >"$DB/cut.db"
cp "$ZEL_TMP/sound.db" "$DB/scribbled.db"
dd if=/dev/urandom of="$DB/scribbled.db" bs=1 count=300 seek=100 conv=notrunc 2>/dev/null
snapshot "$DB" >"$ZEL_TMP/db.snap"

NOTADB="file is not a database (26)"
MALFORMED="database disk image is malformed (11)"
# database | status | SQLite's text
CASES=(
  "garbage|26|$NOTADB"
  "cut|11|$MALFORMED"
  "scribbled|11|$MALFORMED"
)
for c in "${CASES[@]}"; do
  IFS='|' read -r name status text <<<"$c"
  f=$DB/$name.db
  expect "zel-rx --show-stats on a $name database" "$status" "Database error: $text" \
    "$B/zel-rx" -C "$C" -D "$f" --show-stats
  expect "zel-rx --show-status on a $name database" "$status" "Database error: $text" \
    "$B/zel-rx" -C "$C" -D "$f" --show-status
  expect "zel-tx --show-status on a $name database" "$status" "Database error: $text" \
    "$B/zel-tx" -C "$C" -D "$f" --show-status
  for k in rx tx; do
    run collect "$B/zel-collect" "--$k" "$f" <<<$'STATUS {\n}'
    zel_check "zel-collect --$k refuses a $name database" zel_eq "$RC" 1
    zel_check "zel-collect --$k says why" grep -qFx "zel-collect: cannot open database $f: $text" "$ZEL_TMP/collect.err"
  done
done
same_snapshot "no damaged database was changed, replaced or given companions" "$DB" "$ZEL_TMP/db.snap"

# A database file that is not there, in a directory that is: the listing's read-only open fails, a line
# names the missing file, and the directory stays empty.
mkdir -p "$ZEL_TMP/fresh"
expect "zel-rx --show-stats on a missing database" 14 "Error: The database file $ZEL_TMP/fresh/rx.db does not exist" \
  "$B/zel-rx" -C "$C" -P "$ZEL_TMP/zelrxd.pid" -D "$ZEL_TMP/fresh/rx.db" --show-stats
expect "zel-tx --show-status on a missing database" 14 "Database error: unable to open database file (14)" \
  "$B/zel-tx" -C "$C" -P "$ZEL_TMP/zelgend.pid" -D "$ZEL_TMP/fresh/tx.db" --show-status
zel_check "the missing databases were not created" zel_eq "$(ls -A "$ZEL_TMP/fresh")" ""
same_snapshot "the damaged databases stayed as they were" "$DB" "$ZEL_TMP/db.snap"
zel_done
