# Editing flows with zel-rx and zel-tx: add by count and by range with the flow-ID base rule, the maxflows
# limits, modify only what is given, delete with and without -E, and validation before any write.
. "$(dirname "$0")/cli_lib.sh"

brief_ids() { rx -C "$@" | sed 's/ L:.*//'; } # "0005 (F: 0100" per flow

# --- add -----------------------------------------------------------------------------------------------
D=$(newdir count)
expect "add a count of 3 to an empty directory" 0 $'Adding flow #0 ...\nAdding flow #1 ...\nAdding flow #2 ...\n' '' \
  rx -C "$D" -A --add -n +3
expect "flow IDs follow the indexes" 0 $'0000 (F: 0000\n0001 (F: 0001\n0002 (F: 0002\n' '' brief_ids "$D"

D=$(newdir base)
rx -C "$D" -A --add -n +5 >/dev/null
expect "count after last index 4 with base flow ID 100+" 0 $'Adding flow #5 ...\nAdding flow #6 ...\nAdding flow #7 ...\n' '' \
  rx -C "$D" -A --add -n +3 -F 100+
expect "base rule gives 100, 101, 102" 0 $'0005 (F: 0100\n0006 (F: 0101\n0007 (F: 0102\n' '' brief_ids "$D" -n 5-7
E=$(newdir base_range)
rx -C "$E" -A --add -n 5-7 -F 100+ >/dev/null
check "the range 5-7 with 100+ gives the same flows" test "$(rx -C "$D" -n 5-7)" == "$(rx -C "$E")"
F=$(newdir same_id)
rx -C "$F" -A --add -n 1-2 -F 40 >/dev/null
expect "a flow ID without + is the same for every flow" 0 $'0001 (F: 0040\n0002 (F: 0040\n' '' brief_ids "$F"

D=$(newdir max)
expect "range beyond maxflows" 128 '' \
  $'Error: flow index range 998-1000 is out of allowed range. The maximum index is 999.\n' rx -C "$D" -A --add -n 998-1000
rx -C "$D" -A --add -n 998 >/dev/null
expect "count beyond maxflows" 128 '' \
  $'Error: flow index range 999-1000 is out of allowed range. The maximum index is 999.\n' rx -C "$D" -A --add -n +2
expect "count up to the last allowed index" 0 $'Adding flow #999 ...\n' '' rx -C "$D" -A --add -n +1
expect "first index at maxflows" 128 '' \
  $'Error: flow index range 1000-1000 is out of allowed range. The maximum index is 999.\n' rx -C "$D" -A --add -n +1
D=$(newdir top)
printf 'index = 2147483647\nflow_id = 1\nstate = on\nlayer = l2\nperiod = 5\n' >"$D/2147483647.conf"
expect "a count after the last index INT_MAX begins beyond it" 128 '' \
  $'Error: flow index range 2147483648-2147483649 is out of allowed range. The maximum index is 999.\n' \
  rx -C "$D" -A --add -n +2

NOSEL=$'Error: Neither flow number range nor count is specified.\n'
expect "add without a selection" 128 '' "$NOSEL" rx -C "$D" -A --add
expect "a count of 0 is no count" 128 '' "$NOSEL" rx -C "$D" -A --add -n +0
expect "add without a selection reads no directory" 128 '' "$NOSEL" rx -C "$T/nonexistent" -A --add

D=$(newdir exist)
rx -C "$D" -A --add -n 0-1 >/dev/null
rx -C "$D" -A --add -n 3 >/dev/null
S=$(dir_sum "$D")
expect "adding an existing index part way fails" 1 $'Adding flow #2 ...\n' $'Error: Flow with index 3 already exists!\n' \
  rx -C "$D" -A --add -n 2-3
check "... and writes nothing" test "$(dir_sum "$D")" == "$S"
expect "adding an existing index fails before any write" 1 '' $'Error: Flow with index 0 already exists!\n' \
  rx -C "$D" -A --add -n 0-3
check "... the directory is unchanged" test "$(dir_sum "$D")" == "$S"
expect "-E skips the existing flows and goes on" 0 $'Adding flow #2 ...\nAdding flow #4 ...\n' '' \
  rx -C "$D" -A -E --add -n 0-4 -t 9
