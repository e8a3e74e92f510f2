#!/usr/bin/env bash
# Runs a test with a temporary folder of its own (TMPDIR), new and empty, and removed when the
# test ends, whatever it left there: what the test and the programs it starts make in the
# temporary folder does not outlive it. What it left is named, so that it can be mended.
# The folder is a short one under the system's temporary folder rather than inside the build
# folder: local sockets the tests make there must stay within the 107 bytes of a socket path.
#   own-temporary-folder.sh NAME PROGRAM [ARGUMENT ...]
set -u
name=$1
shift
folder=$(mktemp -d "${TMPDIR:-/tmp}/t.XXXXXX") || exit 1

clear_folder() {
  # Tests make folders without write or search permission for the owner.
  chmod -R u+rwx "$folder" 2>/dev/null
  rm -rf "$folder"
}
trap clear_folder EXIT

TMPDIR=$folder "$@"
status=$?

left=$(find "$folder" -mindepth 1 2>/dev/null | sort)
if [ -n "$left" ]; then
  echo "note: $name left this in its temporary folder (removed now):" >&2
  printf '%s\n' "$left" | head -n 40 | sed "s|^$folder/|  |" >&2
fi
exit "$status"
