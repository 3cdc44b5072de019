# Showing the configuration with zel-rx and zel-tx: brief and long forms, selections, missing flows and
# directories, and an entry that carries an error code.
. "$(dirname "$0")/cli_lib.sh"

R=$(newdir rx)
rx -C "$R" -A --add -n 0 -N alpha -i gbe0 -l udp --on -F 7 -t 5 >/dev/null
rx -C "$R" -A --add -n 1 -i gbe0 -l l2 --off >/dev/null
rx -C "$R" -A --add -n 3 -i gbe0 -l L2 -S on -t 2 >/dev/null

LONG0=$'0000:\n Flow name     : alpha\n Interface     : gbe0\n State         : ON\n Level         : UDP\n Period        : 5 s\n Flow ID       : 7\n\n'
LONG3=$'0003:\n Flow name     : N/A\n Interface     : gbe0\n State         : ON\n Level         : L2\n Period        : 2 s\n Flow ID       : 3\n\n'

expect "rx brief form: UDP/L2 columns, ON/OFF, name from the file" 0 \
  $'0000 (F: 0007 L: UDP) ON  [alpha]\n0001 (F: 0001 L:  L2) OFF\n0003 (F: 0003 L:  L2) ON \n' '' \
  rx -C "$R"
expect "rx single index" 0 $'0003 (F: 0003 L:  L2) ON \n' '' rx -C "$R" -n 3
expect "rx a range with one number is that single index" 0 $'0003 (F: 0003 L:  L2) ON \n' '' rx -C "$R" -n 3-
expect "... so a missing one ends with 2" 2 '' $'Error: Flow #5 not found!\n' rx -C "$R" -n 5-
expect "rx range selects inclusively" 0 $'0001 (F: 0001 L:  L2) OFF\n0003 (F: 0003 L:  L2) ON \n' '' rx -C "$R" -n 1-3
expect "rx -i alone only shows" 0 $'0003 (F: 0003 L:  L2) ON \n' '' rx -C "$R" -n 3 -i gbe0
expect "rx long form with the action summary" 0 \
  $'Action:  show config\n Flow range    : 0-0\n'"$LONG0" '' rx -C "$R" -v -n 0
expect "rx long form of a range" 0 $'Action:  show config\n Flow range    : 2-5\n'"$LONG3" '' rx -C "$R" -v -n 2-5
expect "rx single missing index ends with 2" 2 '' $'Error: Flow #5 not found!\n' rx -C "$R" -n 5
expect "rx empty range is no error" 0 '' '' rx -C "$R" -n 5-9
expect "rx count selects everything on show" 0 @re:'^0003 ' '' rx -C "$R" -n +1

# A listing that cannot be written (a full disk) is no success: the write's error names it and is the status.
to_full() { "$@" >/dev/full; }
expect "a listing that cannot be written ends with the write's error" 28 '' \
  $'Error: Unable to write to the standard output: No space left on device\n' to_full rx -C "$R"

cp "$R/0003.conf" "$T/0003.keep"
sed -i 's/^period = .*/period = 0/' "$R/0003.conf"
expect "rx long form shows an entry's error code" 0 \
  $'Action:  show config\n Flow range    : 3-3\n0003:\n Flow name     : N/A\n Interface     : gbe0\n State         : ON\n Level         : L2\n Period        : 0 s\n Flow ID       : 3\nError detected: Invalid period (must be at least 1) (10)\n\n' \
  '' rx -C "$R" -v -n 3
cp "$T/0003.keep" "$R/0003.conf"

mkdir "$R/0004.conf"
expect "an entry that cannot be read stops the walk with the read's result" 5 $'0000 (F: 0007 L: UDP) ON  [alpha]\n0001 (F: 0001 L:  L2) OFF\n0003 (F: 0003 L:  L2) ON \n' \
  $'Error: Unable to read / parse the entry #4: Input/output error\nError: Unable to list the configuration files: Input/output error\n' rx -C "$R"
expect "... a range that leaves the entry out does not read it" 0 $'0003 (F: 0003 L:  L2) ON \n' '' rx -C "$R" -n 2-3
rmdir "$R/0004.conf"

expect "rx missing directory" 2 '' $'Error: Unable to list the configuration files: No such file or directory\n' \
  rx -C "$T/nonexistent"