expect "... leaving the existing ones untouched" 0 \
  $'0000 (F: 0000 L:  L2) ON \n0001 (F: 0001 L:  L2) ON \n0002 (F: 0002 L:  L2) ON \n0003 (F: 0003 L:  L2) ON \n0004 (F: 0004 L:  L2) ON \n' '' rx -C "$D"
check "... period 9 only on the new flows" test "$(rx -C "$D" -v -n 3 | grep Period)$(rx -C "$D" -v -n 4 | grep Period)" \
  == " Period        : 60 s Period        : 9 s"
expect "a range whose end is below its start adds nothing and succeeds" 0 '' '' rx -C "$D" -A --add -n 7-5
RESTART_ENOENT=$'Error: Unable to restart the daemon: No such file or directory\n'
expect "... and still reloads (here a missing PID file)" 2 '' "$RESTART_ENOENT" rx -C "$D" -P "$T/absent.pid" --add -n 7-5
expect "a delete with -E that finds nothing still reloads" 2 '' "$RESTART_ENOENT" rx -C "$D" -P "$T/absent.pid" -E --del -n 8-9

D=$(newdir named)
expect "a name given for a range names every flow" 0 @any '' rx -C "$D" -A -N east --add -n 4-5
check "... files differ by their index" test "$(ls "$D" | tr '\n' ' ')" == "0004-east.conf 0005-east.conf "
expect "-v shows the copy with its resolved flow ID" 0 \
  $'Action:  add flow(s)\n Flow range    : 6-6\n Flow name     : N/A\n Interface     : N/A\n State         : N/A\n Level         : UDP\n Period        : N/A\n Flow ID       : 20+\nAdding flow #6 ...\n Flow name     : N/A\n Interface     : N/A\n State         : N/A\n Level         : UDP\n Period        : N/A\n Flow ID       : 20\n' \
  '' rx -C "$D" -A -v --add -n 6 -l udp -F 20+

# --- modify --------------------------------------------------------------------------------------------
D=$(newdir modify)
rx -C "$D" -A --add -n 0-2 -N m -i gbe1 -l udp --off -F 50+ -t 3 >/dev/null
expect "modify only the period" 0 $'Modifying flow #1 ...\n' '' rx -C "$D" -A -n 1 -t 8
expect "... the rest stays" 0 \
  $'Action:  show config\n Flow range    : 1-1\n0001:\n Flow name     : m\n Interface     : gbe1\n State         : OFF\n Level         : UDP\n Period        : 8 s\n Flow ID       : 51\n\n' \
  '' rx -C "$D" -v -n 1
expect "modify a range with --on and the base rule" 0 $'Modifying flow #0 ...\nModifying flow #1 ...\n' '' \
  rx -C "$D" -A -n 0-1 --on -F 70+
expect "... IDs from the range start, state on" 0 $'0000 (F: 0070 L: UDP) ON  [m]\n0001 (F: 0071 L: UDP) ON  [m]\n0002 (F: 0052 L: UDP) OFF [m]\n' '' \
  rx -C "$D"
S=$(dir_sum "$D")
expect "modifying a missing index fails" 1 $'Modifying flow #2 ...\n' $'Error: Flow with index 3 not found!\n' \
  rx -C "$D" -A -n 2-3 -t 4
expect "modifying a missing index fails even with -E" 1 '' $'Error: Flow with index 5 not found!\n' rx -C "$D" -A -E -n 5 -t 4
check "... nothing was written" test "$(dir_sum "$D")" == "$S"
NORANGE=$'Error: Flow range is invalid or not specified.\n'
expect "modify without a range" 128 '' "$NORANGE" rx -C "$D" -A -t 4
expect "modify with a count" 128 '' "$NORANGE" rx -C "$D" -A -n +2 -t 4
expect "the layer in any letter case" 0 @any '' rx -C "$D" -A -n 2 -l Udp
expect "state OFF through -S off" 0 @any '' rx -C "$D" -A -n 0 -S OFF
expect "... gives OFF" 0 $'0000 (F: 0070 L: UDP) OFF [m]\n' '' rx -C "$D" -n 0

