# Paths of zel-rx and zel-tx: "%i" substitution into the three paths, its failures, the path lines, and the
# warning for a substituted path that does not exist.
. "$(dirname "$0")/cli_lib.sh"

path_lines() { "$@" 2>&1 | grep -E '^(Base configuration|Configuration|PID-file|Statistics database) path'; }

mkdir -p "$T/a/xa"
check "twice %i with a one-letter interface" test "$(path_lines "$ZEL_BIN/zel-rx" -vv -C "$T/%i/x%i" -i a -n 0-0)" == \
  "Configuration path: $T/a/xa
PID-file path: /var/run/zel/zelrxd-a.pid
Statistics database path: /var/log/zel/zelrxd-a.db"
check "other % sequences stay, a % at the end stays" test \
  "$(path_lines tx -vv -C "$T/%d%%/%i" -P "$T/p%" -D "$T/%s-%i.db" -i gbe1)" == \
  "Configuration path: $T/%d%%/gbe1
PID-file path: $T/p%
Statistics database path: $T/%s-gbe1.db"
check "%% before i stays: the scan goes on behind the pair" test \
  "$(path_lines rx -vv -C "$T/%%i" -P "$T/p%%i%i" -D "$T/d" -i gbe1)" == \
  "Configuration path: $T/%%i
PID-file path: $T/p%%igbe1
Statistics database path: $T/d"
check "a path without %i is used unchanged" test "$(path_lines rx -vv -C "$T/a" -P "$T/p" -D "$T/d" -n 0-0)" == \
  "Configuration path: $T/a
PID-file path: $T/p
Statistics database path: $T/d"

