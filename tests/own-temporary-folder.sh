#!/usr/bin/env bash
# Runs a test in folders of its own, new and empty, and removed when the test ends, whatever it
# left there: a temporary folder (TMPDIR) and, beside it, a home with its data, settings and cache
# folders (HOME, XDG_*_HOME) and a runtime folder (XDG_RUNTIME_DIR, where the programs keep their
# locks), so that nothing the test and the programs it starts write outlives it, reaches the
# developer's own files or meets what another test runs. $APPDATA, which the program takes as its data folder when
# set, and $QML_DISK_CACHE_PATH, which moves the QML cache out of the cache folder, are unset; the
# session bus is one that does not exist, so that no test reaches the developer's keyring (tests
# that need a keyring start their own). What a test left in its temporary folder is named, so that
# it can be mended; what its programs wrote in their home is not.
# The folders are short ones under the system's temporary folder rather than inside the build
# folder: local sockets the tests make there must stay within the 107 bytes of a socket path.
#   own-temporary-folder.sh NAME PROGRAM [ARGUMENT ...]
set -u
name=$1
shift
own=$(mktemp -d "${TMPDIR:-/tmp}/t.XXXXXX") || exit 1

clear_folder() {
  # Tests make folders without write or search permission for the owner.
  chmod -R u+rwx "$own" 2>/dev/null
  rm -rf "$own"
}
trap clear_folder EXIT

folder=$own/t
home=$own/h
runtime=$own/r
mkdir "$folder" "$home" || exit 1
mkdir -m 700 "$runtime" || exit 1

unset APPDATA QML_DISK_CACHE_PATH
TMPDIR=$folder HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$runtime \
  DBUS_SESSION_BUS_ADDRESS=unix:path=$own/no-bus "$@"
status=$?

left=$(find "$folder" -mindepth 1 2>/dev/null | sort)
if [ -n "$left" ]; then
  echo "note: $name left this in its temporary folder (removed now):" >&2
  printf '%s\n' "$left" | head -n 40 | sed "s|^$folder/|  |" >&2
fi
exit "$status"
