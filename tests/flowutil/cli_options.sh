# Option handling of zel-rx and zel-tx: each handler's rejection message and status, which options turn
# showing into modifying, the action summary, and the help and version texts.
. "$(dirname "$0")/cli_lib.sh"

D=$(newdir rx)
rx -C "$D" -A --add -n 0-1 >/dev/null
X=$(newdir tx)
tx -C "$X" -A --add -n 0-1 >/dev/null
RS=$(dir_sum "$D")
XS=$(dir_sum "$X")

# Rows: what, status, stderr, program, arguments. A rejected option ends the run before anything else.
while IFS='|' read -r what status err prog args; do
  [ -n "$what" ] || continue
  eval "set -- $args"
  dir=$D
  [ "$prog" = tx ] && dir=$X
  expect "rejected: $what" "$status" '' "$err"$'\n' "$prog" -C "$dir" -A "$@"
done <<'ROWS'
count that is no number|1|Incorrect flow number count value: +x|rx|-n +x --add
count above 16 bits|1|Incorrect flow number count value: +70000|rx|-n +70000 --add
count with a sign|1|Incorrect flow number count value: +-2|rx|-n +-2 --add
range that is no number|1|Incorrect flow number (range) value: abc|rx|-n abc
range end beyond an int|1|Incorrect flow number (range) value: 1-99999999999|rx|-n 1-99999999999 -t 5
flow ID above 16 bits|1|Incorrect flow ID value: 70000|rx|-n 0 -F 70000
flow ID base above 16 bits|1|Incorrect flow ID value: 70000+|rx|-n 0 -F 70000+
flow ID that is no number|1|Incorrect flow ID value: x+|rx|-n 0 -F x+
layer ip|255|Incorrect flow level value: ip|rx|-n 0 -l ip
state maybe|255|Incorrect flow state value: maybe|rx|-n 0 -S maybe
period that is no number|22|Incorrect flow frame send period value: 5s|rx|-n 0 -t 5s
negative period|22|Incorrect flow frame send period value: -1|rx|-n 0 -t -1
period beyond a signed int|22|Incorrect flow frame send period value: 3000000000|rx|-n 0 -t 3000000000
record selector with a trailing letter|1|Incorrect number for the record selector: 3x|rx|--show-stats=3x
record selector read in base 10|1|Incorrect number for the record selector: 0x10|rx|--show-stats=0x10
record selector with a trailing blank|1|Incorrect number for the record selector: 3 |rx|--show-stats='3 '
zel-tx layer|255|Incorrect flow level value: l3|tx|-n 0 -l l3
zel-tx period|22|Incorrect flow frame send period value: ten|tx|-n 0 -t ten
frame size that is no number|22|Incorrect flow frame size value: big|tx|-n 0 -s big
frame size the entry cannot hold|22|Incorrect flow frame size value: 70000|tx|-n 0 -s 70000
MAC that is no MAC|22|Incorrect flow destination MAC-address value: 02:00:zz:00:00:01|tx|-n 0 -M 02:00:zz:00:00:01
service VLAN without priority|255|Incorrect flow service VLAN ID and/or priority values: 100|tx|-n 0 -T 100
service VLAN with a blank before the colon|255|Incorrect flow service VLAN ID and/or priority values: 100 :3|tx|-n 0 -T '100 :3'
customer VLAN without priority|255|Incorrect flow customer VLAN ID and/or priority values: 7|tx|-n 0 -Q 7
rate without a unit|22|Incorrect flow rate value (fps, bit/s with k, M, G or T, or % of the link speed): 100|tx|-n 0 --rate 100
rate finer than a thousandth|22|Incorrect flow rate value (fps, bit/s with k, M, G or T, or % of the link speed): 0.0001fps|tx|-n 0 --rate 0.0001fps
rate above the link|22|Incorrect flow rate value (fps, bit/s with k, M, G or T, or % of the link speed): 100.5%|tx|-n 0 --rate 100.5%
Layer 1 rate in frames|22|Incorrect flow Layer 1 rate value (bit/s with k, M, G or T, or % of the link speed): 10fps|tx|-n 0 --rate-l1 10fps
burst of none|22|Incorrect flow burst value (1-100000 frames): 0|tx|-n 0 --burst 0
mix with a weight missing|22|Incorrect flow frame-size mix value (SIZES or SIZES:WEIGHTS, up to 8 sizes, weights 1-1000): 64,128:1|tx|-n 0 --sizes 64,128:1
ROWS
check "rejected options left the zel-rx directory unchanged" test "$(dir_sum "$D")" == "$RS"
check "rejected options left the zel-tx directory unchanged" test "$(dir_sum "$X")" == "$XS"
expect "unknown option" 255 '' @re:'unrecognized option' rx -C "$D" --bogus
expect "zel-tx has no --show-stats" 255 '' @re:'unrecognized option' tx -C "$X" --show-stats

# Which options change the action (the summary's first line tells).
summary_action() { "$@" 2>/dev/null | head -n 1; }
summary_only() { "$@" | sed '/^Modifying flow/,$d'; }
while IFS='|' read -r what want args; do
  [ -n "$what" ] || continue
  eval "set -- $args"
  check "action: $what" test "$(summary_action "$@")" == "Action:  $want"