LONGNAME=$(printf 'n%.0s' {1..70})
LONGIF=$(printf 'i%.0s' {1..20})
expect "a 70-character name and a 20-character interface" 0 @any '' rx -C "$D" -A -n 2 -N "$LONGNAME" -i "$LONGIF"
check "... are cut to 63 and 15" test "$(rx -C "$D" -v -n 2 | grep -E 'Flow name|Interface' | tr -d '\n')" \
  == " Flow name     : ${LONGNAME:0:63} Interface     : ${LONGIF:0:15}"

# --- validation before any write ---------------------------------------------------------------------
S=$(dir_sum "$D")
expect "an invalid modification writes nothing" 2 $'Modifying flow #0 ...\nError detected in 0000-m: Invalid period (must be at least 1) (10)\n' \
  $'Error: The configuration is not valid!\n' rx -C "$D" -A -n 0 -t 0
expect "an invalid addition writes nothing" 2 $'Adding flow #5 ...\nError detected in 0005: Invalid period (must be at least 1) (10)\n' \
  $'Error: The configuration is not valid!\n' rx -C "$D" -A --add -n 5 -t 0
check "... the directory is unchanged" test "$(dir_sum "$D")" == "$S"
expect "-vv step lines of a failed validation" 2 \
  @re:'^Validating the resulting configuration\.\.\.$' @any rx -C "$D" -A -vv -n 0 -t 0
expect "-vv step lines of a write" 0 \
  @re:'^Writing down the configuration files\.\.\. OK$' '' rx -C "$D" -A -vv -n 0 -t 6

# --- delete --------------------------------------------------------------------------------------------
D=$(newdir delete)
rx -C "$D" -A --add -n 0-3 >/dev/null
rx -C "$D" -A -n 3 -N last >/dev/null
expect "delete one flow" 0 $'Deleting flow #1 ...\n' '' rx -C "$D" -A --del -n 1
check "... its file is gone, the others stay" test "$(ls "$D" | tr '\n' ' ')" == "0000.conf 0002.conf 0003-last.conf "
S=$(dir_sum "$D")
expect "deleting a missing flow fails" 1 $'Deleting flow #0 ...\n' $'Error: Flow with index 1 not found!\n' rx -C "$D" -A --del -n 0-1
check "... and erases nothing" test "$(dir_sum "$D")" == "$S"
expect "-E skips missing flows; a name does not turn delete into modify" 0 $'Deleting flow #0 ...\n' '' \
  rx -C "$D" -A -E --del -n 0-1 -N x
check "... 0002 and 0003 are left" test "$(ls "$D" | tr '\n' ' ')" == "0002.conf 0003-last.conf "
expect "-v names the erased flows (zel-rx)" 0 $'Action:  delete flow(s)\n Flow range    : 2-2\nDeleting flow #2 ...\nErased flow #2 ...\n' '' \
  rx -C "$D" -A -v --del -n 2
expect "delete without a range" 128 '' "$NORANGE" rx -C "$D" -A --del
X=$(newdir txdel)
tx -C "$X" -A --add -n 0 >/dev/null
expect "-vv erase lines (zel-tx)" 0 \
  $'Action:  delete flow(s)\n Flow range    : 0-0\nConfiguration path: '"$X"$'\nPID-file path: '"$T/zelgend.pid"$'\nStatistics database path: '"$T/zelgend.db"$'\nDeleting flow #0 ...\nValidating the resulting configuration...\nErasing the configuration files...\nErasing the flow #0 ...\n' \
  '' tx -C "$X" -A -vv --del -n 0
check "... the directory is empty" test -z "$(ls "$X")"

# --- zel-tx parameters ---------------------------------------------------------------------------------
X=$(newdir txmod)
tx -C "$X" -A --add -n 0-3 -i gbe0 -l udp -H 198.18.0.2 -C "$X" >/dev/null
before=$(tx -C "$X" -v -n 3)
expect "zel-tx -n 3 -s 128 modifies only the frame size" 0 $'Modifying flow #3 ...\n' '' tx -C "$X" -A -n 3 -s 128
check "... the rest unchanged" test "$(tx -C "$X" -v -n 3)" == "${before/64 B/128 B}"
# Flow 0 of this range is a UDP flow of flow ID 0: the modify says so, and still succeeds.
expect "VLAN -1:0 means no tag" 0 @any $'Warning: flow 0000 has flow ID 0, which no receiver counts.\n' \
  tx -C "$X" -A -n 0-1 -T -1:0 -Q 5:1
