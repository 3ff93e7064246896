#!/usr/bin/env bash
# What tools/run answers before it installs or builds anything: its usage,
# an unknown option, and a port another program holds (said at once, with
# status 1, never after configuring the build).
#   run_test.sh <source folder>
set -euo pipefail
source_dir=${1:-$(dirname "$0")/../..}
run=$source_dir/tools/run
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

output=$("$run" --help) || fail "--help: exit status $?"
[[ $output == "usage: tools/run"* ]] || fail "--help printed: $output"
[[ $output == *TAVRIN_PORT* ]] || fail "--help does not name TAVRIN_PORT: $output"

status=0
errors=$("$run" --what 2>&1 >/dev/null) || status=$?
((status == 2)) || fail "an unknown option: exit status $status"
[[ $errors == *"unknown option --what"* ]] || fail "an unknown option said: $errors"

# A listener of this test's own on 127.0.0.1, ended by its PID.
if command -v python3 >/dev/null; then
  ready=$(mktemp)
  python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
while True:
    s.accept()[0].close()
' "$ready" &
  holder=$!
  trap 'kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null || true; rm -f "$ready"' EXIT
  for _ in $(seq 100); do
    [[ -s $ready ]] && break
    sleep 0.1
  done
  port=$(cat "$ready")
  status=0
  started=$SECONDS
  errors=$(TAVRIN_PORT=$port timeout 60 "$run" 2>&1 >/dev/null) || status=$?
  ((status == 1)) || fail "a taken port: exit status $status"
  [[ $errors == "tools/run: port $port on 127.0.0.1 is taken"* ]] || fail "a taken port said: $errors"
  ((SECONDS - started < 30)) || fail "a taken port took $((SECONDS - started)) s"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "tools/run: usage, unknown option and taken port answered"
