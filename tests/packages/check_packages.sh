#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian packages as a host's developer and a user get them: unpacked
# into scratch roots (or, with FX_INSTALL_PACKAGES=1 as root, installed), the
# example host is built against the installed files alone, with pkg-config
# and with CMake, and run against the installed fxsim; the installed fxhost,
# with the runtime and tools packages only, finds the driver by its soname
# through the loader and reads from its simulator. The manual pages have
# their sections.
# Usage: check_packages.sh DEB_DIR ARCH SOURCE_DIR
set -eu
debs=$1
arch=$2
src=$3
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
case $arch in i386) m=-m32 ;; *) m= ;; esac
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fx3u_packages.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
step() { echo "--- $arch: $*"; }
run_logged() {
  log=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log"; exit 1; }
}
deb() { echo "$debs/$1_"*"_$arch.deb"; }

if [ "${FX_INSTALL_PACKAGES:-0}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  step "install"
  run_logged "$tmp/apt.log" apt-get install -y --allow-downgrades --reinstall \
    "$(deb libfx3u-fx3g1)" "$(deb libfx3u-fx3g-dev)" "$(deb fx3u-fx3g-tools)"
  all=/ tools=/
else
  step "unpack into scratch roots"
  all=$tmp/all tools=$tmp/tools
  for p in libfx3u-fx3g1 libfx3u-fx3g-dev fx3u-fx3g-tools; do dpkg-deb -x "$(deb "$p")" "$all"; done
  for p in libfx3u-fx3g1 fx3u-fx3g-tools; do dpkg-deb -x "$(deb "$p")" "$tools"; done
fi
libdir=$all/usr/lib/$triplet
# A scratch root is no system prefix: the loader is told where it is.
if [ "$all" != / ]; then LD_LIBRARY_PATH=$libdir; export LD_LIBRARY_PATH; fi

step "examples/minimal_host.cpp with pkg-config"
PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_LIBDIR=/usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig
export PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
# shellcheck disable=SC2046
run_logged "$tmp/pc.log" c++ $m -Wall -Wextra -Werror "$src/examples/minimal_host.cpp" \
  $(pkg-config --cflags --libs fx3u_fx3g) -o "$tmp/minimal_host"
case $(pkg-config --cflags fx3u_fx3g) in
  *"$all"*|*-I/usr/include*) ;;
  *) echo "pkg-config does not point into the installed files"; exit 1 ;;
esac
sh "$src/tests/examples/run_minimal_host.sh" "$tmp/minimal_host" "$tools/usr/bin/fxsim" >"$tmp/run.log" \
  || { cat "$tmp/run.log"; exit 1; }

step "examples/minimal_host.cpp with find_package"
mkdir -p "$tmp/cmake-src"
cat >"$tmp/cmake-src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(packaged_host LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(fx3u_fx3g 1 REQUIRED CONFIG)
add_executable(minimal_host $src/examples/minimal_host.cpp)
target_link_libraries(minimal_host PRIVATE fx3u_fx3g::fx3u_fx3g)
CMAKE
set -- -S "$tmp/cmake-src" -B "$tmp/cmake-build" -Dfx3u_fx3g_DIR="$libdir/cmake/fx3u_fx3g"
[ "$arch" = i386 ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/i386.cmake"
run_logged "$tmp/cmake.log" cmake "$@"
run_logged "$tmp/cmake-build.log" cmake --build "$tmp/cmake-build"
grep -q "$libdir/libfx3u_fx3g.so" "$tmp/cmake-build/CMakeFiles/minimal_host.dir/link.txt" \
  || { echo "the CMake host did not link the installed library"; exit 1; }

step "installed fxhost, runtime and tools packages only"
[ "$tools" = / ] || LD_LIBRARY_PATH=$tools/usr/lib/$triplet
[ -e "$tools/usr/lib/$triplet/libfx3u_fx3g.so" ] && [ "$tools" != / ] \
  && { echo "the tools root holds the development link"; exit 1; }
out=$(cd "$tmp" && "$tools/usr/bin/fxhost" --once --sim "$tools/usr/bin/fxsim" \
  --sim-arg=--set --sim-arg=D100=1234 D100 2>&1) || { echo "$out"; exit 1; }
echo "$out" | grep -q '^D100 1234 ' || { echo "fxhost read no D100 = 1234:"; echo "$out"; exit 1; }

step "the shipped configuration, read by the installed fxhost"
example=$tools/usr/share/doc/fx3u-fx3g-tools/examples/fxhost.conf
[ -f "$example" ] || { echo "no $example"; exit 1; }
out=$(cd "$tmp" && "$tools/usr/bin/fxhost" --config "$example" --port "" --once \
  --sim "$tools/usr/bin/fxsim" 2>&1) || { echo "$out"; exit 1; }
echo "$out" | grep -q '^D100 0 .* motor speed$' || { echo "fxhost read no D100 of the example:"; echo "$out"; exit 1; }

step "the service's unit"
[ -f "$tools/usr/lib/systemd/system/fxhost@.service" ] || { echo "no fxhost@.service"; exit 1; }
grep -qx 'ExecStart=/usr/bin/fxhost --config /etc/fxhost/%i.conf' \
  "$tools/usr/lib/systemd/system/fxhost@.service" || { echo "fxhost@.service runs no fxhost --config"; exit 1; }

step "manual pages"
for page in fxhost fxsim; do
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    gzip -dc "$tools/usr/share/man/man1/$page.1.gz" | grep -qx "\.SH \"*$section\"*" \
      || { echo "$page.1 has no $section"; exit 1; }
  done
done
step "examples"
[ -f "$tools/usr/share/doc/fx3u-fx3g-tools/examples/60-fxhost-usb-latency.rules" ] \
  || { echo "the tools package holds no udev rule for the USB latency timer"; exit 1; }
echo "$arch packages: built against, run, and read from the simulator"