check "... S-VLAN N/A, C-VLAN 5/1" test "$(tx -C "$X" -v -n 0 | grep VLAN | tr -d '\n')" == " S-VLAN Id/pri : N/A C-VLAN Id/pri : 5/1"
expect "VLAN 4096:9 is stored and refused only by the validation" 2 \
  $'Modifying flow #2 ...\nError detected in 0002: Invalid VLAN tag (id 0 to 4095, priority 0 to 7) (13)\n' \
  $'Error: The configuration is not valid!\n' tx -C "$X" -A -n 2 -T 4096:9
expect "frame size 40000 is stored in 16 bits and refused only by the validation" 2 \
  $'Modifying flow #2 ...\nError detected in 0002: Invalid frame size (64 to 9604 bytes, with room for the headers and trailer) (12)\n' \
  $'Error: The configuration is not valid!\n' tx -C "$X" -A -n 2 -s 40000
expect "a zero MAC is accepted and changes nothing" 0 $'Modifying flow #1 ...\n' '' tx -C "$X" -A -n 1 -M 00:00:00:00:00:00
check "... MAC still the default" test "$(tx -C "$X" -v -n 1 | grep MAC)" == " Dest MAC      : ff:ff:ff:ff:ff:ff"
expect "action summary of a modify without -l shows no host line" 0 @any '' tx -C "$X" -A -v -n 1 -H 10.0.0.1
check "... no Host / IP line in the summary" test -z "$(tx -C "$X" -A -v -n 1 -H 198.18.0.3 | sed -n '1,/^Modifying/p' | grep Host)"

# --- class of service of UDP flows ---------------------------------------------------------------------
C=$(newdir class)
tx -C "$C" -A --add -n 1 -l udp -H 198.18.0.2 >/dev/null
tx -C "$C" -A --add -n 2 -l l2 >/dev/null
# given value | DSCP and ECN keys of the file after it ("" : refused, the file unchanged)
while IFS='|' read -r args want; do
  before=$(cat "$C/0001.conf")
  # shellcheck disable=SC2086
  tx -C "$C" -A -n 1 $args >/dev/null 2>"$T/.class_err"
  rc=$?
  got="$(sed -n 's/^\(dscp\|ecn\) = //p' "$C/0001.conf" | tr '\n' ' ')"
  if [ -n "$want" ]; then
    check "--${args#--}: stored as $want" test "$rc:$got" == "0:$want "
  else
    check "--${args#--}: refused, file unchanged" test "$rc" -ne 0 -a "$(cat "$C/0001.conf")" == "$before" -a -s "$T/.class_err"
  fi
done <<'ROWS'
--dscp 46|46 0
--dscp ef --ecn ce|46 3
--dscp AF41 --ecn ect0|34 2
--dscp cs0 --ecn not-ect|0 0
--dscp 63 --ecn 1|63 1
--dscp 64|
--dscp EF2|
--dscp -1|
--ecn 4|
--ecn ect2|
ROWS
expect "a class for an L2 flow is refused" 22 $'Modifying flow #2 ...\n' $'Error: DSCP and ECN apply to UDP flows only: flow #2 is L2.\n' \
  tx -C "$C" -A -n 2 --dscp 10
check "... and the L2 flow's file is unchanged" test -z "$(grep -v '= 0$' "$C/0002.conf" | grep -E '^(dscp|ecn)')"
tx -C "$C" -A -n 1 --dscp ef --ecn ect1 >/dev/null
check "the listing shows a class that is set" test "$(tx -C "$C" -v -n 1 | grep DSCP)" == " DSCP / ECN    : 46 (EF) / 1 (ect1)"
check "... and no class line for a flow without one" test -z "$(tx -C "$C" -v -n 2 | grep DSCP)"

