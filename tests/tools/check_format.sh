#!/usr/bin/env bash
# The format check of tools/check-includes, as a test: skipped (exit 77)
# while the marker .format-pending at the repository's root says the tree has
# not been formatted yet; strict once it is gone.
#   check_format.sh <root>
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
if [[ -f $root/.format-pending ]]; then
  echo "skipped: the tree is not formatted yet (.format-pending); tools/format formats it, then remove the marker"
  exit 77
fi
exec "$(dirname "$0")/../../tools/check-includes" --format "$root"
