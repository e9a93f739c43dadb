# shellcheck shell=bash
# Shared by the commands in scripts/: sourced, never run. Expects `set -euo pipefail`.

VELVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
VELVANE_BUILD="${VELVANE_BUILD_ROOT:-$VELVANE_ROOT/build}"
VELVANE_JOBS="${VELVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

log() { printf '==> %s\n' "$*"; }
warn() { printf 'warning: %s\n' "$*" >&2; }
die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "this needs root or sudo: $*"
  fi
}

# The Debian packages of scripts/packages.txt, one a line ('#' starts a comment).
velvane_packages() {
  sed -e 's/#.*//' "$VELVANE_ROOT/scripts/packages.txt" | tr -s ' \t' '\n' | sed '/^$/d'
}

# Installs whatever of scripts/packages.txt is missing; does nothing (quickly) when all is there.
# Daemons in those packages (avahi-daemon, pulseaudio, dbus) must not start on the machine's
# real network, so a policy-rc.d that refuses every service start is in place during the install.
install_packages() {
  local -a wanted=() missing=()
  local installed p
  mapfile -t wanted < <(velvane_packages)
  installed="$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null |
    awk '$2 == "installed" { print $1 }' || true)"
  for p in "${wanted[@]}"; do
    grep -qxF -- "$p" <<<"$installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  log "installing ${#missing[@]} missing packages: ${missing[*]}"
  local policy=/usr/sbin/policy-rc.d made_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# No service starts while packages install.\nexit 101\n' | as_root tee "$policy" >/dev/null
    as_root chmod 755 "$policy"
    made_policy=1
  fi
  local status=0
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 update -q || status=$?
  if [ "$status" -eq 0 ]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      -o DPkg::Lock::Timeout=300 "${missing[@]}" || status=$?
  fi
  if [ "$made_policy" -eq 1 ]; then
    as_root rm -f "$policy"
  fi
  [ "$status" -eq 0 ] || die "package installation failed (exit $status)"
}

# ccache keeps objects between builds and between clones of the repository; paths are made
# relative to the repository so a clone in another folder still hits.
use_ccache() {
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$VELVANE_ROOT"
    export CCACHE_NOHASHDIR=true
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
    # The tests' precompiled header is cacheable only with these. The mtime and ctime ones turn
    # off ccache's own guard against a header rewritten during a compile, so two builds must
    # never share a build folder (build() and configure() hold its lock).
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    # Objects stored under an earlier namespace are never used again: raised whenever an
    # object may have been stored compiled against a header that changed under the compile
    # (two builds in one folder; a source edited while a build ran).
    export CCACHE_NAMESPACE="${CCACHE_NAMESPACE:-velvane-4}"
    return 0
  fi
  return 1
}

# configure <build dir> [cmake args...]: configures with Ninja (and ccache when present).
configure() {
  local dir="$1"
  shift
  # A build folder made from another checkout or with another generator cannot be reused.
  if [ -f "$dir/CMakeCache.txt" ] &&
    ! { grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$VELVANE_ROOT" "$dir/CMakeCache.txt" &&
      grep -qxF "CMAKE_GENERATOR:INTERNAL=Ninja" "$dir/CMakeCache.txt"; }; then
    log "$dir was made elsewhere or by another generator: starting it afresh"
    rm -rf "$dir"
  fi
  local -a launcher=()
  if use_ccache; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  mkdir -p "$dir"
  with_build_lock "$dir" cmake -S "$VELVANE_ROOT" -B "$dir" -G Ninja -Wno-dev "${launcher[@]}" "$@"
}

# with_build_lock <build dir> <command...>: runs the command while no other script builds or
# configures that folder; a second build waits for the first.
with_build_lock() {
  local dir="$1"
  shift
  (
    flock 9 || exit 1
    "$@"
  ) 9>"$dir/.velvane-build.lock"
}

# The main build: application and tests, optimised, with line tables only (-g1): backtraces and
# profiles keep their lines, and it builds about a third faster than with full debug information.
# Shared by scripts/run and scripts/test.
main_cmake_args=(
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELVANE_BUILD_APP=ON -DVELVANE_BUILD_TESTS=ON
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
)
configure_main() {
  configure "$VELVANE_BUILD/main" "${main_cmake_args[@]}" "$@"
}

# The benchmarks' build: Release, no application, no tests. Shared by scripts/bench and scripts/test.
configure_bench() {
  configure "$VELVANE_BUILD/bench" -DCMAKE_BUILD_TYPE=Release -DVELVANE_BUILD_BENCH=ON -DVELVANE_BUILD_APP=OFF \
    -DVELVANE_BUILD_TESTS=OFF "$@"
}

# bench_split_args WORD...: scripts/bench's command line. Sets BENCH_NAMES to the leading words
# (benchmark executables) and BENCH_ARGS to what follows them, for each benchmark: from the first
# word that starts with '-', or from after "--".
bench_split_args() {
  BENCH_NAMES=()
  while [ "$#" -gt 0 ]; do
    case "$1" in
      --)
        shift
        break
        ;;
      -*) break ;;
      *)
        BENCH_NAMES+=("$1")
        shift
        ;;
    esac
  done
  BENCH_ARGS=("$@")
}

# build <build dir> [targets...]
build() {
  local dir="$1"
  shift
  local -a targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  with_build_lock "$dir" cmake --build "$dir" --parallel "$VELVANE_JOBS" "${targets[@]}"
}

# A private 0700 runtime folder for Qt and libpulse when the session has none.
ensure_runtime_dir() {
  if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
    XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/velvane-runtime-$(id -u)"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
  fi
}

# passed_on_rerun <ctest output>: the cases of a `ctest --repeat until-pass:n` run that failed
# at first (failed, crashed or timed out) and passed on a later attempt, one name a line, in the
# order of their first failure. Reads ctest's result lines ("3/9 Test #4: name ...***Failed";
# a rerun's line has no "3/9"); the JUnit report keeps only each case's last attempt.
passed_on_rerun() {
  awk '
    /^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: [^ ]+ \.\.\./ {
      line = $0
      sub(/^ *([0-9]+\/[0-9]+ +)?Test +#/, "", line)
      number = line
      sub(/:.*/, "", number)
      name = line
      sub(/^[0-9]+: /, "", name)
      sub(/ .*/, "", name)
      result = line
      sub(/^[0-9]+: [^ ]+ \.+/, "", result)
      if (result ~ /^ *Passed/) {
        last[number] = "passed"
      } else if (result ~ /^ *(\*\*\*)?(Skipped|Not Run)/) {
        last[number] = "skipped"
      } else {
        if (!(number in failedOnce)) {
          failedOnce[number] = 1
          order[++count] = number
          names[number] = name
        }
        last[number] = "failed"
      }
    }
    END {
      for (i = 1; i <= count; i++) {
        if (last[order[i]] == "passed") print names[order[i]]
      }
    }
  ' "$1"
}
