#!/usr/bin/env bash
# Makes the H.264 files in tests/data/ that the device side's decoding tests
# read instead of running the host's encoder: the moving test picture
# (tests/support/moving_picture.h, written by the encoder benchmark) through
# ffmpeg's libx264 at the host's settings, at a low bit rate so the files stay
# small, each picture after an access unit delimiter (see
# tests/support/h264_file.h) and without libx264's version notice.
#   tests/fixture_tools/make_h264_fixtures.sh [build folder]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib/host-encoder.sh

build=${1:-build}
cmake --build "$build" --target bench_video_encoder >/dev/null
read_host_encoder "$build/bench/bench_video_encoder"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# fixture <WxH> <pictures> <ffmpeg's key frame expression> <file>
fixture() {
  "$build/bench/bench_video_encoder" --write-frames="$tmp/frames.nv12" --size="$1" --count="$2"
  x264_options 0.2 0.2
  ffmpeg -hide_banner -nostdin -loglevel error -y -f rawvideo -pix_fmt nv12 -s "$1" -r 30 -i "$tmp/frames.nv12" \
    "${x264[@]}" -threads 1 -force_key_frames "$3" \
    -bsf:v "filter_units=remove_types=6,h264_metadata=aud=insert" -f h264 "tests/data/$4"
  echo "tests/data/$4: $(stat -c %s "tests/data/$4") bytes"
}

# Key frames at 0, 4 and 7: a join between them, and a broken picture
# followed by a delta and then a key frame.
fixture 320x240 8 'expr:eq(n,0)+eq(n,4)+eq(n,7)' moving_320x240.h264
# One key frame of another size.
fixture 640x360 1 'expr:eq(n,0)' moving_640x360.h264
