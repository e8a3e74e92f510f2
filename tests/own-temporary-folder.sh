#!/usr/bin/env bash
# Runs a test with a temporary folder of its own (TMPDIR), made empty first, and fails it when it
# leaves anything there: what the test and the programs it starts make in the temporary folder
# stays inside the build folder and goes when the test ends.
#   own-temporary-folder.sh BASE NAME PROGRAM [ARGUMENT ...]   (the folder is BASE/NAME)
set -u
folder=$1/$2
shift 2

clear_folder() {
  # Tests make folders without write or search permission for the owner.
  chmod -R u+rwx "$folder" 2>/dev/null
  rm -rf "$folder"
}

clear_folder
mkdir -p "$folder" || exit 1
TMPDIR=$folder "$@"
status=$?

left=$(find "$folder" -mindepth 1 2>/dev/null | sort)
if [ -n "$left" ]; then
  echo "$(basename "$1") left this in its temporary folder $folder:" >&2
  printf '%s\n' "$left" | head -n 40 | sed "s|^$folder/|  |" >&2
  if [ "$status" -eq 0 ]; then
    status=1
  fi
fi
clear_folder
exit "$status"
