#!/usr/bin/env bash
# Start-up time of the executable beside /bin/true, in one hyperfine run.
# The goal: each command within three times /bin/true's wall time.
#   bench/startup.sh [hyperfine options...]     (RUNS=1000 by default)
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
unset JORVANTELI_LOG JORVANTELI_API JORVANTELI_PROFILE

hyperfine --shell=none --warmup 100 --runs "${RUNS:-1000}" "$@" \
  /bin/true \
  "$bin --version" \
  "$bin agent-guide" \
  "$bin --json version"
