#!/usr/bin/env bash
# zel-sat rfc2544 through a 50 Mbit/s shaper: the throughput of 512-byte frames lands within one search step
# of the shaper's rate counted with the frame check sequence, 64-byte frames are limited by their longer
# replies and say so, frame loss goes down to two clean steps, a burst gets through, the JSON carries the
# keys and exit status 0; no reflector gives a clear error and status 2; SIGINT writes what was measured.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/sat_lib.sh"
sat_path 50mbit 20ms || exit 1

sat_run tp rfc2544 --line-rate 100Mbit --trial 1s --wait 300ms --frame-sizes 64,512 --resolution 4% \
  --tests throughput --json -D "$ZEL_TMP/sat.db" "$SAT_IP_B"
zel_check "throughput run: status 0" zel_eq "$SAT_STATUS" 0
j=$ZEL_TMP/tp.out
zel_check "JSON: pass" zel_eq "$(jq -r .pass "$j")" true
zel_check "JSON: two throughput rows" zel_eq "$(jq -r '[.throughput[].frame_size] | join(",")' "$j")" "64,512"
# 50 Mbit/s of frames without FCS is 50.39 Mbit/s of 512-byte frames with it; one step is 4 % of 96.24.
zel_check "512 bytes: within one step of the shaper" \
  jq -e '.throughput[1] | .rate_bps > 50.39e6 - 3.85e6 and .rate_bps < 50.39e6 + 3.85e6' "$j"
zel_check "512 bytes: fps from the rate" jq -e '.throughput[1] | (.fps * 512 * 8 - .rate_bps | fabs) < .rate_bps * 0.01' "$j"
zel_check "64 bytes: the return leg limits" jq -e '.throughput[0].return_leg_limits == true and .throughput[1].return_leg_limits == false' "$j"
zel_check "64 bytes: below what 64-byte requests alone would pass" jq -e '.throughput[0].rate_bps < 50e6 * 64 / 60 * 0.8' "$j"
zel_check "step lines on standard error with --json" grep -qE '^throughput 512 bytes at 100\.000%: offered ' "$ZEL_TMP/tp.err"
zel_check "database: one run, its throughput results" zel_eq \
  "$(sqlite3 "$ZEL_TMP/sat.db" "SELECT count(*) FROM runs WHERE method = 'rfc2544' AND pass = 1; SELECT count(*) FROM rfc2544_results WHERE test = 'throughput';" | tr '\n' ' ')" "1 2 "

sat_run fl rfc2544 --line-rate 100Mbit --trial 1s --wait 300ms --frame-sizes 1518 --resolution 4% \
  --tests frame_loss,back_to_back --json "$SAT_IP_B"
zel_check "frame loss run: status 0" zel_eq "$SAT_STATUS" 0
j=$ZEL_TMP/fl.out
zel_check "frame loss: from 100 % down to two clean steps" \
  jq -e '.frame_loss[0].steps | (.[-1].loss_pct == 0 and .[-2].loss_pct == 0 and .[-3].loss_pct > 0 and .[0].pct == 100 and .[1].pct == 90)' "$j"
zel_check "back-to-back: a burst got through, shorter than two seconds of line rate" \
  jq -e '.back_to_back[0].frames > 0 and .back_to_back[0].frames < 16000' "$j"

# The text form: the table and its verdict.
sat_run text rfc2544 --line-rate 100Mbit --trial 1s --wait 300ms --frame-sizes 1518 --tests latency --latency-trials 1 "$SAT_IP_B"
zel_check "latency run: status 0" zel_eq "$SAT_STATUS" 0
zel_check "latency table row" grep -qE '^ +1518 +[0-9.]+ Mbit/s +[0-9]+\.[0-9]{3} +[0-9]+\.[0-9]{3} +[0-9]+\.[0-9]{3} +[0-9]+\.[0-9]{3}$' "$ZEL_TMP/text.out"
zel_check "result line" zel_eq "$(tail -n 1 "$ZEL_TMP/text.out")" "Result: PASS"

# No reflector on that port (the host says port unreachable): a clear error after the first probe, status 2.
sat_run none rfc2544 -p 20999 --line-rate 100Mbit --trial 1s "$SAT_IP_B"
zel_check "no reflector on the port: status 2" zel_eq "$SAT_STATUS" 2
zel_check "no reflector on the port: the message" zel_eq "$(cat "$ZEL_TMP/none.err")" \
  "zel-sat: no reply from $SAT_IP_B port 20999 to a first probe: the port is unreachable there (no reflector on it?)"

# SIGINT in the middle of a trial: status 2 and the JSON of what was measured.
ip netns exec "$ZEL_NS_A" "$ZEL_BIN/zel-sat" rfc2544 --line-rate 100Mbit --trial 30s --frame-sizes 512 \
  --tests throughput --json "$SAT_IP_B" >"$ZEL_TMP/int.out" 2>"$ZEL_TMP/int.err" &
pid=$!
ZEL_PIDS+=("$pid")
# Once the trial's frames reach the reflector's side (a thousand more than before), the trial is running.
before=$(zel_in B cat /sys/class/net/gbe0/statistics/rx_packets)
end=$((SECONDS + 10))
while ((SECONDS <= end)) && (($(zel_in B cat /sys/class/net/gbe0/statistics/rx_packets) < before + 1000)); do
  sleep 0.05
done
kill -INT "$pid"
zel_wait_exit "$pid" 10
zel_check "interrupted: status 2" zel_eq "$ZEL_STATUS" 2
zel_check "interrupted: JSON says so" jq -e '.interrupted == true and .pass == false' "$ZEL_TMP/int.out"
zel_check "interrupted: the message" grep -qx 'zel-sat: stopped; the results hold what was measured until then' "$ZEL_TMP/int.err"
zel_done
