#!/usr/bin/env bash
# Runs the link command it is given with the linker's output thrown away and, where the link
# succeeds, leaves an empty file in the program's place for the build to find: a program linked
# as shipped only to check that it links (cmake/BuildCost.cmake), which nothing starts.
set -eu
arguments=()
output=
while [ $# -gt 0 ]; do
  if [ "$1" = -o ] && [ $# -gt 1 ]; then
    output=$2
    arguments+=(-o /dev/null)
    shift 2
  else
    arguments+=("$1")
    shift
  fi
done
if [ -z "$output" ]; then
  echo "link-check-only.sh: the link command names no output (-o)" >&2
  exit 2
fi
rm -f "$output"
"${arguments[@]}"
: > "$output"
