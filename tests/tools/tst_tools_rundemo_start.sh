#!/usr/bin/env bash
# What scripts/install-deps and scripts/run-demo do before the program starts, with stand-ins for
# dpkg-query, apt-get, sudo and cmake on PATH: the packages are looked up in one query and only
# the missing ones installed, and the demo's build folder is configured only when it is not yet
# the demo's build of this source folder; the build step always runs. The demo runs in a folder
# of its own whose scripts are the real ones and whose build folder holds tiny stand-in programs.
#   tst_tools_rundemo_start.sh SCRIPTS_FOLDER
set -u
scripts=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/rundemo-start.XXXXXX")
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
failures=()
check() { # NAME CONDITION-COMMAND...
  local name=$1
  shift
  if "$@"; then
    return 0
  fi
  failures+=("$case: $name")
  return 1
}
lines() { # FILE: its number of lines, 0 when it is not there
  if [ -f "$1" ]; then wc -l < "$1"; else echo 0; fi
}

# The stand-ins on PATH; each notes how it was called in $STUB_LOG.
stubs=$work/stubs
mkdir -p "$stubs"
cat > "$stubs/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# Answers -W from $STUB_STATUS (lines "package want flag state", or "package unknown"); any
# other package is installed.
echo "$*" >> "$STUB_LOG/dpkg-query"
format='${Package}\t${Version}\n'
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    -W|--show) ;;
    -f|--showformat) format=$2; shift ;;
    -f=*) format=${1#-f=} ;;
    -f*) format=${1#-f} ;;
    --showformat=*) format=${1#--showformat=} ;;
    -*) echo "dpkg-query stand-in: unexpected option $1" >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done
declare -A states
if [ -f "$STUB_STATUS" ]; then
  while read -r name state; do
    states[$name]=$state
  done < "$STUB_STATUS"
