#!/usr/bin/env bash
# `macros validate --file big.json --json` on a generated graph of about
# 4 MiB and 37,000 nodes, beside Python reading the same file with its json
# module: wall time side by side in one hyperfine run, then the peak resident
# memory of each (/usr/bin/time). The goal: at most Python's time and memory.
#   bench/validate_big.sh [hyperfine options...]     (RUNS=30 by default)
# PYTHON names the interpreter (default /usr/bin/python3: a version
# manager's shim would add its own start-up to Python's figure).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin="${JORVANTELI_BIN:-${JV_BUILD_DIR:-$root/build}/jorvanteli}"
python="${PYTHON:-/usr/bin/python3}"
for tool in hyperfine /usr/bin/time "$python"; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
[ -x "$bin" ] || "$root/scripts/setup" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export JORVANTELI_CONFIG_DIR="$work" JORVANTELI_NO_UPDATE_CHECK=1
unset JORVANTELI_LOG JORVANTELI_API JORVANTELI_PROFILE JORVANTELI_TOKEN_STORE
big="$work/big.json"
"$python" "$root/bench/big_graph.py" "$big"
echo "big.json: $(stat -c %s "$big") bytes, $("$bin" --json macros validate --file "$big" | tr -d ' \n')"

validate="$bin --json macros validate --file $big"
python_read="$python -c 'import json,sys; json.load(open(sys.argv[1]))' $big"
hyperfine --warmup 3 --runs "${RUNS:-30}" "$@" "$validate" "$python_read"

# The largest peak of five runs each.
peak() {
  local most=0 kb
  for _ in 1 2 3 4 5; do
    kb=$( { /usr/bin/time -f %M "$@" >/dev/null; } 2>&1 | tail -1)
    ((kb > most)) && most=$kb
  done
  echo "$most"
}
echo "peak RSS (KiB):  jorvanteli $(peak $bin --json macros validate --file "$big")  python $(peak "$python" -c 'import json,sys; json.load(open(sys.argv[1]))' "$big")"