expect "rx missing substituted directory warns" 2 '' \
  "Warning: Path $T/rx-gbe7 is inaccessible. Check the interface name."$'\n'"         The configured interface names are: gbe0 gbe1."$'\n' \
  rx -C "$T/rx-%i" -i gbe7

X=$(newdir tx)
tx -C "$X" -A --add -n 0 -N beta -i gbe0 -l udp -H 198.18.0.2 -s 128 -t 10 -F 9 -M 02:00:00:00:00:01 -T 100:3 >/dev/null
tx -C "$X" -A --add -n 1 -i gbe0 --off >/dev/null
tx -C "$X" -A -n 1 -F 65535 >/dev/null
expect "zel-tx: a long listing that cannot be written ends with the write's error" 28 '' \
  $'Error: Unable to write to the standard output: No space left on device\n' to_full tx -C "$X" -v
expect "tx brief form leaves out a missing flow ID" 0 \
  $'0000 (F: 0009 L: UDP) ON  [beta]\n0001 ( L:  L2) OFF\n' '' tx -C "$X"
SUMMARY0=$'Action:  show config\n Flow range    : 0-0\n'
expect "tx long form: UDP flow with host, MAC and S-VLAN" 0 \
  "$SUMMARY0"$'0000:\n Flow name     : beta\n Interface     : gbe0\n State         : ON\n Level         : UDP\n Frame size    : 128 B\n Period        : 10 ms\n Flow ID       : 9\n Dest MAC      : 02:00:00:00:00:01\n Host / IP     : 198.18.0.2\n S-VLAN Id/pri : 100/3\n C-VLAN Id/pri : N/A\n\n' \
  '' tx -C "$X" -v -n 0
tx -C "$X" -A -n 1 -H 198.18.0.9 >/dev/null
expect "tx long form: L2 flow hides its host, flow ID 65535 is none" 0 \
  $'Action:  show config\n Flow range    : 1-1\n0001:\n Flow name     : N/A\n Interface     : gbe0\n State         : OFF\n Level         : L2\n Frame size    : 64 B\n Period        : 1000 ms\n Flow ID       : N/A\n Dest MAC      : ff:ff:ff:ff:ff:ff\n S-VLAN Id/pri : N/A\n C-VLAN Id/pri : N/A\n\n' \
  '' tx -C "$X" -v -n 1
expect "tx single missing index ends with 2" 2 '' $'Error: Flow #4 not found!\n' tx -C "$X" -n 4

# Flow names with control characters: every text display writes each C0 control, DEL and UTF-8 C1 control
# as \xHH, so that no name can drive the terminal or fake a line of the listing; other bytes stay.
# what | name ($'...' form) | as shown
NAMES=(
  $'terminal title|a\e]0;owned\ab|a\\x1B]0;owned\\x07b'
  $'fake listing line|x\n0009 (F: 0009 L: UDP) ON |x\\x0A0009 (F: 0009 L: UDP) ON '
  $'tab and carriage return|t\tc\r|t\\x09c\\x0D'
  $'delete|del\x7f|del\\x7F'
  $'UTF-8 C1 control (CSI)|csi\xc2\x9b2J|csi\\xC2\\x9B2J'
  $'UTF-8 no-break space stays|nb\xc2\xa0sp|nb\xc2\xa0sp'
  $'UTF-8 letters stay|h\xc3\xa9llo|h\xc3\xa9llo'
  $'backslash stays|back\\slash|back\\slash'
)
same() { [ "$1" = "$2" ] || { printf '  got:  [%s]\n  want: [%s]\n' "$1" "$2" >&2; return 1; }; }
for u in rx tx; do
  D=$(newdir "names-$u")
  for i in "${!NAMES[@]}"; do
    row=${NAMES[i]}
    what=${row%%|*}
    rest=${row#*|}
    name=${rest%|*}
    shown=${rest##*|}
    $u -C "$D" -A --add -n "$i" -N "$name" -i gbe0 >/dev/null
    check "$u $what: brief listing" same "$($u -C "$D" -n "$i")" \
      "$(printf '%04d (F: %04d L:  L2) ON  [%s]' "$i" "$i" "$shown")"
    check "$u $what: long listing" same "$($u -C "$D" -v -n "$i" | sed -n 4p)" " Flow name     : $shown"
    check "$u $what: action summary" same "$($u -C "$D" -A -v -n "$i" -N "$name" | sed -n 3p)" \
      " Flow name     : $shown"
  done
done

done_checks
