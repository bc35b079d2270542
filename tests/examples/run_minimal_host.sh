#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs examples/minimal_host against fxsim on a pseudo-terminal: it must read
# the simulator's values, and its write must reach the simulator's line.
# Usage: run_minimal_host.sh MINIMAL_HOST FXSIM
set -eu
host=$1
sim=$2
. "$(dirname "$0")/fxsim_pty.sh"

start_fxsim --set D100=1234 --set M3=1 --set X1=1

timeout 60 "$host" "$pty" >"$tmp/host.out" 2>&1 || { cat "$tmp/host.out"; exit 1; }
cat "$tmp/host.out"
for line in "write done" "D100 = 1234" "D101 = 4321" "M3 = 1  X3 = 0" "M0 = 0  X0 = 0" \
            "M1 = 0  X1 = 1" "0 given up"; do
  grep -qxF "$line" "$tmp/host.out" || { echo "missing: $line"; exit 1; }
done
# The word write of D101 (address 40CA, 4321 = 10E1 low byte first).
grep -q '|.E1040CA02E110.CA|' "$tmp/sim.err" || { echo "no write of D101 reached fxsim"; exit 1; }
echo "minimal_host read and wrote through fxsim"