fi
status=0
for name in "${names[@]}"; do
  state=${states[$name]:-}
  if [ "$state" = unknown ]; then
    echo "dpkg-query: no packages found matching $name" >&2
    status=1
    continue
  fi
  line=${format//'${Package}'/$name}
  line=${line//'${Status}'/${state:-install ok installed}}
  printf '%b' "$line"
done
exit "$status"
EOF
cat > "$stubs/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "$*" >> "$STUB_LOG/apt-get"
EOF
cat > "$stubs/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
cat > "$stubs/cmake" <<'EOF'
#!/usr/bin/env bash
echo "$*" >> "$STUB_LOG/cmake"
EOF
chmod +x "$stubs"/*
export PATH="$stubs:$PATH"

# A demo folder: the real scripts, and a build folder whose programs say what the demo needs and
# note that they ran; the stand-in services say they listen and wait to be ended.
make_demo() { # ROOT
  local root=$1
  mkdir -p "$root/scripts" "$root/build/bin" "$root/build/tools/standin" \
    "$root/build/tools/twitter-standin" "$root/build/tools/updater-sign"
  ln -s "$scripts/run-demo" "$root/scripts/run-demo"
  ln -s "$scripts/install-deps" "$root/scripts/install-deps"
  cat > "$root/build/bin/NimboSkyshelf-PC" <<'EOF'
#!/usr/bin/env bash
if [ "${1:-}" = --version ]; then echo "NimboSkyshelf 1.0"; exit 0; fi
echo "$*" >> "$STUB_LOG/program"
EOF
  cat > "$root/build/tools/standin/standin" <<'EOF'
#!/usr/bin/env bash
echo "Listening on http://127.0.0.1:$2/"
exec sleep 600
EOF
  cat > "$root/build/tools/twitter-standin/twitter-standin" <<'EOF'
#!/usr/bin/env bash
echo "Listening on http://127.0.0.1:9/"
exec sleep 600
EOF
  cat > "$root/build/tools/updater-sign/updater-sign" <<'EOF'
#!/usr/bin/env bash
case "$1" in
  keygen) echo secret > "$2"; echo public ;;
esac
EOF
  chmod +x "$root/build/bin/NimboSkyshelf-PC" "$root/build/tools"/*/*
}

# A build folder configured as CMake would: SOURCE, generator, the settings given and build.ninja.
configure_as() { # ROOT SOURCE GENERATOR BUILD_TYPE TESTING BENCHMARKS [no-build-files]
  local root=$1
  cat > "$root/build/CMakeCache.txt" <<EOF
# This is the CMakeCache file.
BUILD_BENCHMARKS:BOOL=$6
BUILD_TESTING:BOOL=$5
CMAKE_BUILD_TYPE:STRING=$4
CMAKE_GENERATOR:INTERNAL=$3
CMAKE_HOME_DIRECTORY:INTERNAL=$2
EOF
  if [ "${7:-}" != no-build-files ]; then
    echo "# ninja" > "$root/build/build.ninja"
  fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

configure_line="-S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF"
build_line="--build build -j $(nproc)"

# The demo's start: configured (1) or not (0), for each state of the build folder.
while IFS='|' read -r case configures setup; do
  root=$work/demo-$RANDOM$RANDOM
  mkdir -p "$root"
  make_demo "$root"
  export STUB_LOG=$root/log STUB_STATUS=$root/status
  mkdir -p "$STUB_LOG"
  eval "$setup"
  out=$(cd "$root" && env -u RUN_DEMO_BUILD QT_QPA_PLATFORM=offscreen STANDIN_PORT="$(free_port)" \
          timeout 600 bash scripts/run-demo 2>&1)
  status=$?
  ok=1
  check "run-demo ended with $status: $out" [ "$status" -eq 0 ] || ok=0
  check "dpkg-query was called $(lines "$STUB_LOG/dpkg-query") times, not once" \
    [ "$(lines "$STUB_LOG/dpkg-query")" -eq 1 ] || ok=0
  check "apt-get was called with all installed" [ ! -e "$STUB_LOG/apt-get" ] || ok=0
  configured=$(grep -cxF -- "$configure_line" "$STUB_LOG/cmake" 2>/dev/null)
  configured=${configured:-0}
  check "configured $configured times, not $configures; cmake was run as: $(cat "$STUB_LOG/cmake" 2>/dev/null)" \
    [ "$configured" -eq "$configures" ] || ok=0
  check "cmake was run otherwise than to configure and build: $(cat "$STUB_LOG/cmake" 2>/dev/null)" \
    [ "$(lines "$STUB_LOG/cmake")" -eq $((configures + 1)) ] || ok=0
  check "the build step did not run" grep -qxF -- "$build_line" "$STUB_LOG/cmake" || ok=0
  check "the program did not start once: $out" [ "$(lines "$STUB_LOG/program")" -eq 1 ] || ok=0
  if [ "$ok" -eq 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done <<'EOF'
run-demo, build folder configured for the demo|0|configure_as "$root" "$root" Ninja RelWithDebInfo OFF OFF
run-demo, no build folder yet|1|rm -rf "$root/build/CMakeCache.txt" "$root/build/build.ninja"
run-demo, a configure cut short (no build files)|1|configure_as "$root" "$root" Ninja RelWithDebInfo OFF OFF no-build-files
run-demo, build folder configured for the tests|1|configure_as "$root" "$root" Ninja RelWithDebInfo ON OFF
run-demo, build folder configured from another source folder|1|configure_as "$root" "$work/elsewhere" Ninja RelWithDebInfo OFF OFF
EOF

# install-deps: one query, and apt-get asked for exactly what it reported missing (unknown to
# dpkg, removed, half-installed or only unpacked); a held package that is installed is there.
while IFS='|' read -r case missing status_lines; do
  root=$work/deps-$RANDOM$RANDOM
  mkdir -p "$root/log"
  export STUB_LOG=$root/log STUB_STATUS=$root/status
  printf '%b' "$status_lines" > "$STUB_STATUS"
  out=$(timeout 600 bash "$scripts/install-deps" 2>&1)
  status=$?
  ok=1
  check "install-deps ended with $status: $out" [ "$status" -eq 0 ] || ok=0
  check "dpkg-query was called $(lines "$STUB_LOG/dpkg-query") times, not once" \
    [ "$(lines "$STUB_LOG/dpkg-query")" -eq 1 ] || ok=0
  if [ -z "$missing" ]; then
    check "apt-get was called with all installed: $(cat "$STUB_LOG/apt-get" 2>/dev/null)" \
      [ ! -e "$STUB_LOG/apt-get" ] || ok=0
  else
    asked=$(sed -n 's/^install -y -qq --no-install-recommends //p' "$STUB_LOG/apt-get" 2>/dev/null)
    check "apt-get was asked to install \"$asked\", not \"$missing\"" [ "$asked" = "$missing" ] \
      || ok=0
    check "apt-get update did not run before the install: $(cat "$STUB_LOG/apt-get" 2>/dev/null)" \
      [ "$(head -n 1 "$STUB_LOG/apt-get" 2>/dev/null)" = "update -qq" ] || ok=0
  fi
  if [ "$ok" -eq 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done <<'EOF'
install-deps, all installed||
install-deps, some missing|cmake qt6-svg-dev libzip-dev xvfb|cmake unknown\nqt6-svg-dev deinstall ok config-files\nlld hold ok installed\nlibzip-dev install ok unpacked\nxvfb install reinstreq half-installed\n
EOF

for failure in "${failures[@]}"; do
  echo "FAIL: $failure"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
