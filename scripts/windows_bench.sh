#!/usr/bin/env bash
# The client settings' locked read-modify-write under Wine beside the same on this machine, in
# one run: one program (the concurrency tests' updater) built the same way for both (debug,
# undefined behaviour trapped, the standard library's checks), each run with a count of 1 and
# of N updates on a fresh APPDATA; an update's time is the difference over N - 1, so that the
# start of the process (and of Wine) stays out. Run scripts/windows.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."

count=${TAVREN_BENCH_UPDATES:-200}
jobs=${TAVREN_JOBS:-$(nproc)}
modules="platform;env;build_info;json;client_settings"
checks="-fsanitize=undefined -fsanitize-undefined-trap-on-error -D_GLIBCXX_ASSERTIONS"
twin=build/windows-twin
cmake -S . -B "$twin" -G Ninja -DTAVREN_MODULES="$modules" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS="$checks" -DCMAKE_C_FLAGS="$checks" \
  -DCMAKE_CXX_FLAGS_DEBUG=-g0 -DCMAKE_C_FLAGS_DEBUG=-g0 >/dev/null
cmake --build "$twin" -j "$jobs" --target tavren_settings_updater >/dev/null

export WINEPREFIX=$PWD/build/windows/wine-prefix
export WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1 &
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
scratch=$(mktemp -d)

# Milliseconds of one run of `updates` updates on a fresh settings folder.
run_ms() {
  local updates=$1
  shift
  rm -rf "$scratch/appdata" && mkdir -p "$scratch/appdata"
  local start end
  start=$(date +%s%N)
  APPDATA=$scratch/appdata "$@" bench "$updates"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

per_update_us() {
  local one many
  one=$(run_ms 1 "$@")
  many=$(run_ms "$count" "$@")
  echo $(((many - one) * 1000 / (count - 1)))
}

linux_us=$(per_update_us "$twin/src/client_settings/tavren_settings_updater")
# Wine takes the Unix folder for APPDATA as a path on its drive Z:.
wine_us=$(per_update_us wine build/windows/src/client_settings/tavren_settings_updater.exe)
echo "locked settings update ($count in a row): this machine ${linux_us} us, Wine ${wine_us} us," \
  "ratio $(awk -v w="$wine_us" -v l="$linux_us" 'BEGIN { printf "%.1f", w / l }')"
