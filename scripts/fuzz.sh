#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer and runs each for a short, bounded time
# over its committed seed corpus (fuzz/corpus/<target>/).
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
targets=(fuzz/*.cpp)
((${#targets[@]})) || exit 0

seconds=${TAVREN_FUZZ_SECONDS:-12}
build=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTAVREN_SANITIZE=ON -DTAVREN_FUZZ=ON -DTAVREN_TESTS=OFF -DTAVREN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_all

for source in "${targets[@]}"; do
  name=$(basename "$source" .cpp)
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  [[ -d $corpus ]] && cp -r "$corpus"/. "$work"/
  echo "fuzz: $name for ${seconds}s"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" 2>&1 | tail -n 12
  rm -rf "$work"
done
