# Sourced by the tools that compare the host's encoding with ffmpeg's: the
# host's libx264 settings, read from the encoder's options, and ffmpeg's
# options for the same settings; and a private Xvfb for the tools that
# capture a screen.

encoder_header=platform/linux/x264_video_encoder.h
preset=$(sed -n 's/.*std::string preset = "\(.*\)";.*/\1/p' "$encoder_header")
params=$(sed -n 's/.*std::string x264Params = "\(.*\)";.*/\1/p' "$encoder_header")
vbv=$(sed -n 's/.*double vbvSeconds = \([0-9.]*\);.*/\1/p' "$encoder_header")

# Sets the array x264 to ffmpeg's options for libx264 at the host's settings
# and `$1` Mbit/s with a VBV buffer of `$2` Mbit, with `$3` added to the
# x264 parameters when given; `$4` names the preset when it is not the
# header's.
x264_options() {
  x264=(-c:v libx264 -preset "${4:-$preset}" -tune zerolatency -profile:v high -forced-idr 1
    -x264-params "$params${3:+:$3}" -b:v "$1M" -maxrate "$1M" -bufsize "$2M" -g -1 -bf 0)
}

# Starts a 1920x1080 Xvfb of its own (Xvfb picks a free number and writes
# it to fd 5): sets xvfb to its process and display to its name. `$1` is a
# folder for its files. The caller ends it by that process.
start_xvfb() {
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$1/display" 2>"$1/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do
    [[ -s $1/display ]] && break
    sleep 0.1
  done
  [[ -s $1/display ]] || { echo "Xvfb did not start: $(cat "$1/xvfb.log")" >&2; return 1; }
  display=":$(head -n1 "$1/display")"
}
