#!/usr/bin/env bash
# Start-up time of the executable beside /bin/true, in one hyperfine run: the
# commands an agent calls most, none of which talks to the service. The goal:
# each within three times /bin/true's wall time.
#   bench/startup.sh [hyperfine options...]     (RUNS=1000 by default)
#   INTERLEAVED=1 bench/startup.sh               (one run of each in turn, per round:
#                                                 fair on a machine whose load changes)
# The credential store is the default one, as a user has it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin="${JORVANTELI_BIN:-${JV_BUILD_DIR:-$root/build}/jorvanteli}"
if ! command -v hyperfine >/dev/null; then
  echo "bench: hyperfine is missing (scripts/setup --tests installs it)" >&2
  exit 1
fi
[ -x "$bin" ] || "$root/scripts/setup" >&2

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export JORVANTELI_CONFIG_DIR="$config" JORVANTELI_NO_UPDATE_CHECK=1
unset JORVANTELI_LOG JORVANTELI_API JORVANTELI_PROFILE JORVANTELI_TOKEN_STORE

# A small graph of the size an agent writes: a tap and a delay after start.
small="$config/small.json"
cat >"$small" <<'JSON'
{
  "version": 1,
  "nodes": [
    {"id": "start", "type": "on_start"},
    {"id": "point", "type": "screen_point", "params": {"x": 0.5, "y": 0.8}},
    {"id": "tap", "type": "send_tap"},
    {"id": "pause", "type": "value", "params": {"value": {"type": "int", "value": 500}}},
    {"id": "wait", "type": "delay"}
  ],
  "exec_edges": [
    {"from": "start:start", "to": "tap:in"},
    {"from": "tap:out", "to": "wait:in"}
  ],
  "data_edges": [
    {"from": "point:pos", "to": "tap:pos"},
    {"from": "pause:value", "to": "wait:duration_ms"}
  ]
}
JSON

commands=(
  /bin/true
  "$bin --version"
  "$bin agent-guide"
  "$bin --json version"
  "$bin macros nodes --json"
  "$bin macros nodes send_tap --json"
  "$bin macros validate --file $small --json"
)
if [ -n "${INTERLEAVED:-}" ]; then
  exec python3 "$root/bench/interleaved.py" "${RUNS:-1000}" "${commands[@]}"
fi
hyperfine --shell=none --warmup 100 --runs "${RUNS:-1000}" "$@" "${commands[@]}"
