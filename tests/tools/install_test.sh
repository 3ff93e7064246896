#!/usr/bin/env bash
# `cmake --install` into a staging folder, as a package build does: every
# program, both desktop entries (the host's taking the copy links) and the
# icon the host's entry names.
#   install_test.sh <build folder>
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
failures=0
for file in usr/bin/QelHost usr/bin/tavrin-input-guard usr/bin/tavrin-sound-guard usr/bin/TavrinLinkWidget \
  usr/share/applications/jp.fenwit.corvane.host.desktop \
  usr/share/applications/jp.fenwit.corvane.host.widget.clipboard.desktop \
  usr/share/icons/hicolor/scalable/apps/jp.fenwit.corvane.host.svg; do
  if [[ ! -e $stage/$file ]]; then
    echo "not installed: /$file"
    failures=$((failures + 1))
  fi
done
for program in QelHost tavrin-input-guard tavrin-sound-guard TavrinLinkWidget; do
  [[ -x $stage/usr/bin/$program ]] || { echo "not executable: $program"; failures=$((failures + 1)); }
done
entry=$stage/usr/share/applications/jp.fenwit.corvane.host.desktop
grep -qx 'MimeType=x-scheme-handler/tavrin-link;' "$entry" || { echo "the host's entry takes no copy links"; failures=$((failures + 1)); }
grep -qx 'Icon=jp.fenwit.corvane.host' "$entry" || { echo "the host's entry names another icon"; failures=$((failures + 1)); }
if command -v desktop-file-validate >/dev/null; then
  for desktop in "$stage"/usr/share/applications/*.desktop; do
    desktop-file-validate "$desktop" || failures=$((failures + 1))
  done
fi
if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed: programs, desktop entries and icon"
