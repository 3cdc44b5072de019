#!/usr/bin/env bash
# scripts/package builds a Debian package that holds the whole installation in Debian's places, with its
# dependencies computed from the binaries and the settings files as conffiles, its libraries in a folder of
# its own (/usr/lib/zel, where the programs' run path points), Debian's copyright, changelog and README, and
# no error left by lintian. Installed into a throwaway root (a private mount namespace whose /usr, /etc and
# /var are overlays on the host's and whose /run is empty: the host is never touched) with apt-get, as the
# README says, it makes what the programs' defaults need, so that `zel-rx -i gbe0 --add` works with no
# other option; with systemd running (a stand-in systemctl) an upgrade restarts the running services and a
# removal stops them; removing keeps the settings, purging removes what the package and its services made
# and leaves the operator's flow files, files and folders. Without the rights for the throwaway root the
# install part is skipped with its reason (and fails in CI).
# Usage: package.sh BUILD_DIR
set -u
build=${1:?usage: package.sh BUILD_DIR}
tmp=$(mktemp -d /tmp/zel-pkgtest.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"
skip_or_fail() {
  if [ -n "${CI:-}" ]; then
    echo "FAILED: $* (CI is set)" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}

if ! deb=$(ZEL_BUILD=$build "$ZEL_SRC/scripts/package" "$tmp/out" 2>"$tmp/package.err"); then
  cat "$tmp/package.err" >&2
  echo "FAILED: scripts/package" >&2
  exit 1
fi
[ -f "$deb" ] && [ "$(dirname "$deb")" = "$tmp/out" ] || {
  echo "FAILED: scripts/package names $deb, not a file in its OUTDIR" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
[[ ${deb##*/} =~ ^zel_[0-9]+\.[0-9]+\.[0-9]+-[0-9]+_${arch}\.deb$ ]] || fail "package file name ${deb##*/}"

# The files, in Debian's places, owned by root.
listing=$(dpkg-deb -c "$deb")
wanted=(
  ./usr/sbin/zelgend ./usr/sbin/zelrxd ./usr/sbin/twamp-reflector ./usr/sbin/ixu-discovery
  ./usr/bin/zel-rx ./usr/bin/zel-tx ./usr/bin/zel-collect ./usr/bin/zel-report ./usr/bin/zel-ping
  ./usr/bin/zel-top ./usr/bin/zel-sat
  ./usr/include/zel/zelcfg.h ./usr/include/zel/getoptw.h ./usr/include/zel/libini.h ./usr/include/zel/libarp.h
  ./usr/share/man/man1/zel-rx.1.gz ./usr/share/man/man1/zel-tx.1.gz ./usr/share/man/man1/zel-collect.1.gz
  ./usr/share/man/man1/zel-report.1.gz ./usr/share/man/man1/zel-ping.1.gz
  ./usr/share/man/man1/zel-top.1.gz ./usr/share/man/man1/zel-sat.1.gz
  ./usr/share/man/man8/zelgend.8.gz ./usr/share/man/man8/zelrxd.8.gz ./usr/share/man/man8/twamp-reflector.8.gz
  ./usr/share/man/man8/ixu-discovery.8.gz
  ./usr/lib/systemd/system/zelrxd@.service ./usr/lib/systemd/system/zelgend@.service
  ./usr/lib/systemd/system/twamp-reflector.service ./usr/lib/systemd/system/ixu-discovery.service
  ./usr/lib/tmpfiles.d/zel.conf
  ./usr/share/doc/zel/runit/zelrxd-gbe0/run ./usr/share/doc/zel/runit/zelrxd-gbe0/log/run
  ./usr/share/doc/zel/runit/zelgend-gbe0/run ./usr/share/doc/zel/runit/twamp-reflector/run
  ./usr/share/doc/zel/runit/ixu-discovery/run
  ./usr/share/doc/zel/examples/zel-rx.conf ./usr/share/doc/zel/examples/zel-tx.conf
  ./usr/share/doc/zel/copyright ./usr/share/doc/zel/changelog.Debian.gz ./usr/share/doc/zel/README.md
  ./etc/zel/zel-rx.conf ./etc/zel/zel-tx.conf
  ./etc/zel/rx/gbe0/ ./etc/zel/rx/gbe1/ ./etc/zel/tx/gbe0/ ./etc/zel/tx/gbe1/ ./var/log/zel/
)
names=$(awk '{print $6}' <<<"$listing")
for f in "${wanted[@]}"; do
  grep -qxF -- "$f" <<<"$names" || fail "the package lacks $f"
done
# The libraries and their pkg-config files in the package's own folder, and nowhere else: their generic
# names (libini.so.1, ini.pc) cannot meet another package's.
for lib in zelcfg getoptw ini arp; do
  for f in "lib$lib.so" "lib$lib.so.1" "pkgconfig/$lib.pc"; do
    grep -qxF -- "./usr/lib/zel/$f" <<<"$names" || fail "the package lacks /usr/lib/zel/$f"
    elsewhere=$(grep -E -- "/${f##*/}$" <<<"$names" | grep -vxF -- "./usr/lib/zel/$f")
    [ -z "$elsewhere" ] || fail "${f##*/} outside /usr/lib/zel: $elsewhere"
  done
done
grep -qE '^\./(usr/local|run)/' <<<"$names" && fail "the package holds files under /usr/local or /run"
bad=$(awk '$2 != "root/root" {print $2, $6}' <<<"$listing")
[ -z "$bad" ] || fail "files not owned by root: $bad"

# Control fields: the dependencies come from the binaries (the libraries they link, not the package itself).
depends=$(dpkg-deb -f "$deb" Depends)
dep_names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for dep in libc6 libstdc++6 libsqlite3-0 libinih1; do
  grep -qxF "$dep" <<<"$dep_names" || fail "Depends lacks $dep: $depends"
done
grep -qxF zel <<<"$dep_names" && fail "the package depends on itself: $depends"
[ "$(dpkg-deb -f "$deb" Package)" = zel ] || fail "Package is not zel"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture is not $arch"
grep -qE '(^|, *)man-db($| |,)' <<<"$(dpkg-deb -f "$deb" Recommends)" ||
  fail "Recommends lacks man-db: $(dpkg-deb -f "$deb" Recommends)"
# The programs find the libraries by their run path, which leads into /usr/lib/zel.
mkdir -p "$tmp/tree"
dpkg-deb -x "$deb" "$tmp/tree"
for f in "$tmp"/tree/usr/bin/* "$tmp"/tree/usr/sbin/*; do
  paths=$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  origin=/${f#"$tmp/tree/"}
  origin=${origin%/*}
  resolved=$(tr ':' '\n' <<<"$paths" | sed "s#^\\\$ORIGIN#$origin#" | xargs -r -n1 realpath -m)
  grep -qxF /usr/lib/zel <<<"$resolved" || fail "${f#"$tmp/tree"}: run path [$paths] does not lead to /usr/lib/zel"
done
# Debian's documents: the machine-readable copyright, the changelog of this version.
head -n 1 "$tmp/tree/usr/share/doc/zel/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in Debian's machine-readable format"
zcat "$tmp/tree/usr/share/doc/zel/changelog.Debian.gz" | head -n 1 |
  grep -qF "zel ($(dpkg-deb -f "$deb" Version))" || fail "changelog.Debian.gz does not begin with this version"
# lintian leaves no error (scripts/package fails on one; this checks that the gate holds).
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$tmp/lintian.log" 2>&1
  errors=$(grep '^E: ' "$tmp/lintian.log")
  [ -z "$errors" ] || fail "lintian errors:"$'\n'"$errors"
  grep -q '^W: ' "$tmp/lintian.log" && ! grep -q "lintian's warnings" "$tmp/package.err" &&
    fail "scripts/package does not show lintian's warnings"
else
  fail "lintian is missing (scripts/packages lists it)"
fi
mkdir -p "$tmp/control"
dpkg-deb -e "$deb" "$tmp/control"
[ "$(cat "$tmp/control/conffiles" 2>/dev/null)" = "/etc/zel/zel-rx.conf
/etc/zel/zel-tx.conf" ] || fail "conffiles: $(cat "$tmp/control/conffiles" 2>/dev/null)"
grep -qx 'libzelcfg 1 zel (>= [0-9.]*)' "$tmp/control/shlibs" || fail "shlibs lacks libzelcfg"
for f in postinst prerm postrm; do
  [ -x "$tmp/control/$f" ] || fail "no executable $f"
done

# The throwaway root.
if [ "$(id -u)" -ne 0 ]; then
  skip_or_fail "installing the package into a throwaway root needs root"
fi
command -v unshare >/dev/null || skip_or_fail "unshare is missing"
command -v apt-get >/dev/null || skip_or_fail "apt-get is missing"
cat >"$tmp/inside.sh" <<'EOF'
# Runs inside the private mount namespace: overlays, then install, use, remove and purge, each checked.
set -u
tmp=$1 deb=$2
. "$3" # the shell kit's checks
mkdir -p "$tmp/ov"
mount -t tmpfs zel-pkgtest "$tmp/ov" || exit 90
for d in usr etc var; do
  mkdir -p "$tmp/ov/$d.up" "$tmp/ov/$d.work"
  mount -t overlay zel-pkgtest -o "lowerdir=/$d,upperdir=$tmp/ov/$d.up,workdir=$tmp/ov/$d.work" "/$d" || exit 90
done
mount -t tmpfs zel-pkgtest /run || exit 90
mkdir -p /run/lock
# systemd as the maintainer scripts see it (apt gives them its own PATH): its folder in /run, and in
# this namespace's /usr a systemctl that notes each call.
mkdir -p /run/systemd/system
rm -f /usr/bin/systemctl
printf '#!/bin/sh\necho "$*" >>"%s/systemctl.log"\n' "$tmp" >/usr/bin/systemctl
chmod 755 /usr/bin/systemctl
# policy POLICY-RC.D-STATUS: whether services may be acted on (0) or not (101), as a chroot tells.
policy() {
  printf '#!/bin/sh\nexit %s\n' "$1" >/usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
}
policy 0
# The namespace's own view from here on: nothing below reaches the host.
dpkg-query -W -f='${Status}' zel 2>/dev/null | grep -q 'ok installed' && { echo "FAILED: zel already installed" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
# The README's commands.
(cd "${deb%/*}" && apt-get install -y -q ./"${deb##*/}") >"$tmp/apt.log" 2>&1 ||
  { tail -n 20 "$tmp/apt.log" >&2; fail "apt-get install ./${deb##*/}"; }
grep -qx -- '--system daemon-reload' "$tmp/systemctl.log" 2>/dev/null ||
  fail "installed: systemd was not told about the units: $(cat "$tmp/systemctl.log" 2>/dev/null)"
grep -q 'try-restart' "$tmp/systemctl.log" 2>/dev/null && fail "a first install restarts services"
# An upgrade (the same version again) restarts the services that run, unless policy-rc.d forbids it.
units="zelrxd@*.service zelgend@*.service twamp-reflector.service ixu-discovery.service"
for p in 101 0; do
  policy "$p"
  (cd "${deb%/*}" && apt-get install -y -q --reinstall ./"${deb##*/}") >"$tmp/apt2.log" 2>&1 ||
    { tail -n 20 "$tmp/apt2.log" >&2; fail "apt-get install --reinstall ./${deb##*/}"; }
  restarts=$(grep -cxF -- "try-restart $units" "$tmp/systemctl.log")
  if [ "$p" = 101 ]; then
    [ "$restarts" = 0 ] || fail "upgraded: the services are restarted although policy-rc.d forbids it"
  else
    [ "$restarts" = 1 ] || fail "upgraded: the running services are not restarted: $(cat "$tmp/systemctl.log")"
  fi
done
for d in /etc/zel/rx/gbe0 /etc/zel/rx/gbe1 /etc/zel/tx/gbe0 /etc/zel/tx/gbe1 /var/log/zel /run/zel; do
  [ -d "$d" ] || fail "installed: no $d"
done
cmp -s /etc/zel/zel-rx.conf /usr/share/doc/zel/examples/zel-rx.conf || fail "installed: /etc/zel/zel-rx.conf"
# The defaults are enough for the utilities.
out=$(zel-rx -i gbe0 --add -n 1 -l udp -A 2>&1) || fail "zel-rx -i gbe0 --add -n 1 -l udp -A: $out"
flow=$(ls /etc/zel/rx/gbe0)
[ "$flow" = 0001.conf ] || fail "zel-rx --add wrote [$flow], not /etc/zel/rx/gbe0/0001.conf: $out"
! grep -q '^Warning' <<<"$out" || fail "the README's first zel-rx flow draws a warning: $out"
out=$(zel-rx -i gbe0 2>&1) && grep -q '^0001 (F: 0001 L: UDP)' <<<"$out" ||
  fail "zel-rx -i gbe0 does not show the flow: $out"
out=$(zel-tx -i gbe0 --add -n 1 -l udp -H 198.18.0.2 -A 2>&1) || fail "zel-tx -i gbe0 --add -n 1 ...: $out"
! grep -q '^Warning' <<<"$out" || fail "the README's first zel-tx flow draws a warning: $out"
rm -f /etc/zel/tx/gbe0/0001.conf
out=$(zel-tx -i gbe1 2>&1) || fail "zel-tx -i gbe1 on the empty folder: $out"
out=$(twamp-reflector -h) || fail "twamp-reflector -h"
# systemd accepts the installed units as they are, the programs they start where they name them.
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$tmp/units"
  cp /usr/lib/systemd/system/zelrxd@.service "$tmp/units/zelrxd@gbe0.service"
  cp /usr/lib/systemd/system/zelgend@.service "$tmp/units/zelgend@gbe0.service"
  cp /usr/lib/systemd/system/twamp-reflector.service /usr/lib/systemd/system/ixu-discovery.service "$tmp/units/"
  . "$ZEL_SRC/tests/scripts/verify_units.sh"
  out=$(verify_own_units "$tmp/units") || fail "systemd-analyze verify of the installed units: $out"
fi
# Also the programs that the units start through a shell.
for p in $(grep -ohE '/usr/s?bin/[a-z-]+' /usr/lib/systemd/system/zel*.service | sort -u); do
  [ -x "$p" ] || fail "a unit starts $p, which the package does not install"
done
man -w zelrxd >/dev/null 2>&1 || ! command -v man >/dev/null || fail "man -w zelrxd finds no page"
# Removing keeps the settings; purging removes them and what the services made, not what is the operator's.
# The services' own: the collectors' databases with SQLite's side files, the PID files.
ours=(/var/log/zel/zelrxd-gbe0.db /var/log/zel/zelrxd-gbe0.db-wal /var/log/zel/zelrxd-gbe0.db-shm
  /var/log/zel/zelgend-gbe2.db /var/log/zel/zelgend-gbe2.db-journal /run/zel/zelrxd-gbe0.pid /run/zel/zelgend-gbe2.pid)
# The operator's: a report page kept beside the databases, empty folders and a file of the operator's own.
operators=(/var/log/zel/monthly-report.html /var/log/zel/archive/ /etc/zel/site/ /etc/zel/notes.txt)
mkdir -p /var/log/zel /run/zel
for f in "${ours[@]}" "${operators[@]}"; do
  case $f in */) mkdir -p "$f" ;; *) echo data >"$f" ;; esac
done
# zelgend@gbe2's start makes that interface's flow folder, as systemd runs the installed unit's line.
pre=$(sed -n 's/^ExecStartPre=//p' /usr/lib/systemd/system/zelgend@.service | sed 's/%i/gbe2/g; s/\$\$/$/g')
(eval "$pre") && [ -d /etc/zel/tx/gbe2 ] || fail "zelgend@gbe2's ExecStartPre made no /etc/zel/tx/gbe2: $pre"
apt-get remove -y -q zel >"$tmp/remove.log" 2>&1 || { cat "$tmp/remove.log" >&2; fail "apt-get remove zel"; }
[ ! -e /usr/sbin/zelrxd ] || fail "removed: /usr/sbin/zelrxd is still there"
grep -qxF -- "stop $units" "$tmp/systemctl.log" || fail "removed: the services are not stopped: $(cat "$tmp/systemctl.log")"
[ -f /etc/zel/zel-rx.conf ] || fail "removed: the settings file /etc/zel/zel-rx.conf went too"
apt-get purge -y -q zel >"$tmp/purge.log" 2>&1 || { cat "$tmp/purge.log" >&2; fail "apt-get purge zel"; }
for f in /etc/zel/zel-rx.conf /etc/zel/zel-tx.conf /etc/zel/rx/gbe1 /etc/zel/tx /run/zel "${ours[@]}" \
  /usr/lib/tmpfiles.d/zel.conf /usr/lib/zel /usr/share/doc/zel; do
  [ ! -e "$f" ] || fail "purged: $f is still there"
done
for f in "${operators[@]}"; do
  [ -e "$f" ] || fail "purged: the operator's $f went too"
done
grep -q "/var/log/zel/monthly-report.html" "$tmp/purge.log" || fail "purged: the operator's files left are not named"
[ -f /etc/zel/rx/gbe0/0001.conf ] || fail "purged: the operator's flow file /etc/zel/rx/gbe0/0001.conf went too"
grep -q "/etc/zel/rx/gbe0/0001.conf" "$tmp/purge.log" || fail "purged: the flow files left are not named"
dpkg-query -W -f='${Status}' zel 2>/dev/null | grep -q 'not-installed' ||
  [ -z "$(dpkg-query -W -f='${Status}' zel 2>/dev/null)" ] || fail "purged: dpkg still knows zel"
exit $((FAILS ? 1 : 0))
EOF
host_etc=$([ -e /etc/zel ] && echo there || echo absent)
# Its own PID namespace too, so that no maintainer script can signal a host process.
unshare -m -p -f --mount-proc bash "$tmp/inside.sh" "$tmp" "$deb" \
  "$(cd "$(dirname "${BASH_SOURCE[0]}")/../lib" && pwd)/check.sh"
st=$?
if [ "$st" = 90 ]; then
  skip_or_fail "no overlay or tmpfs mounts in a private mount namespace here"
fi
[ "$st" = 0 ] || fail "install, use, remove and purge in the throwaway root (status $st)"
# The host saw nothing of it.
[ "$host_etc" = there ] || [ ! -e /etc/zel ] || fail "the host has an /etc/zel now"
dpkg-query -W -f='${Status}' zel 2>/dev/null | grep -q 'ok installed' && fail "zel is installed on the host"

if ((FAILS)); then
  echo "$FAILS check(s) failed" >&2
  exit 1
fi
echo "package ${deb##*/}: ${#wanted[@]} paths, Depends $depends; installed, used, removed and purged"