done <<ROWS
no option shows|show config|rx -C $D -v
-i alone shows|show config|rx -C $D -v -n 0 -i gbe0
a name modifies|modify flow(s)|rx -C $D -v -A -n 0 -N x
--on modifies|modify flow(s)|rx -C $D -v -A -n 0 --on
a name then --add adds|add flow(s)|rx -C $D -v -A -N y --add -n 5
--del with a name deletes|delete flow(s)|rx -C $D -v -A --del -N y -n 5
--show-status with a name shows status|show status|rx -C $D -v --show-status -N z
--show-stats|show statistics|rx -C $D -v --show-stats
zel-tx host modifies|modify flow(s)|tx -C $X -v -A -n 0 -H h
zel-tx VLAN modifies|modify flow(s)|tx -C $X -v -A -n 0 -Q 1:1
ROWS

expect "action summary of a range with a negative end shows only its start" 0 \
  $'Action:  show config\n Flow range    : 5\n' '' rx -C "$D" -v -n 5--1
expect "... and N/A when that start is 0" 0 $'Action:  show config\n Flow range    : N/A\n' '' rx -C "$D" -v -n 0--1
expect "action summary of a count with the base marker" 0 \
  $'Action:  add flow(s)\n Flow count    : 2\n Flow name     : N/A\n Interface     : N/A\n State         : ON\n Level         : N/A\n Period        : N/A\n Flow ID       : 5+\nAdding flow #2 ...\n Flow name     : N/A\n Interface     : N/A\n State         : ON\n Level         : N/A\n Period        : N/A\n Flow ID       : 5\nAdding flow #3 ...\n Flow name     : N/A\n Interface     : N/A\n State         : ON\n Level         : N/A\n Period        : N/A\n Flow ID       : 6\n' \
  '' rx -C "$D" -A -v --add -n +2 -F 5+ --on
expect "action summary of a zel-tx range with the base marker and VLANs" 0 \
  $'Action:  modify flow(s)\n Flow range    : 0-1\n Flow name     : N/A\n Interface     : N/A\n State         : N/A\n Level         : UDP\n Frame size    : 128 B\n Period        : 20 ms\n Flow ID       : 9+\n Dest MAC      : 02:00:00:00:00:0a\n Host / IP     : 198.18.0.2\n S-VLAN Id/pri : 10/1\n C-VLAN Id/pri : 20/2\n' \
  '' summary_only tx -C "$X" -A -v -n 0-1 -l udp -t 20 -F 9+ -M 02:00:00:00:00:0a -H 198.18.0.2 -T 10:1 -Q 20:2 -s 128

expect "help" 0 @re:'^      --show-status                Show the generator status \(all or the specified$' '' tx -h
check "help begins with the usage header" test "$(tx --help | head -n 8)" == "$(printf '%s\n' \
  'Usage: zel-tx [ options ] [ -n <+NUM | NUM | N-M> ]' '' \
  '  zel-tx [ options ] [ -n <NUM | N-M> ] -- show the configuration.' '' \
  '  zel-tx [ options ] --add -n <+NUM | NUM | N-M>       -- add flow(s).' \
  '  zel-tx [ options ] -n <NUM | N-M> < parameters ... > -- modify flow(s).' \
  '  zel-tx [ options ] --del -n <NUM | N-M>              -- delete flow(s).' '')"
check "zel-rx usage header" test "$(rx --help | sed -n '1,/^Options:$/p')" == "$(printf '%s\n' \
  'Usage: zel-rx [ options ] [ -n <+NUM | NUM | N-M> ]' '' \
  '  zel-rx [ options ] [ -n <NUM | N-M> ] -- show the configuration.' '' \
  '  zel-rx [ options ] --add -n <+NUM | NUM | N-M>       -- add flow(s).' \
  '  zel-rx [ options ] -n <NUM | N-M> < parameters ... > -- modify flow(s).' \
  '  zel-rx [ options ] --del -n <NUM | N-M>              -- delete flow(s).' '' \
  '  zel-rx [ options ] --show-stats  [ -n <NUM | N-M> ]  -- show statistics.' \
  '  zel-rx [ options ] --show-status [ -n <NUM | N-M> ]  -- show status.' '' 'Options:')"
check "zel-tx usage header has no --show-stats line" test "$(tx --help | sed -n '1,/^Options:$/p' | tail -n 4)" == \
  "$(printf '%s\n' '' '  zel-tx [ options ] --show-status [ -n <NUM | N-M> ]  -- show status.' '' 'Options:')"
