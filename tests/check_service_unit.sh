#!/bin/sh
# SPDX-License-Identifier: MIT
# The systemd unit as systemd reads it: a copy whose ExecStart runs the
# built fxhost, checked by systemd-analyze verify. It exits 0 even for a
# misspelt key, so any line it prints fails the check; a copy with a
# misspelt key must print one, or the check proves nothing. Skipped (77)
# only where systemd-analyze cannot run at all.
# The serial device stays reachable: no setting that limits devices.
# Usage: check_service_unit.sh UNIT FXHOST
set -u
unit=${1:?unit file}
fxhost=${2:?fxhost}
systemd-analyze --version >/dev/null 2>&1 || { echo "systemd-analyze cannot run here"; exit 77; }
# ProtectClock= implies DeviceAllow=char-rtc, and any DeviceAllow= shuts
# out the devices it does not name.
if grep -Eq '^(PrivateDevices=(yes|true|on|1)|DeviceAllow=|DevicePolicy=(closed|strict)|ProtectClock=(yes|true|on|1))' "$unit"; then
  echo "$unit keeps fxhost from its serial device:"
  grep -E '^(PrivateDevices|DeviceAllow|DevicePolicy|ProtectClock)=' "$unit"
  exit 1
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fxhost_unit.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/good" "$tmp/bad"
name=$(basename "$unit")
sed "s|^ExecStart=/usr/bin/fxhost |ExecStart=$fxhost |" "$unit" >"$tmp/good/$name"
grep -q "^ExecStart=$fxhost " "$tmp/good/$name" || { echo "no ExecStart=/usr/bin/fxhost in $unit"; exit 1; }
sed 's/^ProtectHome=/ProtectHme=/' "$tmp/good/$name" >"$tmp/bad/$name"

# The manual page is the package's, not installed here.
verify() { (cd "$1" && systemd-analyze verify --man=no "./$name" 2>&1); }
said=$(verify "$tmp/bad")
case $said in
  *ProtectHme*) ;;
  *) echo "systemd-analyze verify does not report a misspelt key:"; echo "$said"; exit 1 ;;
esac
said=$(verify "$tmp/good")
status=$?
if [ $status -ne 0 ] || [ -n "$said" ]; then
  echo "systemd-analyze verify $name (exit $status):"
  echo "$said"
  exit 1
fi
echo "$name: systemd-analyze verify says nothing"