# --- the class a receiver flow expects -------------------------------------------------------------------
R=$(newdir rxclass)
rx -C "$R" -A --add -n 1 -l udp >/dev/null
rx -C "$R" -A --add -n 2 -l l2 >/dev/null
check "a receiver file without an expected class has no dscp key" test -z "$(grep '^dscp' "$R/0001.conf")"
# given value | dscp key of the file after it ("-": no key; "": refused, the file unchanged)
while IFS='|' read -r args want; do
  before=$(cat "$R/0001.conf")
  # shellcheck disable=SC2086
  rx -C "$R" -A -n 1 $args >/dev/null 2>"$T/.rxclass_err"
  rc=$?
  got="$(sed -n 's/^dscp = //p' "$R/0001.conf")"
  if [ -n "$want" ]; then
    [ "$want" = - ] && want=''
    check "rx --${args#--}: stored as [$want]" test "$rc:$got" == "0:$want"
  else
    check "rx --${args#--}: refused, file unchanged" test "$rc" -ne 0 -a "$(cat "$R/0001.conf")" == "$before" -a -s "$T/.rxclass_err"
  fi
done <<'ROWS'
--dscp 46|46
--dscp af41|34
--dscp none|-
--dscp CS0|0
--dscp 63|63
--dscp NONE|-
--dscp 64|
--dscp EF2|
--dscp -1|
--dscp |
ROWS
expect "an expected class for an L2 receiver flow is refused" 22 $'Modifying flow #2 ...\n' \
  $'Error: an expected DSCP applies to UDP flows only: flow #2 is L2.\n' rx -C "$R" -A -n 2 --dscp 10
check "... and the L2 flow's file has no dscp key" test -z "$(grep '^dscp' "$R/0002.conf")"
rx -C "$R" -A -n 1 --dscp ef >/dev/null
expect "a flow that expects a class cannot become L2" 22 $'Modifying flow #1 ...\n' \
  $'Error: an expected DSCP applies to UDP flows only: flow #1 is L2.\n' rx -C "$R" -A -n 1 -l l2
check "the listing shows the expected class" test "$(rx -C "$R" -v -n 1 | grep DSCP)" == " DSCP          : 46 (EF)"
check "... and no class line for a flow without one" test -z "$(rx -C "$R" -v -n 2 | grep DSCP)"
check "JSON: dscp of the flow that expects one, no key for the other" \
  test "$(rx -C "$R" -j | grep -o '"dscp":[0-9]*' | tr '\n' ' ')" == '"dscp":46 '

# --- IP family of UDP flows ------------------------------------------------------------------------------
F=$(newdir family)
tx -C "$F" -A --add -n 1 -l udp -H 198.18.0.2 -s 128 >/dev/null
check "an IPv4 flow's file has no family key" test -z "$(grep '^family' "$F/0001.conf")"
check "... and its listing no family line" test -z "$(tx -C "$F" -v -n 1 | grep 'IP family')"
expect "an IPv6 address as host makes an IPv6 flow" 0 @any '' tx -C "$F" -A --add -n 2 -l udp -H 2001:db8::2 -s 84
check "... still without a family key" test -z "$(grep '^family' "$F/0002.conf")"
check "... shown as IPv6" test "$(tx -C "$F" -v -n 2 | grep 'IP family')" == " IP family     : IPv6"
expect "a name with --family 6" 0 @any $'Warning: flow 0001: destination host "far" does not resolve; the generator cannot send the flow.\n' \
  tx -C "$F" -A -n 1 -H far --family 6
check "... stored as the family key" test "$(grep '^family' "$F/0001.conf")" == "family = 6"
expect "--family 5 is refused" 22 '' $'Incorrect flow IP family value (4 or 6): 5\n' tx -C "$F" -A -n 1 --family 5
expect "an IPv6 flow below 84 bytes is refused clearly" 22 $'Modifying flow #2 ...\n' \
  $'Error: frame size 83 is too small for IPv6 flow #2: 84 bytes at least.\n' tx -C "$F" -A -n 2 -s 83
expect "... with two tags 88 bytes at least" 22 $'Modifying flow #2 ...\n' \
  $'Error: frame size 87 is too small for IPv6 flow #2: 88 bytes at least.\n' tx -C "$F" -A -n 2 -s 87 -T 1:0 -Q 2:0
expect "--family 4 with an IPv6 address is refused" 22 $'Modifying flow #2 ...\n' \
  $'Error: flow #2: host 2001:db8::2 is no IPv4 address.\n' tx -C "$F" -A -n 2 --family 4
