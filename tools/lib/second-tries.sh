# Sourced by tools/test: runs the tests of the build folder it is called in.
# A few live tests on real services (the input methods' key order, PipeWire's
# timing; CTest label "live", given in tests/CMakeLists.txt) still fail now
# and then on a machine that runs the whole suite at once, so a live test
# that fails is run once more, alone with the other live tests that failed;
# a unit test, or a tree check, that fails fails the run at once. Every test
# that passed only on its second run is named under its own heading at the
# end, and the closing line counts it passed: a test that fails twice fails
# the run, with ctest's words and status.
#   ctest_with_second_tries <ctest options for both runs> -- <options for the first run only>
ctest_with_second_tries() {
  local both=() first=()
  while (($#)) && [[ $1 != -- ]]; do
    both+=("$1")
    shift
  done
  if (($#)); then shift; fi
  first=("$@")
  local failedLog=Testing/Temporary/LastTestsFailed.log
  local output status=0
  output=$(mktemp)
  rm -f "$failedLog"
  ctest --output-on-failure "${both[@]}" "${first[@]}" | tee "$output" || status=${PIPESTATUS[0]}
  if ((status == 0)) || [[ ! -s $failedLog ]]; then
    rm -f "$output"
    return "$status"
  fi
  local total failed=() retried=() again=() passedSecond=() still=() name
  total=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$output" | tail -n 1)
  rm -f "$output"
  mapfile -t failed < <(sed 's/^[0-9]*://' "$failedLog")
  # The failed tests that carry the label (ctest's --rerun-failed would
  # take them all, whatever the label asked).
  local live=()
  mapfile -t live < <(ctest -N -L '^live$' "${both[@]}" | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p')
  for name in "${failed[@]}"; do
    if [[ " ${live[*]} " == *" $name "* ]]; then retried+=("$name"); fi
  done
  if ((${#retried[@]} == 0)) || [[ -z $total ]]; then
    return "$status"
  fi
  echo
  echo "Trying the live tests that failed once more: ${retried[*]}"
  local pattern
  pattern=$(printf '%s\n' "${retried[@]}" | sed 's/[][\.^$*+?(){}|]/\\&/g' | paste -sd '|')
  if ! ctest --output-on-failure -R "^($pattern)\$" "${both[@]}"; then
    mapfile -t again < <(sed 's/^[0-9]*://' "$failedLog")
  fi
  for name in "${retried[@]}"; do
    if [[ " ${again[*]} " != *" $name "* ]]; then passedSecond+=("$name"); fi
  done
  for name in "${failed[@]}"; do
    if [[ " ${passedSecond[*]} " != *" $name "* ]]; then still+=("$name"); fi
  done
  echo
  if ((${#passedSecond[@]})); then
    echo "Passed only on their second run (failed once, look at their first output above):"
    printf '  %s\n' "${passedSecond[@]}"
    echo
  fi
  # The whole run's closing line, in ctest's words.
  local passed=$((total - ${#still[@]}))
  local percent=$(((passed * 100 + total / 2) / total))
  if ((${#still[@]} && percent > 99)); then percent=99; fi
  echo "${percent}% tests passed, ${#still[@]} tests failed out of ${total}"
  if ((${#still[@]} == 0)); then
    return 0
  fi
  echo
  echo "The following tests FAILED:"
  printf '\t%s\n' "${still[@]}"
  return 8
}
