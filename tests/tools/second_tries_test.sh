#!/usr/bin/env bash
# tools/test's second tries on a small CTest project of the test's own: a
# live test that fails once passes the run and is named under its heading,
# a unit test that fails once is not tried again and fails the run, and a
# live test that fails twice fails it, with ctest's closing words and status.
#   second_tries_test.sh <tools/lib/second-tries.sh>
set -euo pipefail
script=$(realpath "${1:-$(dirname "$0")/../../tools/lib/second-tries.sh}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Each test fails on its first run when named in FAIL_ONCE (a marker file
# says it ran before) and on every run when named in FAIL_ALWAYS.
mkdir -p "$work/project"
cat >"$work/project/t.sh" <<'TEST'
#!/bin/sh
name=$1
marker="$MARKERS/$name"
case " $FAIL_ALWAYS " in *" $name "*) exit 1 ;; esac
case " $FAIL_ONCE " in *" $name "*) [ -e "$marker" ] || { touch "$marker"; exit 1; } ;; esac
exit 0
TEST
chmod +x "$work/project/t.sh"
cat >"$work/project/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(second_tries NONE)
enable_testing()
foreach(name unit_a unit_b live_a live_b)
  add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/t.sh ${name})
endforeach()
set_tests_properties(live_a live_b PROPERTIES LABELS live)
# A label that only contains the word is not the live label.
set_tests_properties(unit_b PROPERTIES LABELS alive)
PROJECT
cmake -S "$work/project" -B "$work/build" >/dev/null

# run <fail once> <fail always>: the run's output in $work/out, its status echoed.
run() {
  rm -rf "$work/markers"
  mkdir -p "$work/markers"
  local status=0
  (cd "$work/build" && source "$script" &&
    MARKERS=$work/markers FAIL_ONCE=$1 FAIL_ALWAYS=$2 ctest_with_second_tries -j 2 -- "${@:3}") >"$work/out" 2>&1 ||
    status=$?
  echo "$status"
}
heading="Passed only on their second run"
lastLine() { grep -v '^[[:space:]]*$' "$work/out" | grep -E 'tests passed|^	' | tail -n 1; }
closing() { grep -E '% tests passed' "$work/out" | tail -n 1; }
below() { sed -n "/^$heading/,/^\$/p" "$work/out" | tail -n +2 | sed 's/^ *//;/^$/d' | tr '\n' ' '; }

status=$(run "" "")
[[ $status == 0 ]] || fail "all passing: status $status"
grep -q "$heading" "$work/out" && fail "all passing: the heading is printed"
[[ $(closing) == "100% tests passed, 0 tests failed out of 4" ]] || fail "all passing: closing line '$(closing)'"

status=$(run "live_a" "")
[[ $status == 0 ]] || fail "a live test failing once: status $status"
[[ $(below) == "live_a " ]] || fail "a live test failing once: named '$(below)'"
[[ $(closing) == "100% tests passed, 0 tests failed out of 4" ]] || fail "a live test failing once: '$(closing)'"
[[ $(tail -n 1 "$work/out") == "100% tests passed, 0 tests failed out of 4" ]] || fail "the closing line is not last"

status=$(run "unit_a unit_b live_b" "")
[[ $status != 0 ]] || fail "unit tests failing once: the run passed"
[[ $(below) == "live_b " ]] || fail "unit tests failing once: the heading names '$(below)'"
[[ $(closing) == "50% tests passed, 2 tests failed out of 4" ]] || fail "unit tests failing once: '$(closing)'"
[[ -e $work/markers/unit_a && $(grep -c "unit_a" "$work/out") -ge 1 ]] || fail "unit_a did not run"
grep -qE "^[[:space:]]+unit_a$" "$work/out" || fail "unit_a is not listed failed"

status=$(run "live_a" "live_b")
[[ $status != 0 ]] || fail "a live test failing twice: the run passed"
[[ $(below) == "live_a " ]] || fail "a live test failing twice: the heading names '$(below)'"
[[ $(closing) == "75% tests passed, 1 tests failed out of 4" ]] || fail "a live test failing twice: '$(closing)'"
sed -n '/The following tests FAILED:/,$p' "$work/out" | tail -n +2 | grep -q "live_b" ||
  fail "a live test failing twice is not listed failed last"

# The first run's own options (a filter) stay with it.
status=$(run "live_a" "" -R live)
[[ $status == 0 ]] || fail "a filtered run: status $status"
[[ $(closing) == "100% tests passed, 0 tests failed out of 2" ]] || fail "a filtered run: '$(closing)'"

if ((failures)); then
  cat "$work/out"
  echo "$failures failure(s)"
  exit 1
fi
echo "second tries: live tests only, named when they passed only then, the closing line true"
