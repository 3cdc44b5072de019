#!/usr/bin/env bash
# Every program has its man page in the right section, each page renders without a single warning of man
# and groff, and carries the sections an operator looks for.
# Usage: man_pages.sh MAN_SOURCE_DIR
set -u
dir=${1:?usage: man_pages.sh MAN_SOURCE_DIR}
. "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"

command -v man >/dev/null || { echo "FAILED: man is missing (man-db is in scripts/packages)" >&2; exit 1; }

# page: sections it must have besides NAME, SYNOPSIS, DESCRIPTION and EXAMPLES.
declare -A pages=(
  [zelgend.8]="OPTIONS ENVIRONMENT FILES EXIT_STATUS"
  [zelrxd.8]="OPTIONS ENVIRONMENT FILES EXIT_STATUS"
  [twamp-reflector.8]="OPTIONS ENVIRONMENT FILES EXIT_STATUS"
  [ixu-discovery.8]="OPTIONS FILES EXIT_STATUS"
  [zel-rx.1]="OPTIONS FILES EXIT_STATUS"
  [zel-tx.1]="OPTIONS FILES EXIT_STATUS"
  [zel-collect.1]="OPTIONS FILES EXIT_STATUS"
  [zel-report.1]="OPTIONS FILES EXIT_STATUS"
  [zel-ping.1]="OPTIONS EXIT_STATUS"
  [zel-top.1]="OPTIONS FILES EXIT_STATUS"
  [zel-sat.1]="OPTIONS FILES EXIT_STATUS"
)
for page in "${!pages[@]}"; do
  file=$dir/$page
  if [ ! -f "$file" ]; then
    fail "$page is missing"
    continue
  fi
  section=${page##*.}
  head -1 "$file" | grep -qE "^\.TH [^ ]+ $section " || fail "$page: its .TH line does not give section $section"
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$file" 2>/dev/null)
  wanted="NAME SYNOPSIS DESCRIPTION ${pages[$page]} EXAMPLES"
  IFS=' ' read -r -a heads <<<"$wanted"
  for h in "${heads[@]}"; do
    grep -qx "${h//_/ }" <<<"$text" || fail "$page has no ${h//_/ } section"
  done
  # The name line names the program itself.
  prog=${page%.*}
  grep -A1 -x NAME <<<"$text" | grep -qE "^ +$prog +- " || fail "$page: the NAME line does not name $prog"
done
# No stray page without a program.
for file in "$dir"/*.[18]; do
  [ -n "${pages[${file##*/}]:-}" ] || fail "${file##*/} belongs to no program"
done

if ((FAILS)); then
  echo "$FAILS check(s) failed" >&2
  exit 1
fi
echo "all ${#pages[@]} man pages render cleanly with their sections"
