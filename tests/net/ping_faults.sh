#!/usr/bin/env bash
# zel-ping against a reflector of the test's own (twamp-test-reflector, an RFC 5357 reflector on a plain UDP
# socket): chosen probes left unanswered give exactly that loss; one probe answered twice and two held back
# give exactly one duplicate and two reordered; the two-way delay leaves out the reflector's own time; replies
# whose T3 lies before their T2 are flagged and left out of the two-way figures.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/ping_lib.sh"
zel_setup_pair
ping_prepare

# Port 862, the standard one: -p. Probes 0, 3 and 9 (the first and the last) unanswered; 1.5 ms of the
# reflector's own time before every reply.
ping_reflector B drops -p 862 -d 0,3,9 -D 1500 || exit 1
ping_run A drops-json -p 862 -c 10 -i 0.02 -W 0.5 --json "$ZEL_IP_B"
j=$ZEL_TMP/drops-json.out
zel_check "drops: status 0" zel_eq "$PING_STATUS" 0
zel_check "drops: counts" zel_eq "$(jq -c '[.port, .sent, .received, .lost, .duplicates, .reordered]' "$j")" \
  '[862,10,7,3,0,0]'
zel_check "drops: the answered probes" zel_eq "$(jq -c '[.replies[].seq]' "$j")" '[1,2,4,5,6,7,8]'
zel_check "drops: the reflector's TTL field is the received TTL" zel_eq "$(jq -c '[.replies[].ttl] | unique' "$j")" \
  '[255]'
zel_check "drops: tw leaves out the reflector's 1.5 ms" jq -e \
  '.replies | all(.rtt_ms - .tw_ms >= 1.5 and .tw_ms > -0.002 and .tw_ms < .rtt_ms)' "$j"
ping_run A drops-text -p 862 -c 10 -i 0.02 -W 0.5 "$ZEL_IP_B"
zel_check "drops (text): status 0" zel_eq "$PING_STATUS" 0
zel_check "drops (text): seven reply lines" zel_eq "$(grep -c ' bytes from 198\.18\.0\.2: seq=' "$ZEL_TMP/drops-text.out")" 7
zel_check "drops (text): summary" zel_eq "$(tail -n 4 "$ZEL_TMP/drops-text.out" | head -1)" \
  "10 sent, 7 received, 30% lost, 0 duplicates, 0 reordered"

# Probe 2 answered twice; 4 answered right after 5, and 6 right after 7.
port=$((30000 + RANDOM % 20000))
ping_reflector B mixed -p "$port" -2 2 -o 4:5,6:7 || exit 1
ping_run A mixed-json -p "$port" -c 8 -i 0.05 --json "$ZEL_IP_B"
j=$ZEL_TMP/mixed-json.out
zel_check "mixed: status 0" zel_eq "$PING_STATUS" 0
zel_check "mixed: counts" zel_eq "$(jq -c '[.sent, .received, .lost, .duplicates, .reordered]' "$j")" '[8,8,0,1,2]'
zel_check "mixed: replies in arrival order" zel_eq "$(jq -c '[.replies[].seq]' "$j")" '[0,1,2,2,3,5,4,7,6]'
zel_check "mixed: percentiles over all nine replies" jq -e \
  '.rtt_ms.p99 == ([.replies[].rtt_ms] | max) and .rtt_ms.min == ([.replies[].rtt_ms] | min)' "$j"
ping_run A mixed-text -p "$port" -c 8 -i 0.05 "$ZEL_IP_B"
t=$ZEL_TMP/mixed-text.out
zel_check "mixed (text): status 0" zel_eq "$PING_STATUS" 0
zel_check "mixed (text): the sequence numbers as they came" zel_eq \
  "$(grep -oE 'seq=[0-9]+' "$t" | tr '\n' ' ')" "seq=0 seq=1 seq=2 seq=2 seq=3 seq=5 seq=4 seq=7 seq=6 "
zel_check "mixed (text): the second answer to 2 is marked" zel_eq "$(grep -c '(DUP!)$' "$t")" 1
zel_check "mixed (text): summary" zel_eq "$(tail -n 4 "$t" | head -1)" \
  "8 sent, 8 received, 0% lost, 1 duplicates, 2 reordered"

# Probes 1 and 3 answered with a T3 a second before T2: their round trips count, their two-way delays do not.
port=$((30000 + RANDOM % 20000))
ping_reflector B backwards -p "$port" -b 1,3 || exit 1
ping_run A backwards-json -p "$port" -c 4 -i 0.05 --json "$ZEL_IP_B"
j=$ZEL_TMP/backwards-json.out
zel_check "bad times: status 0" zel_eq "$PING_STATUS" 0
zel_check "bad times: counted" zel_eq "$(jq -c '[.received, .bad_reflector_times]' "$j")" '[4,2]'
zel_check "bad times: flagged, without a two-way delay" zel_eq \
  "$(jq -c '[.replies[] | [.seq, .bad_reflector_times, (.tw_ms == null)]]' "$j")" \
  '[[0,null,false],[1,true,true],[2,null,false],[3,true,true]]'
zel_check "bad times: tw only from the sound replies" jq -e \
  '.tw_ms.max == ([.replies[] | select(.bad_reflector_times != true) | .tw_ms] | max)' "$j"
zel_check "bad times: rtt from every reply" jq -e '.rtt_ms.max == ([.replies[].rtt_ms] | max)' "$j"
ping_run A backwards-text -p "$port" -c 4 -i 0.05 "$ZEL_IP_B"
t=$ZEL_TMP/backwards-text.out
zel_check "bad times (text): the two replies flagged" zel_eq \
  "$(grep -E ' tw=- ms ttl=255 \(BAD T2/T3!\)$' "$t" | grep -oE 'seq=[0-9]+' | tr '\n' ' ')" "seq=1 seq=3 "
zel_check "bad times (text): the others as before" zel_eq "$(grep -cE ' tw=[0-9.]+ ms ttl=255$' "$t")" 2
zel_check "bad times (text): summary" zel_eq "$(tail -n 4 "$t" | head -1)" \
  "4 sent, 4 received, 0% lost, 0 duplicates, 0 reordered, 2 bad reflector times"
zel_done
