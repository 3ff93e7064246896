#!/usr/bin/env bash
# Fails when one of the given programs links a backend's library (X11 and its
# extensions, FFmpeg, x264, libvips, PulseAudio), naming the program and the
# library. The test programs on the stand-ins call none of them: a backend
# that crept in (a unity batch mixing a backend with the files they use, a
# test that belongs among the live ones) would make them need a display, a
# codec or a sound server to start.
#   check_links.sh <program>...
set -euo pipefail
backends='^lib(X11|Xext|Xfixes|Xrandr|Xtst|Xi|Xdamage|Xcomposite|Xrender|xcb|x264|avcodec|avutil|avformat|swscale|swresample|vips|pulse|pulse-simple)\.so'
broken=0
for program in "$@"; do
  if [[ ! -x $program ]]; then
    echo "check_links: no program $program" >&2
    exit 2
  fi
  # The libraries the program itself records (the build links with
  # --as-needed), not those they pull in in turn.
  while read -r library; do
    if [[ $library =~ $backends ]]; then
      echo "$(basename "$program") links $library, a backend's library"
      broken=1
    fi
  done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
done
if ((broken == 0)); then
  echo "no backend library in: $(printf '%s ' "${@##*/}")"
fi
exit $broken
