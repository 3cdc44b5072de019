#!/usr/bin/env bash
# zel-sat y1564 through a 50 Mbit/s shaper: a service of CIR 40 + EIR 10 Mbit/s passes every CIR step and
# the EIR step, its policing step shows the excess dropped and passes, and the run passes (status 0); a
# service whose CIR the path cannot carry fails (status 1); the JSON has the named keys; a bad file is
# named with its line (status 2).
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/sat_lib.sh"
sat_path 50mbit 50ms || exit 1

cat >"$ZEL_TMP/ok.ini" <<'INI'
[test]
step_time = 1s
steps = 25,50,75,100
performance_time = 2s
[service voice]
cir = 40Mbit
eir = 10Mbit
frame_size = 512
dscp = EF
flr = 0.1%
ftd = 20ms
fdv = 20ms
avail = 99.9%
INI
sat_run ok y1564 -c "$ZEL_TMP/ok.ini" --wait 300ms --json -D "$ZEL_TMP/sat.db" "$SAT_IP_B"
j=$ZEL_TMP/ok.out
zel_check "passing service: status 0" zel_eq "$SAT_STATUS" 0
zel_check "JSON: pass" zel_eq "$(jq -r '.pass' "$j")" true
zel_check "JSON: the steps by name" zel_eq "$(jq -r '[.services[0].steps[].name] | join(",")' "$j")" \
  "CIR 25%,CIR 50%,CIR 75%,CIR 100%,CIR+EIR,policing,performance"
zel_check "JSON: every step passed" zel_eq "$(jq -r '[.services[0].steps[].pass] | unique | join(",")' "$j")" true
zel_check "JSON: the keys of a step" zel_eq "$(jq -r '.services[0].steps[3] | [has("offered_bps","received_bps","flr","ftd_avg_ms","ftd_max_ms","fdv_ms","pass")] | unique | join(",")' "$j")" true
zel_check "CIR steps lose nothing" jq -e '[.services[0].steps[0:4][].flr] | max == 0' "$j"
zel_check "policing: the excess dropped, at most CIR+EIR arrives" \
  jq -e '.services[0].steps[5] | .offered_bps > 59e6 and .flr > 0.1 and .received_bps < 51e6 and .received_bps > 40e6' "$j"
zel_check "performance: availability measured" jq -e '.services[0].steps[6].avail == 1 and (.services[0].steps[5] | has("avail") | not)' "$j"
zel_check "database: seven steps" zel_eq "$(sqlite3 "$ZEL_TMP/sat.db" "SELECT count(*) FROM y1564_steps WHERE service = 'voice' AND pass = 1")" 7
# zel-report draws the run as a section of its own: the steps with their verdicts, the charts per service.
"$ZEL_BIN/zel-report" --sat "$ZEL_TMP/sat.db" -o "$ZEL_TMP/sat.html"
zel_check "report: written" zel_eq "$?" 0
zel_check "report: the policing step passed" grep -qE '<td class="l">voice</td><td class="l">policing</td>(<td>[^<]*</td>){7}<td class="pass">PASS</td>' "$ZEL_TMP/sat.html"
zel_check "report: three charts of the rate steps" zel_eq "$(grep -o 'class="step-pass"' "$ZEL_TMP/sat.html" | wc -l)" 21

cat >"$ZEL_TMP/over.ini" <<'INI'
[test]
step_time = 1s
steps = 100
performance_time = 1s
[service big]
cir = 60Mbit
frame_size = 1518
flr = 0.1%
INI
sat_run over y1564 -c "$ZEL_TMP/over.ini" --wait 300ms "$SAT_IP_B"
zel_check "service above the path: status 1" zel_eq "$SAT_STATUS" 1
zel_check "its CIR step fails" grep -qE '^big CIR 100%: offered .*: FAIL$' "$ZEL_TMP/over.out"
zel_check "the verdict line" zel_eq "$(tail -n 1 "$ZEL_TMP/over.out")" "Result: FAIL"

printf '[service a]\ncir = 10Mbit\nflr = lots\n' >"$ZEL_TMP/bad.ini"
sat_run bad y1564 -c "$ZEL_TMP/bad.ini" "$SAT_IP_B"
zel_check "bad file: status 2" zel_eq "$SAT_STATUS" 2
zel_check "bad file: named with its line" zel_eq "$(cat "$ZEL_TMP/bad.err")" \
  "zel-sat: $ZEL_TMP/bad.ini:3: flr is a percentage, such as 0.1%"
zel_done
