#!/usr/bin/env bash
# The Windows stage: sets up the cross toolchain, Wine and the cross-built libraries
# (scripts/setup_windows.sh, cached), builds the modules that run on Windows so far for
# x86_64-w64-mingw32, and runs their tests under Wine in a Wine prefix of the build's own; then
# the viewer's window tests of this machine's debug build against tavren-client.exe.
# mingw has no AddressSanitizer: the build traps on undefined behaviour and checks the
# standard library's preconditions instead. TAVREN_JOBS sets the jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${TAVREN_JOBS:-$(nproc)}
prefix=$(bash scripts/setup_windows.sh | tail -1)

build=${TAVREN_WINDOWS_BUILD:-build/windows}
modules="platform;env;build_info;json;client_settings;trust;protocol;quic;brokerd;relay;session;adaptive;media;client;desktop"
# `windows.sh package`: the folder a Windows user runs (scripts/windows_package.sh), no tests.
if [[ ${1:-} == package ]]; then exec bash scripts/windows_package.sh "$modules"; fi
# The libraries' places are cached by the configure: a new set of them starts it afresh.
if ! grep -qxF "TAVREN_WINDOWS_PREFIX:UNINITIALIZED=$prefix" "$build/CMakeCache.txt" 2>/dev/null; then
  rm -f "$build/CMakeCache.txt"
fi
checks="-fsanitize=undefined -fsanitize-undefined-trap-on-error -D_GLIBCXX_ASSERTIONS"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTAVREN_WINDOWS_PREFIX="$prefix" -DTAVREN_MODULES="$modules" -DCMAKE_BUILD_TYPE=Debug \
  -DTAVREN_WERROR=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS="$checks" -DCMAKE_C_FLAGS="$checks" \
  -DCMAKE_CXX_FLAGS_DEBUG=-g0 -DCMAKE_C_FLAGS_DEBUG=-g0 >/dev/null
# A prefix of the build's own, made once, for the tests; without Mono and Gecko, which the
# tests never need.
export WINEPREFIX=$PWD/$build/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot --init >/dev/null 2>&1
  # Its server must be gone first: the one below would not start beside it, and once it went
  # during the build, the first test would start a server of its own.
  wineserver -w
fi
# Wine's fonts folder has none for other scripts. The launcher falls back to Windows 10's fonts
# by their file names, so this machine's fonts stand in for them under those names: DejaVu Sans
# for Segoe UI (Greek, Cyrillic, Arabic) and WenQuanYi Micro Hei for Microsoft YaHei (CJK).
stand_in_font() {
  local family=$1 windows_name=$2 file
  file=$(fc-match -f '%{file}' "$family:lang=${3:-en}" 2>/dev/null) || return 0
  if [[ -f $file ]]; then cp -u "$file" "$WINEPREFIX/drive_c/windows/Fonts/$windows_name"; fi
}
stand_in_font "DejaVu Sans" segoeui.ttf
stand_in_font "WenQuanYi Micro Hei" msyh.ttc zh-cn
# The tests that show windows (label "display") draw them through Wine's X11 driver, on an X
# server of the run's own; the others run without one, as before. Wine's desktop takes the
# display of the server's first program, so each kind has a server of its own, one after the
# other.
display_file=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
display=:$(head -1 "$display_file")
rm -f "$display_file"
unset DISPLAY
cmake --build "$build" -j "$jobs"

# Runs the tests that ctest's arguments pick. Each test program is one entry, its tests in one
# Wine process. A Wine process now and then hangs as it exits after its tests passed (seen
# under load): a program that times out runs once more, and the programs of a failed run run
# again, three runs at most, so a real failure still fails the stage.
run_tests() {
  # One server for the run, started here and detached: a server that a test started would
  # hold ctest's output pipe open, and that test would wait for it to go until its time-out.
  wineserver -p </dev/null >/dev/null 2>&1 &
  # The prefix's services start with its first program: start them before ctest, so that the
  # first test program does not wait on them.
  timeout 180 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  local again=() passed=1 failed_log=$build/Testing/Temporary/LastTestsFailed.log flaky=()
  for attempt in 1 2 3; do
    if ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 \
      --repeat after-timeout:2 "$@" "${again[@]}"; then
      passed=0
      break
    fi
    echo "windows.sh: run $attempt of the tests under Wine failed" >&2
    # The later runs run only these again.
    ((attempt == 1)) && [[ -f $failed_log ]] && mapfile -t flaky < <(cut -d: -f2- "$failed_log")
    again=(--rerun-failed)
  done
  # Seen, not hidden: each program that passed only when run again.
  if ((passed == 0 && ${#flaky[@]})); then
    printf 'windows.sh: passed only on a later run: %s\n' "${flaky[@]}"
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  return $passed
}
run_tests -LE display
(export DISPLAY=$display && run_tests -L display)
# The viewer's window tests of this machine's build, driving tavren-client.exe under Wine on X
# servers of their own.
bash scripts/wine_window_tests.sh "$build"
