#!/usr/bin/env bash
# The screenshot benchmarks:
# 1. jorvanteli screenshot beside ffmpeg decoding the same 1080 x 2400 stream
#    to a PNG, alternating runs, wall time and peak RSS (screenshot_vs_ffmpeg.py);
# 2. the stages of a screenshot (Google Benchmark, screenshot_stages_bench).
# The stream looks like an app's screen scrolling by (made here with the
# OpenH264 encoder program of scripts/h264_fixtures).
#   bench/screenshot.sh [RUNS]        (20 alternating runs by default)
# Needs scripts/setup --tests (ffmpeg, Google Benchmark, python3-aiohttp).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${JV_BUILD_DIR:-$root/build-bench}"
runs="${1:-20}"
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg is missing (scripts/setup --tests installs it)" >&2; exit 1; }

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJV_TESTS=OFF -DJV_BENCH=ON >/dev/null
fi
cmake --build "$build" --target jorvanteli screenshot_stages_bench

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O2 -o "$tmp/openh264_encode" "$root/scripts/h264_fixtures/openh264_encode.cpp" -lopenh264
"$tmp/openh264_encode" 1080 2400 baseline "$tmp/screen_1080x2400.h264" 30 busy

echo "## screenshot beside ffmpeg"
/usr/bin/python3 "$root/bench/screenshot_vs_ffmpeg.py" "$build/jorvanteli" "$tmp/screen_1080x2400.h264" 1080 2400 "$runs"
echo
echo "## stages"
JV_BENCH_STREAM="$tmp/screen_1080x2400.h264" "$build/bench/screenshot_stages_bench" --benchmark_min_time=0.5
