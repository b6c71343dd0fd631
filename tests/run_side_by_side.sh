#!/bin/sh
# Runs commands side by side and waits for every one: the fuzzers, so that their minute
# is one minute whatever ctest's count of jobs. Each command's output goes to a log of
# its name; the end of each is shown, all of a failed one's report with it. Fails where
# any command fails.
#   run_side_by_side.sh LOG_DIR NAME COMMAND [ARGUMENT...] [-- NAME COMMAND [ARGUMENT...]]...
log_dir=$1
shift
names=""
pids=""
while [ $# -gt 0 ]; do
  name=$1
  shift
  length=0
  for argument in "$@"; do
    [ "$argument" = "--" ] && break
    length=$((length + 1))
  done
  # The command's own arguments only: the rest of the list is rotated away.
  (
    total=$#
    at=0
    while [ $at -lt $total ]; do
      [ $at -lt $length ] && set -- "$@" "$1"
      shift
      at=$((at + 1))
    done
    exec "$@"
  ) >"$log_dir/$name.log" 2>&1 &
  names="$names $name"
  pids="$pids $!"
  shift "$length"
  [ $# -gt 0 ] && shift  # the "--"
done

failed=0
set -- $pids
for name in $names; do
  if wait "$1"; then
    printf '=== %s passed; its log: %s\n' "$name" "$log_dir/$name.log"
    tail -n 8 "$log_dir/$name.log"
  else
    status=$?
    failed=1
    printf '=== %s FAILED (status %s); its log: %s\n' "$name" "$status" "$log_dir/$name.log"
    tail -n 80 "$log_dir/$name.log"
  fi
  shift
done
exit $failed
