#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer and runs each for a short, bounded time
# over its committed seed corpus (fuzz/corpus/<target>/).
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
targets=(fuzz/*.cpp)
((${#targets[@]})) || exit 0

seconds=${TAVREN_FUZZ_SECONDS:-8}
build=build/fuzz
# A unity build, as the others are: it halves the clang build's processor time (610 s against
# 1,202 s on 2 cores from an empty compiler cache).
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=ON \
  -DTAVREN_SANITIZE=ON -DTAVREN_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DTAVREN_TESTS=OFF -DTAVREN_BENCH=OFF >/dev/null
jobs=${TAVREN_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs" --target fuzz_all

# One target per job at a time; each report is printed whole once its run ends, under a lock,
# so that reports of targets that end together never interleave.
print_lock=$(mktemp)
trap 'rm -f "$print_lock"' EXIT
run_one() {
  local source=$1 name corpus work log report status=0
  name=$(basename "$source" .cpp)
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  log=$(mktemp)
  [[ -d $corpus ]] && cp -r "$corpus"/. "$work"/
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" >"$log" 2>&1 || status=$?
  report=$(mktemp)
  {
    echo "fuzz: $name for ${seconds}s"
    if ((status == 0)); then tail -n 12 "$log"; else cat "$log"; fi
  } >"$report"
  flock "$print_lock" cat "$report"
  rm -rf "$work" "$log" "$report"
  return "$status"
}
export -f run_one
export build seconds print_lock
printf '%s\0' "${targets[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'run_one "$1"' _