# 1000 characters in components short enough for the file system: "$T/ddd.../ddd.../.../%i".
LONGDIR=$T
while [ $((${#LONGDIR} + 106)) -le 1000 ]; do LONGDIR=$LONGDIR/$(printf 'd%.0s' {1..100}); done
LONGDIR=$LONGDIR/$(printf 'd%.0s' $(seq 1 $((1000 - ${#LONGDIR} - 4))))/%i
IF30=$(printf 'e%.0s' {1..30})
check "the long template has 1000 characters" test "${#LONGDIR}" == 1000
expect "1000 characters with a 30-character interface give 12" 12 '' \
  $'Error: Unable to substitute a path name: File name too long\n' rx -C "$LONGDIR" -i "$IF30"
expect "... in the PID-file path of a change too, before anything is written" 12 '' \
  $'Error: Unable to substitute a path name: File name too long\n' rx -C "$T/none" -P "$LONGDIR" -i "$IF30" --add -n 0
expect "a 15-character interface still fits" 2 '' @any rx -C "$LONGDIR" -i "${IF30:0:15}"
expect "a 25-character interface makes 1023 characters and still fits" 2 '' \
  @re:'^Warning: Path .*eeeeeeeeeeeeeeeeeeeeeeeee is inaccessible' rx -C "$LONGDIR" -i "${IF30:0:25}"
expect "... 26 characters reach 1024 and give 12" 12 '' \
  $'Error: Unable to substitute a path name: File name too long\n' rx -C "$LONGDIR" -i "${IF30:0:26}"
expect "no interface for the configuration path gives 255" 255 '' \
  "Error: Configuration path \"$T/%i\" requires interface name to be specified."$'\n' rx -C "$T/%i"
expect "no interface for the default configuration path" 255 '' \
  $'Error: Configuration path "/etc/zel/rx/%i" requires interface name to be specified.\n' rx
expect "an empty interface counts as none" 255 '' @re:'requires interface name' tx -C "$T/%i" -i ''

D=$(newdir flows)
S=$(dir_sum "$D")
expect "a changing run needs the PID-file path: nothing is written" 255 '' \
  "Error: PID-file path \"$T/%i.pid\" requires interface name to be specified."$'\n' \
  rx -C "$D" -P "$T/%i.pid" --add -n 0
check "... the directory is unchanged" test "$(dir_sum "$D")" == "$S"
NOPID="Error: PID-file path \"$T/%i.pid\" requires interface name to be specified."$'\n'
expect "without a reload the PID-file path is reported but not needed" 0 $'Adding flow #0 ...\n' "$NOPID" rx -C "$D" -P "$T/%i.pid" -A --add -n 0
expect "a showing run reports the PID-file path but does not need it" 0 $'0000 (F: 0000 L:  L2) ON \n' "$NOPID" rx -C "$D" -P "$T/%i.pid"
expect "substitution stops at the first failure: the database path is not reported" 0 @any "$NOPID" \
  rx -C "$D" -P "$T/%i.pid" -D "$T/%i.db"
expect "-A and -R together need it again" 255 '' @re:'^Error: PID-file path' rx -C "$D" -P "$T/%i.pid" -A -R -n 0 -t 5
expect "the status listing needs the database path" 255 '' \
  "Error: Database path \"$T/%i.db\" requires interface name to be specified."$'\n' rx -C "$D" -D "$T/%i.db" --show-status

WARN() { printf 'Warning: Path %s is inaccessible. Check the interface name.\n         The configured interface names are: gbe0 gbe1.\n' "$1"; }
expect "missing substituted PID file: perror and the warning" 2 $'Adding flow #1 ...\n' \
  $'Error: Unable to restart the daemon: No such file or directory\n'"$(WARN "$T/run-gbe3.pid")"$'\n' \
  rx -C "$D" -P "$T/run-%i.pid" -i gbe3 --add -n 1
expect "missing PID file without %i: perror only" 2 $'Adding flow #2 ...\n' \
  $'Error: Unable to restart the daemon: No such file or directory\n' rx -C "$D" -P "$T/run.pid" --add -n 2
expect "missing substituted configuration directory: the warning" 2 '' "$(WARN "$T/none-gbe5")"$'\n' \
  tx -C "$T/none-%i" -i gbe5
expect "missing configuration directory without %i: perror" 2 '' \
  $'Error: Unable to list the configuration files: No such file or directory\n' tx -C "$T/none"
expect "a listing whose flow list cannot be read: the empty database error and the warning" 2 '' \
  $'Database error:  (0)\n'"$(WARN "$T/db-gbe4.db")"$'\n' rx -C "$T/none" -D "$T/db-%i.db" -i gbe4 --show-status
expect "... zel-tx the same" 2 '' $'Database error:  (0)\n'"$(WARN "$T/db-gbe4.db")"$'\n' \
  tx -C "$T/none" -D "$T/db-%i.db" -i gbe4 --show-status
expect "no PID-file at all" 1 $'Adding flow #3 ...\n' $'Error: Unable to restart the daemon --- no PID-file specified\n' \
  rx -C "$D" -P '' --add -n 3
mkdir -p "$T/piddir"
expect "a PID-file path naming a directory: status 1 with the read's own error" 1 $'Adding flow #4 ...\n' \
  $'Error: Unable to restart the daemon: Is a directory\nError: The PID file '"$T/piddir"$' cannot be read\n' \
  rx -C "$D" -P "$T/piddir" --add -n 4
printf '1234\n' >"$T/nl.pid"
check "-vv: the step line ends before the restart error, the PID file's reason follows" test \
  "$(rx -C "$D" -P "$T/nl.pid" -D "$T/db" -vv -n 1 -t 4 2>&1 | tail -n 3)" == "Sending SIGHUP to the daemon... FAILED
Error: Unable to restart the daemon: Invalid argument
Error: The PID file $T/nl.pid does not hold a process ID alone (a decimal number from 1 to 4194304 without sign, blank or line end)"
expect "-R on a showing run reloads nothing" 0 @any '' rx -C "$D" -P "$T/run.pid" -R

check "no Base configuration path line without a settings file" test -z "$(rx -vv -C "$D" 2>&1 | grep '^Base')"

# One pipe for both streams: what standard output printed before an error comes before it.
check "the action summary comes before the missing-interface error" test \
  "$(rx -v -C "$T/none-%i" 2>&1 | cat)" == "Action:  show config
 Flow range    : N/A
Error: Configuration path \"$T/none-%i\" requires interface name to be specified."
check "the path lines come before a missing selection's error" test \
  "$(rx -vv -C "$D" --del 2>&1 | tail -n 2)" == "Statistics database path: $T/zelrxd.db
Error: Flow range is invalid or not specified."

done_checks
