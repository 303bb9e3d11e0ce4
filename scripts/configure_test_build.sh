#!/usr/bin/env bash
# Configures the debug build with AddressSanitizer and UndefinedBehaviorSanitizer in the folder
# $1 (scripts/test.sh's; scripts/wine_window_tests.sh's test program comes from it too).
set -euo pipefail
cd "$(dirname "$0")/.."
# Line tables are enough for the sanitizers' stack traces and compile faster than full debug info;
# unity builds compile the shared headers once per few sources instead of once per source.
# A sanitized test program costs about a second of CPU to start and end, more than most tests
# take, so each suite's tests share one process (those that bound the heap run alone). The
# benchmarks are built by the release check, where they are timed.
cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVREN_SANITIZE=ON -DTAVREN_WERROR=ON \
  -DTAVREN_SUITE_PROCESSES=ON -DTAVREN_BENCH=OFF -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_C_FLAGS_DEBUG=-g1 >/dev/null
