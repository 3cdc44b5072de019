# The settings files of zel-rx and zel-tx at their real paths (/etc/zel/zel-rx.conf, /etc/zel/zel-tx.conf),
# replaced only inside a private mount namespace: each key, a bad maxflows, options overriding the file.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/flowutil/mounts.sh"

E=$ZEL_TMP/etc-zel
mkdir -p "$E" "$ZEL_TMP/flows" "$ZEL_TMP/flows-gbe2" "$ZEL_TMP/txflows"
flowutil_bind_etc_zel "$E"
rx() { "$ZEL_BIN/zel-rx" "$@"; }
tx() { "$ZEL_BIN/zel-tx" "$@"; }
paths() { "$@" 2>/dev/null | grep -E '^(Base configuration|Configuration|PID-file|Statistics database) path'; }

cat >"$E/zel-rx.conf" <<CONF
# settings of the receiver utility
[paths]
confdir = $ZEL_TMP/flows-%i
pid-file = $ZEL_TMP/rxd-%i.pid
db = $ZEL_TMP/rx-%i.db
[limits]
ifaces = gbe2 gbe3
maxflows = 5
unknown = ignored
CONF
cat >"$E/zel-tx.conf" <<CONF
confdir = $ZEL_TMP/txflows
maxflows = 2
CONF

zel_check "confdir, pid-file and db keys, substituted, with the base path line" zel_eq "$(paths rx -vv -i gbe2)" \
  "Base configuration path: /etc/zel/zel-rx.conf
Configuration path: $ZEL_TMP/flows-gbe2
PID-file path: $ZEL_TMP/rxd-gbe2.pid
Statistics database path: $ZEL_TMP/rx-gbe2.db"
zel_check "options override the file" zel_eq "$(paths rx -vv -i gbe2 -C "$ZEL_TMP/flows" -P "$ZEL_TMP/p" -D "$ZEL_TMP/d")" \
  "Base configuration path: /etc/zel/zel-rx.conf
Configuration path: $ZEL_TMP/flows
PID-file path: $ZEL_TMP/p
Statistics database path: $ZEL_TMP/d"
out=$(rx -i gbe2 -A --add -n 4 2>&1)
zel_check "maxflows 5 allows index 4" zel_eq "$out" "Adding flow #4 ..."
zel_check "the flow went to the file's confdir" test -f "$ZEL_TMP/flows-gbe2/0004.conf"
out=$(rx -i gbe2 -A --add -n 5 2>&1)
zel_check "maxflows 5 refuses index 5" zel_eq "$out" \
  "Error: flow index range 5-5 is out of allowed range. The maximum index is 4."
out=$(rx -i gbe9 2>&1)
zel_check "the ifaces key names the interfaces in the warning" zel_eq "$out" \
  "Warning: Path $ZEL_TMP/flows-gbe9 is inaccessible. Check the interface name.
         The configured interface names are: gbe2 gbe3."
zel_check "zel-tx reads its own file" zel_eq "$(paths tx -vv -i gbe0 | head -n 2)" \
  "Base configuration path: /etc/zel/zel-tx.conf
Configuration path: $ZEL_TMP/txflows"
out=$(tx -A -P "$ZEL_TMP/zelgend.pid" -D "$ZEL_TMP/zelgend.db" --add -n +3 2>&1)
zel_check "zel-tx maxflows 2" zel_eq "$out" \
  "Error: flow index range 0-2 is out of allowed range. The maximum index is 1."

# A bad maxflows keeps the number read so far; the file then does not count as read without error.
cat >"$E/zel-rx.conf" <<CONF
confdir = $ZEL_TMP/flows
maxflows = 12x
ifaces = $(printf 'i%.0s' {1..140})
CONF
rx -vv -i gbe0 -A --add -n 12 >"$ZEL_TMP/bad.out" 2>"$ZEL_TMP/bad.err"
zel_check "bad maxflows: status 128" zel_eq "$?" 128
zel_check "bad maxflows: its message, then the limit 12 applies" zel_eq "$(cat "$ZEL_TMP/bad.err")" \
  "Incorrect maxflows value: 12x
Error: flow index range 12-12 is out of allowed range. The maximum index is 11."
zel_check "bad maxflows: no base configuration path line" zel_eq "$(grep -c '^Base' "$ZEL_TMP/bad.out")" 0
zel_check "bad maxflows: the other keys still count" grep -qx "Configuration path: $ZEL_TMP/flows" "$ZEL_TMP/bad.out"
out=$(rx -C "$ZEL_TMP/flows-%i" -i gbe8 2>&1 | grep 'configured interface names')
zel_check "an ifaces value is cut to 127 characters" zel_eq "$out" \
  "         The configured interface names are: $(printf 'i%.0s' {1..127})."
printf 'confdir = %s\npid-file = %s\ndb = %s\nmaxflows = abc\n' "$ZEL_TMP/flows" "$ZEL_TMP/rxd.pid" "$ZEL_TMP/rx.db" >"$E/zel-rx.conf"
rx -A --add -n 0 >"$ZEL_TMP/abc.out" 2>"$ZEL_TMP/abc.err"
zel_check "maxflows without a number: status 128" zel_eq "$?" 128
zel_check "... its message, then the number read, 0, is the limit" zel_eq "$(cat "$ZEL_TMP/abc.err")" \
  "Incorrect maxflows value: abc
Error: flow index range 0-0 is out of allowed range. The maximum index is -1."

rm "$E/zel-rx.conf"
zel_check "without a settings file the defaults hold" zel_eq "$(paths rx -vv -i gbe0)" \
  "Configuration path: /etc/zel/rx/gbe0
PID-file path: /var/run/zel/zelrxd-gbe0.pid
Statistics database path: /var/log/zel/zelrxd-gbe0.db"
zel_done
