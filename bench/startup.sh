#!/usr/bin/env bash
# Start-up time of the executable beside /bin/true: the commands an agent calls
# most, none of which talks to the service. Each runs with the release check on
# and its state fresh (no fetch due, as on most days) and beside the same command
# with the check off (JORVANTELI_NO_UPDATE_CHECK=1), alternating run by run
# (bench/interleaved.py): fair on a machine whose load changes. Wall and CPU
# time, page faults and threads per command. The goals: each within three times
# /bin/true's median wall time, and the check on within 1.1 times the check off.
#   bench/startup.sh                             (RUNS=1000 rounds by default)
#   HYPERFINE=1 bench/startup.sh [hyperfine options...]
#                                                (the check-on commands in one
#                                                 hyperfine run, each as a block)
# The credential store is the default one, as a user has it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin="${JORVANTELI_BIN:-${JV_BUILD_DIR:-$root/build}/jorvanteli}"
if [ -n "${HYPERFINE:-}" ] && ! command -v hyperfine >/dev/null; then
  echo "bench: hyperfine is missing (scripts/setup --tests installs it)" >&2
  exit 1
fi
[ -x "$bin" ] || "$root/scripts/setup" >&2

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export JORVANTELI_CONFIG_DIR="$config"
unset JORVANTELI_LOG JORVANTELI_API JORVANTELI_PROFILE JORVANTELI_TOKEN_STORE JORVANTELI_NO_UPDATE_CHECK
# Checked a moment ago, so no fetch is due during the run; the release it saw
# is this one, so no notice either. Nothing is fetched: the address goes nowhere.
export JORVANTELI_UPDATE_URL=https://127.0.0.1:9/cli/latest.json
printf '{"checked_at_ms":%s,"latest_version":"0.1.7"}' "$(date +%s%3N)" >"$config/update-check.json"

# A small graph of the size an agent writes: a tap and a delay after start, and
# a variable to bind.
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
  ],
  "variables": [{"name": "pause_ms", "type": "int", "default": 500, "persist": false}]
}
JSON

commands=(
  "$bin --version"
  "$bin agent-guide"
  "$bin --json version"
  "$bin macros nodes --json"
  "$bin macros nodes send_tap --json"
  "$bin macros validate --file $small --json"
  "$bin macros tidy --dry-run --file $small --json"
  "$bin macros vars list --file $small --json"
  "$bin --json macros vars set count --type int --dry-run --file $small"
  "$bin --json macros bind wait duration_ms --var pause_ms --dry-run --file $small"
  "$bin --json macros unbind tap pos --dry-run --file $small"
  "$bin --json macros convert-to-var point --dry-run --file $small"
)
if [ -n "${HYPERFINE:-}" ]; then
  exec hyperfine --shell=none --warmup 100 --runs "${RUNS:-1000}" "$@" /bin/true "${commands[@]}"
fi
pairs=()
for c in "${commands[@]}"; do
  pairs+=("$c" "JORVANTELI_NO_UPDATE_CHECK=1 $c")
done
exec python3 "$root/bench/interleaved.py" "${RUNS:-1000}" /bin/true "${pairs[@]}"
