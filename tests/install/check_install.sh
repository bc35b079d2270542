#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a build into a temporary prefix and builds two hosts against that
# prefix alone, one with CMake's find_package, one with pkg-config, then runs
# them; the example host must build from the prefix too. The header must
# compile without a warning, with clang too.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
# Environment: FX_CXX (compiler), FX_CXXFLAGS (flags of the build, e.g. -m32
# or sanitizers), FX_TOOLCHAIN (CMake toolchain file or empty), FX_PC_LIBDIR
# (pkg-config's system directory for this architecture, or empty).
set -eu
build=$1
src=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fx3u_install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
consumer=$src/tests/install

step() { echo "--- $*"; }
run_logged() {
  log=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log"; exit 1; }
}

step "install into $prefix"
run_logged "$tmp/install.log" cmake --install "$build" --prefix "$prefix"

step "find_package consumer"
set -- -S "$consumer/find_package" -B "$tmp/find_package" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="$FX_CXX" -DCMAKE_CXX_FLAGS="$FX_CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$FX_CXXFLAGS" -Dfx3u_fx3g_ROOT="$prefix"
[ -n "${FX_TOOLCHAIN:-}" ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$FX_TOOLCHAIN"
run_logged "$tmp/fp.configure.log" cmake "$@"
run_logged "$tmp/fp.build.log" cmake --build "$tmp/find_package"
"$tmp/find_package/consumer"

step "pkg-config consumer"
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name fx3u_fx3g.pc)")
export PKG_CONFIG_PATH
[ -n "${FX_PC_LIBDIR:-}" ] && PKG_CONFIG_LIBDIR=$FX_PC_LIBDIR && export PKG_CONFIG_LIBDIR
cflags=$(pkg-config --cflags fx3u_fx3g)
libs=$(pkg-config --libs fx3u_fx3g)
libdir=$(pkg-config --variable=libdir fx3u_fx3g)
# shellcheck disable=SC2086
"$FX_CXX" $FX_CXXFLAGS -Wall -Wextra -Werror $cflags "$consumer/consumer.cpp" $libs \
  -o "$tmp/pc_consumer"
LD_LIBRARY_PATH=$libdir "$tmp/pc_consumer"

step "examples/minimal_host.cpp, built as its comment says"
# shellcheck disable=SC2086
"$FX_CXX" $FX_CXXFLAGS -Wall -Wextra -Werror "$src/examples/minimal_host.cpp" $cflags $libs \
  -o "$tmp/minimal_host"

if command -v clang++ >/dev/null 2>&1; then
  step "the installed header with clang -Wall -Wextra"
  arch=
  case " $FX_CXXFLAGS " in *" -m32 "*) arch=-m32 ;; esac
  # shellcheck disable=SC2086
  clang++ $arch -std=c++17 -fsyntax-only -Wall -Wextra -Werror $cflags "$consumer/consumer.cpp"
fi
echo "installed package: both consumers built and ran"
