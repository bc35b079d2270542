# SPDX-License-Identifier: MIT
# Sourced by the example's tests: a temporary folder, fxsim on a
# pseudo-terminal (start_fxsim ARGS...; its path in $pty, its output in
# $tmp/sim.out and $tmp/sim.err), and both cleaned up on exit.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fx3u_example.XXXXXX")
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

start_fxsim() {
  # There before fxsim's shell opens it: a read of a missing file would end
  # the test (set -e).
  : >"$tmp/sim.out"
  "$sim" "$@" --trace >>"$tmp/sim.out" 2>"$tmp/sim.err" &
  sim_pid=$!
  pty=
  for _ in $(seq 100); do
    pty=$(sed -n 's/^PTY //p' "$tmp/sim.out")
    [ -n "$pty" ] && return 0
    sleep 0.05
  done
  echo "fxsim printed no PTY line"
  cat "$tmp/sim.err"
  exit 1
}
