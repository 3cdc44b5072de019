# systemd-analyze verify judged on the project's own units only. verify loads the units that ours name and
# the targets they meet, and with them every unit another package installed into those targets: a warning
# about one of those (another package's "Special user nobody configured", say) is no fault of ours and must
# not fail our tests, while every message about one of our units still does.
#
# Use:  . "$ZEL_SRC/tests/scripts/verify_units.sh"
#       verify_own_units DIR   verifies every unit file in DIR; prints the messages about DIR's units (and
#                              the status when verify failed with no message to explain it) and returns 1
#                              when there are any; the messages about other units go to standard error,
#                              marked as left aside.

# unit_message_owner DIR LINE: "own" or "other", from the file or unit that LINE names first. A message that
# names neither ("Failed to ...") counts as our own: nothing is left aside that could be ours.
unit_message_owner() {
  local dir=$1 line=$2 path name
  if [[ $line =~ ^(/[^:]+):[0-9]+: ]]; then
    path=${BASH_REMATCH[1]}
    if [ "$(realpath -m "${path%/*}")" = "$(realpath -m "$dir")" ] && [ -e "$dir/${path##*/}" ]; then
      echo own
    else
      echo other
    fi
    return
  fi
  if [[ $line =~ ^([A-Za-z0-9@._\\:-]+\.(service|socket|target|mount|automount|swap|timer|path|slice|scope|device)):\  ]]; then
    name=${BASH_REMATCH[1]}
    if [ -e "$dir/$name" ]; then echo own; else echo other; fi
    return
  fi
  echo own
}

verify_own_units() {
  local dir=$1 out st line own="" other=0
  out=$(cd "$dir" && SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no ./* 2>&1)
  st=$?
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    if [ "$(unit_message_owner "$dir" "$line")" = own ]; then
      own+=$line$'\n'
    else
      echo "left aside, about another package's unit: $line" >&2
      other=$((other + 1))
    fi
  done <<<"$out"
  if [ -n "$own" ]; then
    printf '%s' "$own"
    return 1
  fi
  # A failure that only other units' messages explain is theirs; one with no message at all is ours.
  if [ "$st" != 0 ] && [ "$other" = 0 ]; then
    echo "systemd-analyze verify ended with status $st"
    return 1
  fi
  return 0
}
