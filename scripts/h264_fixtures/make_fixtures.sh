#!/usr/bin/env bash
# Makes the H.264 fixtures:
# - libs/proto/tests/data/h264/: each file holds the SPS and PPS (Annex-B) of
#   one picture encoded by libx264 (through ffmpeg) or by OpenH264 (through
#   openh264_encode.cpp, built here);
# - tests/fake_service/streams/: whole streams (parameter sets, one IDR, then
#   P frames) of flat colour quadrants made by OpenH264, which the fake
#   service's stream route plays.
# Needs ffmpeg with libx264, g++ and libopenh264-dev (all from Debian).
# The file name says the encoder (or the pattern) and the size it was asked
# for; the script checks with ffprobe that the stream has that size.
#   make_fixtures.sh            both sets
#   make_fixtures.sh --streams  only the streams
set -euo pipefail
only_streams=0
[ "${1:-}" = "--streams" ] && only_streams=1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/libs/proto/tests/data/h264"
streams="$root/tests/fake_service/streams"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out" "$streams"

g++ -O1 -o "$tmp/openh264_encode" "$here/openh264_encode.cpp" -lopenh264

# Keeps the SPS (7) and PPS (8) units of an Annex-B file.
parameter_sets() {
  python3 - "$1" "$2" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
units = [u.rstrip(b'\0') for u in re.split(b'\0\0\1', data)[1:]]
keep = [u for u in units if u and u[0] & 0x1F in (7, 8)]
assert any(u[0] & 0x1F == 7 for u in keep), 'no SPS'
open(sys.argv[2], 'wb').write(b''.join(b'\0\0\0\1' + u for u in keep))
PY
}

check_size() {  # file width height
  local got
  got=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$1")
  [ "$got" = "$2x$3" ] || { echo "make_fixtures: $1 is $got, asked for $2x$3" >&2; exit 1; }
}

x264() {  # name width height ffmpeg-options...
  local name=$1 w=$2 h=$3
  shift 3
  # testsrc is RGB, so odd sizes reach the encoder unrounded.
  ffmpeg -v error -y -f lavfi -i "testsrc=size=${w}x${h}:rate=25" -frames:v 1 \
    -c:v libx264 "$@" -f h264 "$tmp/$name.264"
  check_size "$tmp/$name.264" "$w" "$h"
  parameter_sets "$tmp/$name.264" "$out/$name.h264"
}

openh264() {  # name width height profile
  "$tmp/openh264_encode" "$2" "$3" "$4" "$tmp/$1.264"
  check_size "$tmp/$1.264" "$2" "$3"
  parameter_sets "$tmp/$1.264" "$out/$1.h264"
}

stream() {  # name width height pictures pattern
  "$tmp/openh264_encode" "$2" "$3" baseline "$streams/$1.h264" "$4" "$5"
  check_size "$streams/$1.h264" "$2" "$3"
}

stream quadrants_64x48 64 48 3 quadrants
stream rotating_64x48 64 48 4 rotating
stream quadrants_96x64 96 64 2 quadrants
stream quadrants_34x18 34 18 2 quadrants
stream quadrants_98x54 98 54 2 quadrants
stream quadrants_1080x2400 1080 2400 3 quadrants
if ((only_streams)); then
  echo "make_fixtures: wrote $(ls "$streams" | wc -l) streams to ${streams#"$root"/}"
  exit 0
fi

# Custom quantisation matrices, so that every scaling list is written out.
cqm4=$(python3 -c "print(','.join(str(6 + i % 5 * 3) for i in range(16)))")
cqm8=$(python3 -c "print(','.join(str(6 + i * 7 % 40) for i in range(64)))")

x264 x264_33x17_yuv444 33 17 -pix_fmt yuv444p
x264 x264_33x17_yuv444_cqm 33 17 -pix_fmt yuv444p -x264-params "cqm4=$cqm4:cqm8=$cqm8"
x264 x264_33x17_gray 33 17 -pix_fmt gray
x264 x264_34x17_yuv422 34 17 -pix_fmt yuv422p
x264 x264_34x18 34 18 -pix_fmt yuv420p
x264 x264_720x1280 720 1280 -pix_fmt yuv420p
x264 x264_720x1280_baseline 720 1280 -pix_fmt yuv420p -profile:v baseline
x264 x264_1080x2400 1080 2400 -pix_fmt yuv420p
x264 x264_1080x2400_10bit 1080 2400 -pix_fmt yuv420p10le
x264 x264_1080x2400_cqm_jvt 1080 2400 -pix_fmt yuv420p -x264-params cqm=jvt
x264 x264_1280x720_cqm_custom 1280 720 -pix_fmt yuv420p -x264-params "cqm4=$cqm4:cqm8=$cqm8"
x264 x264_1920x1080_interlaced 1920 1080 -pix_fmt yuv420p -flags +ildct+ilme -x264-params interlaced=1

openh264 openh264_34x18 34 18 baseline
openh264 openh264_720x1280 720 1280 baseline
openh264 openh264_1080x2400 1080 2400 baseline
openh264 openh264_720x1280_high 720 1280 high
openh264 openh264_1080x2400_main 1080 2400 main

echo "make_fixtures: wrote $(ls "$out" | wc -l) files to ${out#"$root"/} and $(ls "$streams" | wc -l) to ${streams#"$root"/}"
