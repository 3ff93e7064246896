# Sourced by the tools that compare the host's encoding with ffmpeg's: the
# host's libx264 settings, as the host's own encoder reports them, and
# ffmpeg's options for the same settings; and a private Xvfb for the tools
# that capture a screen.

# Sets preset, params and vbv to the host's libx264 settings as the encoder
# benchmark `$1` (built from this tree) prints them; fails when it prints
# none of them.
read_host_encoder() {
  local settings
  settings=$("$1" --print-settings) || return 1
  preset=$(sed -n 's/^preset=//p' <<<"$settings")
  params=$(sed -n 's/^x264_params=//p' <<<"$settings")
  vbv=$(sed -n 's/^vbv_seconds=//p' <<<"$settings")
  [[ -n $preset && -n $params && -n $vbv ]] || { echo "no encoder settings from $1" >&2; return 1; }
}

# Sets the array x264 to ffmpeg's options for libx264 at the host's settings
# and `$1` Mbit/s with a VBV buffer of `$2` Mbit, with `$3` added to the
# x264 parameters when given; `$4` names the preset when it is not the
# host's. Call read_host_encoder first.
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
