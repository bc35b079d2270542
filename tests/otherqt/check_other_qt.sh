#!/bin/sh
# SPDX-License-Identifier: MIT
# A driver built for the other Qt major version than the host's is refused:
# it says so once on stderr and every export gives its neutral answer. The
# driver of this build must answer as usual in the same host, silently.
# Usage: check_other_qt.sh HOST OWN_DRIVER SOURCE_DIR OTHER_BUILD_DIR OWN_QT
# Environment: FX_CXX (compiler), FX_TOOLCHAIN (CMake toolchain file or empty).
set -eu
host=$1
own_driver=$2
src=$3
other=$4
own_qt=$5
if [ "$own_qt" = 5 ]; then other_qt=6; else other_qt=5; fi

run_logged() {
  log=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log"; exit 1; }
}

# The library alone, of the other Qt, with this build's compiler and
# architecture; without sanitizers, which a host without them cannot load.
mkdir -p "$other"
set -- -S "$src" -B "$other" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFX_QT_MAJOR="$other_qt" \
  -DFX_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER="$FX_CXX"
[ -n "${FX_TOOLCHAIN:-}" ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$FX_TOOLCHAIN"
run_logged "$other.configure.log" cmake "$@"
run_logged "$other.build.log" cmake --build "$other" --target fx3u_fx3g
foreign_driver=$(find "$other" -maxdepth 1 -name 'libfx3u_fx3g.so.*.*.*' | head -n 1)

check() {
  mode=$1 driver=$2 want_stderr=$3
  err=$(mktemp)
  status=0
  "$host" "$mode" "$driver" 2>"$err" || status=$?
  got=$(cat "$err")
  rm -f "$err"
  if [ "$status" -ne 0 ]; then
    echo "$mode $driver: host exited $status${got:+, stderr: $got}"
    exit 1
  fi
  if [ "$got" != "$want_stderr" ]; then
    echo "$mode $driver: stderr was"
    printf '%s\n' "$got"
    echo "instead of"
    printf '%s\n' "$want_stderr"
    exit 1
  fi
}

check --own "$own_driver" ""
check --foreign "$foreign_driver" "fx3u_fx3g: built for Qt $other_qt, loaded by a Qt $own_qt host"
echo "Qt $own_qt host: own driver answered, Qt $other_qt driver refused"