expect "--family 6 with an IPv4 address is refused" 22 $'Modifying flow #1 ...\n' \
  $'Error: flow #1: host 198.18.0.9 is no IPv6 address.\n' tx -C "$F" -A -n 1 -H 198.18.0.9
check "... and the file keeps its host" test "$(grep '^host' "$F/0001.conf")" == "host = far"

# --- rate, burst and frame-size mix ---------------------------------------------------------------------
R=$(newdir rate)
tx -C "$R" -A --add -n 1 -l l2 -s 1518 >/dev/null
plain=$(cat "$R/0001.conf")
# given options | the extension keys of the file after them ("" : refused, the file unchanged; "none": no keys)
while IFS='|' read -r args want; do
  before=$(cat "$R/0001.conf")
  # shellcheck disable=SC2086
  tx -C "$R" -A -n 1 $args >/dev/null 2>"$T/.rate_err"
  rc=$?
  got="$(sed -n 's/^\(rate\|rate_l1\|burst\|sizes\) = /\1=/p' "$R/0001.conf" | tr '\n' ' ')"
  if [ "$want" = none ]; then
    check "$args: stored without the keys" test "$rc:$got" == "0:"
  elif [ -n "$want" ]; then
    check "$args: stored as $want" test "$rc:$got" == "0:$want "
  else
    check "$args: refused, file unchanged" test "$rc" -ne 0 -a "$(cat "$R/0001.conf")" == "$before" -a -s "$T/.rate_err"
  fi
done <<'ROWS'
--rate 100000fps|rate=100000fps
--rate 1.5gbit|rate=1.5Gbit
--rate-l1 40Mbit --burst 4|rate_l1=40Mbit burst=4
--rate 800kbit|rate=800kbit burst=4
--sizes 64,594,1518:7,4,1|rate=800kbit burst=4 sizes=64,594,1518:7,4,1
--sizes 64,128|rate=800kbit burst=4 sizes=64,128
--burst 1|rate=800kbit sizes=64,128
--rate 1fps -t 5|
--size 128 --sizes 64,128|
--sizes 64,60|
-t 10 --burst 2|
-t 10|sizes=64,128
-s 1518|none
ROWS
check "a period and a single size give back the plain file" \
  test "$(sed 's/^period = 10$/period = 1000/' "$R/0001.conf")" == "$plain"
expect "a burst without a rate is refused" 22 $'Modifying flow #1 ...\n' \
  $'Error: A burst needs a rate: flow #1 is sent by its period.\n' tx -C "$R" -A -n 1 --burst 3
tx -C "$R" -A -n 1 --rate 40Mbit --sizes 64,594,1518:7,4,1 >/dev/null
check "the listing shows the rate with its frames per second, and no period" \
  test "$(tx -C "$R" -v -n 1 | grep -E 'Period|Rate|Frame sizes' | tr '\n' '|')" == \
  " Period        : N/A| Rate          : 40Mbit (13818.517 fps)| Frame sizes   : 64,594,1518:7,4,1|"
tx -C "$R" -A -n 1 --rate-l1 40Mbit -s 1518 >/dev/null
check "an L1 rate of 1518-byte frames" test "$(tx -C "$R" -v -n 1 | grep Rate)" == " Rate          : 40Mbit L1 (3250.975 fps)"
check "the JSON listing carries the rate" \
  test "$(tx -C "$R" -j | grep -o '"rate":.*')" == '"rate":"40Mbit","rate_l1":true,"fps":3250.9752925877765,"burst":1}'
printf 'STATUS {\nNUM 1 ID 1 T L2 PER 1000 P 10 B 15180 D 0\n}\n' | "$ZEL_BIN/zel-collect" --tx "$T/zelgend.db"
check "the status listing shows the rate in place of the period" \
  test "$(tx -C "$R" --show-status | grep -E '^ (Rate|Period) ')" == " Rate          : 40Mbit L1 (3250.975 fps)"
expect "a percentage of a link whose speed is unknown is refused" 22 $'Modifying flow #1 ...\n' \
  $'Error: The link speed of lo is unknown: give the rate in fps or bit/s.\n' tx -C "$R" -A -n 1 -i lo --rate 50%

done_checks
