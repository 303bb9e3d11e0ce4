#!/usr/bin/env bash
# Runs every CTest entry of the build folder $1 once, with $2 jobs; further arguments go to that
# run (-R to run some entries only). The window suites named below drive real programs through
# an X server with xdotool, and on a machine loaded past its cores a click or a chord can land
# between two of a program's frames in a way a person's never does: an entry of theirs that
# fails runs once more, and one that then passes is printed as such, so the flake is seen. Any
# other entry that fails fails the run at once.
set -euo pipefail
build=$1
jobs=$2
shift 2

window_suites=(
  ConnectionEditorWindowTest DeploymentsTabWindowTest DesktopsPageWindowTest LauncherProcessTest
  LauncherWindowTest RaiseSessionWindow SettingsPageWindowTest ViewerDisplaysBinaryTest
  ViewerInputBinaryTest ViewerMonitorsBinaryTest ViewerWindowBinaryTest ViewerWindowDriverTest
)
window_entry="^($(IFS='|' && echo "${window_suites[*]}"))\\."

failed_log=$build/Testing/Temporary/LastTestsFailed.log
first_output=$(mktemp)
second_output=$(mktemp)
trap 'rm -f "$first_output" "$second_output"' EXIT

# The names of the entries the last ctest run failed, one a line ("<number>:<name>" in its log).
last_failed() {
  [[ -f $failed_log ]] && cut -d: -f2- "$failed_log"
  return 0
}

# An entry's name as a regular expression that matches it alone.
exact() {
  printf '^%s$' "$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1")"
}

# Only a guard against a hang: a window suite's entry runs its tests in one process, and on a
# machine loaded past its cores each of them took 30 to 220 s, a suite more than 300 s.
timeout=900
rm -f "$failed_log"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout "$timeout" "$@" |
  tee "$first_output" || status=$?
((status == 0)) && exit 0
total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$first_output" | tail -n 1)
mapfile -t failed < <(last_failed)
if ((${#failed[@]} == 0)) || [[ -z $total ]]; then
  echo "test.sh: ctest failed before it ran the tests"
  exit 1
fi

window=()
for entry in "${failed[@]}"; do
  if [[ $entry =~ $window_entry ]]; then
    window+=("$entry")
  else
    echo "test.sh: failed: $entry"
    status=-1
  fi
done
((status == -1)) && exit 1

echo "test.sh: the window entries that failed run once more: ${window[*]}"
names=()
for entry in "${window[@]}"; do names+=("$(exact "$entry")"); done
rm -f "$failed_log"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout "$timeout" \
  -R "$(IFS='|' && echo "${names[*]}")" | tee "$second_output" || true
if ! grep -q " tests failed out of ${#window[@]}\$" "$second_output"; then
  echo "test.sh: the second try did not run the ${#window[@]} entries"
  exit 1
fi
mapfile -t still_failing < <(last_failed)
for entry in "${window[@]}"; do
  if printf '%s\n' "${still_failing[@]}" | grep -qxF -- "$entry"; then
    echo "test.sh: failed twice: $entry"
  else
    echo "test.sh: passed only on its second try: $entry"
  fi
done
failures=${#still_failing[@]}
echo "test.sh: in all, $(((total - failures) * 100 / total))% tests passed," \
  "$failures tests failed out of $total"
((failures == 0))
