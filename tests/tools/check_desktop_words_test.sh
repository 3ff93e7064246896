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
# expect <pass|fail> <file> <text> [the number of the line to be named, 1]
expect() {
  local want=$1 file=$2 line=$3 at=${4:-1}
  rm -rf "${root:?}"/*
  mkdir -p "$root/$(dirname "$file")"
  printf '%s\n' "$line" >"$root/$file"
  local output status=0
  output=$("$check" "$root" 2>&1) || status=$?
  if [[ $want == fail ]]; then
    if ((status == 0)) || [[ $output != *"$file:$at: "* ]]; then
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
expect fail client/l.cpp 'auto t = "Macの画面収録が許可されていません。";'
# English texts the desktop shows: an inhibitor's reason, a generated desktop
# entry, a tooltip, a desktop entry's value.
expect fail host/m.h 'static constexpr const char* reason = "Tavrin Veru keeps the Mac reachable";'
expect fail platform/linux/n.cpp '       << "Comment=Control this Mac from your phone\n"'
expect fail app/tray/o.cpp 'tip = "Drop files on the Dock icon";'
expect fail platform/qt/p.cpp 'why = "Opens the System Settings";'
expect fail widget/q.desktop 'Name=Clipboard for macOS'
expect fail app/look/r.cpp 'auto t = "Show in Finder";'
expect fail app/guide/s.in 'text = "the icon in the menu bar";'
expect fail app/guide/t.cpp 'text = "システム設定を開く";'
# ... but not a log statement, also over several lines, nor a key or an
# identifier, and a text after a log statement is looked at again.
expect pass host/u.cpp '  Log::info("sound: unmuted the Mac we left muted");'
printf -v multi '%s\n' '  tavrin::Log::info("lock: " + reason +' '                    "; the Mac is locked already");'
expect pass host/v.cpp "$multi"
printf -v after '%s\n' '  Log::info("a");' '  auto t = "the Mac";'
expect fail host/w.cpp "$after" 2
expect pass app/settings/x.cpp 'defaults.set("muteMacWhileSending", true);'
expect pass app/guide/y.cpp 'const char* ids[] = {"io.tailscale.ipn.macos", "com.example.Mac-helper"};'

if ((failures)); then
  echo "$failures case(s) wrong"
  exit 1
fi
echo "all cases as expected"
