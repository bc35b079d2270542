#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs examples/minimal_host against an fxsim that answers every frame 250 ms
# late, past the host's first 200 ms answer time, and drops a fifth of its
# replies. Late replies then meet later requests of the same reply length
# (M0-M7 and X0-X7), so a host that takes a reply for the wrong request shows
# M's bits as X's. Every value the host prints as read must be fxsim's, a
# write it calls done must have reached fxsim and been acknowledged, and the
# host must get there: all values read, the write done.
# Usage: run_minimal_host_late.sh MINIMAL_HOST FXSIM [SEED]
set -eu
host=$1
sim=$2
seed=${3:-2}
. "$(dirname "$0")/fxsim_pty.sh"
fail() { echo "$*"; cat "$tmp/host.out"; exit 1; }

start_fxsim --set D100=1234 --set M3=1 --set X1=1 --turnaround-us 250000 --drop 0.2 --seed "$seed"

rc=0
timeout 60 "$host" "$pty" >"$tmp/host.out" 2>&1 || rc=$?
# fxsim prints its fault counts when it stops.
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=
cat "$tmp/host.out"
grep -Eq 'dropped [1-9]' "$tmp/sim.err" || fail "fxsim dropped no reply"

# The word write of D101 (address 40CA, 4321 = 10E1 low byte first) and what
# fxsim traced right after taking it: its ACK going out, or "dropped".
write='|.E1040CA02E110.CA|'
if grep -qF "$write" "$tmp/sim.err"; then d101=4321; else d101=0; fi
if grep -qxF "write done" "$tmp/host.out"; then
  awk -v w="$write" 'index($0, w) && $2 == "in" { getline; if ($2 == "out" && $3 == "06") ok = 1 }
                     END { exit !ok }' "$tmp/sim.err" \
    || fail "write done, but fxsim never acknowledged the write of D101"
fi

# fxsim's memory: what --set gave it, D101 once the write came, 0 elsewhere.
expected="D100=1234 D101=$d101 M0=0 M1=0 M2=0 M3=1 M4=0 M5=0 M6=0 M7=0"
expected="$expected X0=0 X1=1 X2=0 X3=0 X4=0 X5=0 X6=0 X7=0"
for pair in $expected; do
  name=${pair%=*}
  value=${pair#*=}
  shown=$(sed 's/  /\n/g' "$tmp/host.out" | sed -n "s/^$name = //p")
  [ -z "$shown" ] && continue  # not read: checked below
  [ "$shown" = "$value" ] || fail "$name shown as read $shown, fxsim holds $value"
done

# The answers are 250 ms late each time: one raise of the answer time, to
# 1.25 times that.
raises=$(grep -c '^minimal_host: an answer came' "$tmp/host.out" || true)
[ "$raises" -eq 1 ] || fail "answer time raised $raises times, not once"
# At least 250 ms late (more on a loaded machine), raised to 1.25 times that.
awk '/^minimal_host: an answer came / {
       late = $5; answer = $12
       ok = late >= 250 && answer >= int(1.25 * late) - 1 && answer <= int(1.25 * late) + 1
     }
     END { exit !ok }' "$tmp/host.out" || fail "answer time not raised to 1.25 x the lateness"

[ "$rc" -eq 0 ] || fail "minimal_host exited $rc: a value not read or the write not done"
grep -q 'not read' "$tmp/host.out" && fail "minimal_host exited 0 with values not read"
grep -qxF "write done" "$tmp/host.out" || fail "minimal_host exited 0 without the write done"
echo "minimal_host read and wrote through a late, lossy fxsim"
