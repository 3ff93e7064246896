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
expect fail app/tray/i.cpp 'Log::info("shelf: copy to this Mac'"'"'s clipboard");'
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
# ... but not a key or an identifier, and a text after a log statement is
# looked at as a text again.
printf -v after '%s\n' '  Log::info("a");' '  auto t = "the Mac";'
expect fail host/w.cpp "$after" 2
expect pass app/settings/x.cpp 'defaults.set("muteMacWhileSending", true);'
expect pass app/guide/y.cpp 'const char* ids[] = {"io.tailscale.ipn.macos", "com.example.Mac-helper"};'
# The English log, of the host kit and the core too, speaks of this computer:
# a log statement, also over several lines or through a throttled line, with
# another system's names as whole words is caught; its keys, identifiers and
# this computer's words pass, and the host kit's other texts (wire words) are
# not looked at.
expect fail host/u.cpp '  Log::info("sound: unmuted the Mac we left muted");'
printf -v multi '%s\n' '  tavrin::Log::info("lock: " + reason +' '                    "; the Mac is locked already");'
expect fail hostkit/v.cpp "$multi" 2
expect fail hostkit/input/z1.cpp '      Log::info("no Apps or Launchpad here");'
expect fail core/z2.cpp 'Log::info("keys: Cmd+Space opens Spotlight");'
expect fail hostkit/z3.cpp '  lockLine_.write("lock: " + reason + "; the Mac is locked already");'
expect fail platform/linux/z4.cpp 'tavrin::Log::info("curtain: the Dock stays hidden");'
expect fail app/tray/z5.cpp 'Log::info("shortcut ⌘V pressed");'
expect pass hostkit/z6.cpp 'Log::info("settings: muteMacWhileSending=" + std::string(on ? "true" : "false"));'
expect pass hostkit/z7.cpp 'Log::info(std::string("shelf: ") + ShelfIntake::thisMacKind + " copy from this computer");'
expect pass core/z8.cpp 'Log::info("wake: relay mac-mini.tail.ts.net answered; DockSwipe idle");'
expect pass hostkit/z9.cpp 'constexpr const char* kind = "Mac";'
printf -v notLog '%s\n' '  // Log::info("the Mac") is no statement' '  auto key = "macKey";'
expect pass app/tray/z10.cpp "$notLog"

if ((failures)); then
  echo "$failures case(s) wrong"
  exit 1
fi
echo "all cases as expected"
