#!/usr/bin/env bash
# twamp-reflector's command line: -h and -V print and end without opening anything, a bad port is refused
# before anything starts, and -i and -p override TWAMP_RXIFACE and TWAMP_UDPPORT: a reflector told by its
# environment to use an interface that does not exist and another port answers on the given ones.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
port=$((20000 + RANDOM % 20000))
envport=$((port + 1))

# run NAME ARGS...: the reflector in B with a foreign environment, to its end (it must end by itself).
run() {
  local name=$1
  shift
  zel_bg B "$name" env TWAMP_RXIFACE=eth9 TWAMP_UDPPORT=$envport "$ZEL_BIN/twamp-reflector" "$@"
  zel_wait_exit "$ZEL_LAST_PID" 5
}
zel_check "-h ends" run help -h
zel_check "-h: status 0" zel_eq "$ZEL_STATUS" 0
zel_check "-h: the help on standard output" zel_eq "$(head -1 "$ZEL_TMP/help.out")" \
  "Usage: twamp-reflector [-i IFACE] [-p PORT]"
zel_check "-h: nothing started" zel_eq "$(cat "$ZEL_TMP/help.err")" ""
zel_check "-V ends" run version -V
version_is() { [[ $1 =~ ^"0 twamp-reflector - ZEL TWAMP Light reflector, version "[0-9]+\.[0-9]+\.[0-9]+" (zel "[0-9]+\.[0-9]+\.[0-9]+")"$ ]] || zel_eq "$1" "0 ...version X.Y.Z (zel X.Y.Z)"; }
zel_check "-V: status 0 and the version" version_is "$ZEL_STATUS $(cat "$ZEL_TMP/version.out" "$ZEL_TMP/version.err")"
zel_check "-p 70000 ends" run badport -i gbe0 -p 70000
zel_check "-p 70000: refused, nothing started" zel_eq "$ZEL_STATUS $(cat "$ZEL_TMP/badport.out" "$ZEL_TMP/badport.err")" \
  "1 twamp-reflector: invalid UDP port \"70000\": not 1 to 65535
Usage: twamp-reflector [-i IFACE] [-p PORT] (twamp-reflector -h for help)"

zel_bg B refl env TWAMP_RXIFACE=eth9 TWAMP_UDPPORT=$envport "$ZEL_BIN/twamp-reflector" -i gbe0 -p "$port"
zel_check "-i and -p: started on the given port" \
  zel_wait_line "$ZEL_TMP/refl.err" "^Started TWAMP Light Reflector on port $port\.$" 5
zel_check "-i and -p: the port holder is the given port" \
  zel_eq "$(head -1 "$ZEL_TMP/refl.err")" "WORKAROUND: Notifying Linux that we use UDP port $port..."
zel_bg A probe "$ZEL_BIN/twamp-probe" -d "$ZEL_IP_B" -p "$port" -s 41 -t 3000
zel_check "probe to the given port finishes" zel_wait_exit "$ZEL_LAST_PID" 10
zel_check "probe to the given port answered on gbe0" zel_eq "$ZEL_STATUS $(cat "$ZEL_TMP/probe.out")" \
  "0 sent=41 received=49 seq=1 sender_seq=1 sender_ts=same sender_ttl=255"
zel_bg A probe2 "$ZEL_BIN/twamp-probe" -d "$ZEL_IP_B" -p "$envport" -s 41 -t 500
zel_check "probe to the environment's port finishes" zel_wait_exit "$ZEL_LAST_PID" 10
zel_check "probe to the environment's port not answered" test "$ZEL_STATUS" != 0
zel_done