check "zel-rx help keeps its spelling" test "$(rx -h | grep -c 'Trun the')" == 3
check "zel-tx help says Turn" test "$(tx -h | grep -c 'Turn the')" == 3
check "zel-rx help lists --show-stats" test "$(rx -h | grep -c -- '--show-stats')" == 2
# The option list of each help page: rows in table order, each help text beginning in column 36 and its
# further lines under it. Rows: program, long name, then the help lines.
help_rows() {
  local prog=$1
  while IFS='|' read -r p name first rest; do
    [ "$p" = "$prog" ] || [ "$p" = both ] || continue
    printf '%s|%s|%s\n' "$name" "$first" "$rest"
  done <<'ROWS'
both|help|Print the brief help page and exit.
both|verbose|Be verbose. Print information messages|while running.
both|version|Print the program version and exit.
both|confdir|Configuration directory path. Use %i|within the path to get an interface-split|configuration.
rx|pid-file|The RX daemon PID- or control-file path. Use %i|within the path to get an interface-split|configuration.
tx|pid-file|The TX daemon PID- or control-file path. Use %i|within the path to get an interface-split|configuration.
rx|db|RX statistics database path. Use %i|within the path to get an interface-split|configuration.
tx|db|TX statistics database path. Use %i|within the path to get an interface-split|configuration.
rx|debug|Trun the debug mode on optionally setting|its level to LVL.
tx|debug|Turn the debug mode on optionally setting|its level to LVL.
both|num|Flow index, index range (n-m) or flow count|(+n). Use +NUM to add NUM new flows. Use NUM|or N-M (inclusive) to operate within the|range.
both|name|Flow name (optional). When operate on |multiple flows the value is used as basename.
both|iface|Interface name. Mandatory in the interface-split|configuration (i.e. when `%i` is used in one or|more configuration paths)
both|flow-id|Flow ID number. Use ID+ syntax to set the base|number for a multi-flow operation. By default the|flow number is used as ID
both|layer|Flow layer (type): L2 or UDP.
tx|size|Flow frame size, bytes.
tx|sizes|Frame-size mix in place of one size: sizes|and their weights, 64,594,1518:7,4,1 (weights|1 each when left out), sent in a fixed order.
both|state|Flow state: ON or OFF.
rx|on|Trun the flow state ON.
tx|on|Turn the flow state ON.
rx|off|Trun the flow state OFF.
tx|off|Turn the flow state OFF.
rx|period|Report period, s.
rx|dscp|DSCP a UDP flow's frames are expected with:|0-63, CS0-CS7, AF11-AF43, EF or VA; frames|received with another are counted (none: no|expected class, the default).
tx|period|Flow frame send period, ms.
tx|rate|Flow rate in place of the period: 100000fps,|40Mbit (bits of each frame with its FCS; k,|M, G, T) or a percentage of the link speed.
tx|rate-l1|Flow rate in bit/s counting 20 more bytes per|frame (preamble and gap).
tx|burst|Frames sent back to back by a rated flow.
tx|mac-dst|Destination MAC-address.
tx|host|Destination host / IP-address.
tx|vlan-serv|Service VLAN tag: <id>:<priority>.
tx|vlan-cust|Customer VLAN tag: <id>:<priority>.
tx|dscp|DSCP of a UDP flow's frames: 0-63, CS0-CS7,|AF11-AF43, EF or VA.
tx|ecn|ECN of a UDP flow's frames: 0-3, not-ect,|ect1, ect0 or ce.
tx|family|IP version of a UDP flow's frames, for a host|name with addresses of both (default 4; an|IPv6 address as host gives 6).
rx|no-reload|Do not reload the RX daemon. Default is to reload|the daemon if the configuration was altered.
tx|no-reload|Do not reload the TX daemon. Default is to reload|the daemon if the configuration was altered.
rx|reload|Reload the RX daemon unconditionally.
tx|reload|Reload the TX daemon unconditionally.
both|ignore-exist-errors|Ignore flow already exists and flow doesn't exist errors.
both|add|Add flow(s). Default is to modify, not add.
both|del|Delete the flow(s).
rx|show-stats|Show the receiver statistics (for all or the|specified range of flows). Select last N records|passing -N. Pass N to select the particular record.
rx|show-status|Show the receiver status (all or the specified|range of flows).
tx|show-status|Show the generator status (all or the specified|range of flows).
both|json|Print the listing (configuration, statistics or|status) as one JSON array.
ROWS
}

# The expected option list of one program, with each entry's option column taken from the program's own
# help page (its layout is the option library's), so that only the texts and their order are compared.
expected_option_list() {
  local prog=$1 page=$2 name first rest col line
  local pad='                                   '
  while IFS='|' read -r name first rest; do
    col=$(grep -E -- "^  (-., |    )--$name( |\$)" "$page" | head -n 1 | cut -c 1-35)
    [ -n "$col" ] || col="(no entry for --$name)"
    printf '%s%s\n' "$col" "$first"
    while [ -n "$rest" ]; do
      line=${rest%%|*}
      printf '%s%s\n' "$pad" "$line"
      [ "$line" = "$rest" ] && rest='' || rest=${rest#*|}
    done
  done < <(help_rows "$prog")
}

for prog in rx tx; do
  "$prog" --help | sed -n '/^Options:$/,$p' | tail -n +2 >"$T/help-$prog"
  check "$prog option list: texts and order" \
    test "$(cat "$T/help-$prog")" == "$(expected_option_list "$prog" "$T/help-$prog")"
done

expect "version" 0 @re:'0\.1\.6' '' rx -V

done_checks
