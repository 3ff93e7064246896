#!/usr/bin/env bash
# Feeds tools/check-desktop-words one file at a time in a tree of its own:
# each text naming another system's things must be caught, and each allowed
# twin (a key, a log line, a comment, this desktop's words) must pass.
#   check_desktop_words_test.sh <path of check-desktop-words>
set -euo pipefail
check=${1:-$(dirname "$0")/../../tools/check-desktop-words}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

failures=0
# expect <pass|fail> <file> <line>
expect() {
  local want=$1 file=$2 line=$3
  rm -rf "${root:?}"/*
  mkdir -p "$root/$(dirname "$file")"
  printf '%s\n' "$line" >"$root/$file"
  local output status=0
  output=$("$check" "$root" 2>&1) || status=$?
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

expect fail app/tray/a.cpp 'auto t = "音を Mac に戻す";'
expect fail app/settings/b.h 'constexpr const char* hint = "⌘・⌃・⌥ のどれかと一緒に";'
expect fail app/shelf_window/c.cpp 'title = "Finderで表示";'
expect fail app/guide/d.cpp 'text = "メニューバーの手の印";'
expect fail host/e.cpp 'x = "macOS が許可を聞く";'
expect fail platform/qt/f.cpp 'x = tr("（⌥V）");'
expect fail widget/g.desktop 'Comment=押すとこの Mac にコピーします。'
expect pass app/settings/h.cpp 'set("muteMacWhileSending", "音");'
expect pass app/tray/i.cpp 'Log::info("shelf: copy to this Mac'"'"'s clipboard");'
expect pass app/tray/j.cpp '  // the old text said "この Mac"'
expect pass app/tray/k.cpp 'auto t = joined("音を", DesktopWords::thisComputer, "に戻す");'
expect pass client/l.cpp 'auto t = "Macの画面収録が許可されていません。";'

if ((failures)); then
  echo "$failures case(s) wrong"
  exit 1
fi
echo "all cases as expected"
