#!/usr/bin/env bash
# Breaks each rule of tools/check-includes on purpose, in a tree of its own,
# and expects the check to name the file; the allowed twin of each case must
# pass. A rule that silently stopped working would let the folders' one-way
# dependencies rot unnoticed. The tree has the repository's .clang-format, so
# every case is also formatted (or not, on purpose).
#   check_includes_test.sh <path of check-includes>
set -euo pipefail
check=${1:-$(dirname "$0")/../../tools/check-includes}
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cp "$(dirname "$check")/../.clang-format" "$root/"

failures=0
# The part of the check the cases below run ("@mode --rules" switches; an
# empty mode runs all of it, as CI does).
mode=()
# expect <pass|fail> <file> <line>   (\n in the line starts another)
expect() {
  local want=$1 file=$2 line=$3
  rm -rf "${root:?}"/*
  mkdir -p "$root/$(dirname "$file")"
  printf '%b\n' "$line" >"$root/$file"
  local output status=0
  output=$("$check" "${mode[@]}" "$root" 2>&1) || status=$?
  if [[ $want == fail ]]; then
    if ((status == 0)) || [[ $output != *"$file:1: "* ]]; then
      echo "not caught: $file: $line (exit $status) $output"
      failures=$((failures + 1))
    fi
  elif ((status != 0)); then
    echo "refused although allowed: $file: $line: $output"
    failures=$((failures + 1))
  fi
}

while IFS='|' read -r want file line; do
  [[ -z $want || $want == \#* ]] && continue
  if [[ $want == @mode* ]]; then
    read -r -a mode <<<"${want#@mode}"
    continue
  fi
  expect "$want" "$file" "$line"
done <<'CASES'
@mode --rules
# Dependencies point one way.
fail|core/a.cpp|#include "platform/clock.h"
pass|core/a.cpp|#include "core/queue.h"
fail|platform/a.cpp|#include "hostkit/host_kit.h"
fail|platform/a.cpp|#include "platform/linux/environment.h"
fail|platform/fake/a.cpp|#include "platform/linux/environment.h"
fail|platform/linux/a.cpp|#include "platform/fake/environment.h"
fail|platform/qt/a.cpp|#include "platform/linux/environment.h"
pass|platform/qt/a.cpp|#include "platform/qt/qt_main_queue.h"
fail|client/a.cpp|#include "hostkit/host_kit.h"
fail|client/a.cpp|#include "platform/linux/beast_network.h"
fail|hostkit/a.cpp|#include "host/curtain.h"
fail|hostkit/a.cpp|#include "platform/qt/qt_main_queue.h"
pass|hostkit/a.cpp|#include "client/shelf_connection.h"
fail|widget/a.cpp|#include "platform/defaults.h"
# The device controls are the device app's: nothing of the host reaches them.
fail|hostkit/a.cpp|#include "device/keyboard/hid_keys.h"
fail|core/a.cpp|#include "device/keyboard/hid_keys.h"
pass|device/panel/a.cpp|#include "device/keyboard/hid_keys.h"
fail|device/a.cpp|#include "platform/defaults.h"
# The application and the app floor reach the host kit through its doors only
# (hostkit/api/: the door types and the events), the settings catalogue aside.
fail|host/a.cpp|#include "hostkit/session/remote_server.h"
fail|host/a.cpp|#include "hostkit/host_kit.h"
fail|app/peers/a.cpp|#include "hostkit/host_kit.h"
fail|app/peers/qt_a.cpp|#include "hostkit/shelf/shelf_store.h"
fail|host/a.cpp|#include "hostkit/apis/shelf_access.h"
pass|host/a.cpp|#include "hostkit/api/host_kit.h"
pass|app/peers/a.cpp|#include "hostkit/api/shelf_access.h"
fail|host/a.cpp|#include "hostkit/host_events.h"
pass|host/a.cpp|#include "hostkit/api/host_events.h"
fail|host/a.cpp|#include "hostkit/kit_doors.h"
fail|host/qt_a.cpp|#include "hostkit/shelf/shelf_ledger.h"
fail|app/tray/a.h|#include "hostkit/session/server_status.h"
fail|app/tray/a.h|#include "hostkit/host_observers.h"
pass|app/tray/a.h|#include "hostkit/api/server_status.h"
pass|app/feed/a.h|#include "hostkit/api/shelf_access.h"
fail|app/feed/a.h|#include "hostkit/kit_shelf_access.h"
pass|app/peers/a.cpp|#include "hostkit/api/settings_catalogue.h"
# Only the composition root picks the real backends.
fail|host/a.cpp|#include "platform/linux/environment.h"
pass|host/main.cpp|#include "platform/linux/environment.h"
pass|tests/a.cpp|#include "platform/linux/environment.h"
# Outside libraries stay with their backends.
fail|hostkit/a.cpp|#include <X11/Xlib.h>
fail|host/a.cpp|#include <X11/Xlib.h>
pass|platform/linux/a.cpp|#include <X11/Xlib.h>
pass|tests/a.cpp|#include <X11/Xlib.h>
fail|client/a.cpp|#include <libavcodec/avcodec.h>
fail|platform/a.cpp|#include <libswscale/swscale.h>
pass|platform/linux/a.cpp|#include <libavcodec/avcodec.h>
fail|hostkit/a.cpp|#include <x264.h>
fail|tests/a.cpp|#include <x264.h>
fail|bench/a.cpp|#include <x264.h>
pass|platform/linux/a.cpp|#include <x264.h>
fail|host/a.cpp|#include <xcb/xcb.h>
fail|platform/linux/a.cpp|#include <xcb/xcb.h>
pass|platform/qt/a.cpp|#include <xcb/xcb.h>
fail|hostkit/a.cpp|#include <QObject>
fail|platform/a.cpp|#include <QtCore/QObject>
pass|host/a.cpp|#include <QWidget>
fail|client/a.cpp|#include <pulse/simple.h>
pass|platform/linux/a.cpp|#include <pulse/simple.h>
fail|bench/a.cpp|#include <vips/vips.h>
fail|hostkit/a.cpp|#include <vips/vips.h>
pass|platform/linux/a.cpp|#include <vips/vips.h>
fail|hostkit/a.cpp|#include <systemd/sd-bus.h>
pass|platform/linux/a.cpp|#include <systemd/sd-bus.h>
# Headers of the standard library and other libraries are anyone's.
pass|core/a.cpp|#include <vector>
pass|core/a.cpp|#include <boost/asio.hpp>
# ... and the project's own are included with quotes.
fail|hostkit/a.cpp|#include <core/queue.h>
fail|tests/a.cpp|#include <hostkit/api/host_kit.h>
fail|app/tray/qt_a.cpp|#include <app/look/palette.h>
pass|tests/a.cpp|#include <gtest/gtest.h>
# The host kit's floors: session, then input, stream, display and shelf,
# then links, then host_kit; no include points up. The doors include only doors,
# and every floor may name them.
fail|hostkit/session/a.cpp|#include "hostkit/links/peer_links.h"
fail|hostkit/session/a.h|#include "hostkit/stream/video_pipeline.h"
fail|hostkit/shelf/a.h|#include "hostkit/links/peer_sharing.h"
fail|hostkit/links/a.cpp|#include "hostkit/host_kit.h"
fail|hostkit/stream/a.cpp|#include "hostkit/kit_doors.h"
fail|hostkit/session/a.cpp|#include "hostkit/host_observers.h"
fail|hostkit/api/a.h|#include "hostkit/session/remote_server.h"
fail|hostkit/api/a.h|#include "hostkit/host_observers.h"
fail|hostkit/api/a.h|#include "hostkit/shelf/shelf_ledger.h"
pass|hostkit/links/a.cpp|#include "hostkit/session/remote_server.h"
pass|hostkit/links/a.cpp|#include "hostkit/shelf/shelf_store.h"
pass|hostkit/stream/a.h|#include "hostkit/display/display_fit.h"
pass|hostkit/a.cpp|#include "hostkit/links/peer_links.h"
pass|hostkit/session/a.h|#include "hostkit/api/host_events.h"
pass|hostkit/session/a.h|#include "hostkit/api/settings_catalogue.h"
pass|hostkit/session/a.h|#include "hostkit/api/host_queues.h"
pass|hostkit/api/a.h|#include "hostkit/api/shelf_access.h"
# The app floor: the shared look and the alert stand under the windows.
fail|app/look/a.cpp|#include "app/tray/tray_controller.h"
fail|app/alert/qt_a.cpp|#include "app/settings/settings_model.h"
pass|app/tray/a.cpp|#include "app/look/palette.h"
pass|app/settings/qt_a.cpp|#include "app/alert/alert_model.h"
pass|app/look/qt_a.cpp|#include "app/look/palette.h"
# The files as clang-format 14 writes them with the repository's style.
@mode --format
fail|core/a.cpp|int f( int a ){return a;}
fail|tests/a.h|#include <vector>\n#include <map>
pass|core/a.cpp|int f(int a) { return a; }
pass|tests/a.h|#include <map>\n#include <vector>
# The whole check, as CI runs it, catches each kind of break.
@mode
fail|hostkit/stream/a.cpp|#include "hostkit/links/peer_links.h"
fail|hostkit/a.cpp|#include <core/queue.h>
fail|core/a.cpp|int f( int a ){return a;}
pass|hostkit/links/a.cpp|#include "hostkit/session/remote_server.h"
CASES

if ((failures > 0)); then
  echo "$failures case(s) wrong"
  exit 1
fi
echo "every rule caught its break"
