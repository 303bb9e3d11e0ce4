#!/usr/bin/env bash
# Sets up, builds the debug configuration with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test, the network side's tests under ThreadSanitizer and the fuzz targets, and
# builds the optimised release with warnings as errors (the optimiser finds warnings the debug
# build cannot); then the Windows stage. TAVREN_JOBS sets the jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
# The compiler cache keys objects by paths relative to this clone, so a fresh clone in
# another folder (as CI's is) finds the objects an earlier build left.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true

jobs=${TAVREN_JOBS:-$(nproc)}
export TAVREN_JOBS=$jobs
phase_started=$SECONDS
phase_times=()
phase() {
  phase_times+=("test.sh: $1 took $((SECONDS - phase_started)) s")
  echo "${phase_times[-1]}"
  phase_started=$SECONDS
}
# Every phase's time again at the end, and the whole run's, whether it passed or not.
times_at_exit() {
  local status=$?
  ((${#phase_times[@]})) && printf '%s\n' "${phase_times[@]}"
  echo "test.sh: the whole run took $SECONDS s ($([[ $status == 0 ]] && echo passed || echo failed))"
}
trap times_at_exit EXIT

build=build/test
bash scripts/configure_test_build.sh "$build"
cmake --build "$build" -j "$jobs"
phase "the debug build"

# GCC 12's runtime misreads some dynamic TLS blocks (Mesa's, for one) as an old glibc header
# and its leak check's tracer then crashes at exit; not intercepting __tls_get_addr avoids it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Each entry once; only the window suites' entries get a second try, printed when it is needed.
bash scripts/run_tests.sh "$build" "$jobs"
phase "the tests"

# The network side again under ThreadSanitizer, on runtimes of several threads.
bash scripts/tsan.sh
phase "the ThreadSanitizer run"

if [[ -x scripts/fuzz.sh ]]; then
  bash scripts/fuzz.sh
  phase "fuzzing"
fi

# Build only, and only what ships or is timed: the programs, the demo deployment's and the
# window tests' helper programs, and the benchmarks. The tests ran above; building them again
# optimised would take nearly half of this phase.
release=build/release-check
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREN_WERROR=ON -DCMAKE_UNITY_BUILD=ON \
  >/dev/null
mapfile -t release_targets < <(bash scripts/release_targets.sh "$release")
cmake --build "$release" -j "$jobs" --target "${release_targets[@]}"
phase "the release build"

# The modules that run on Windows so far, cross-built with mingw-w64 and tested under Wine
# (the toolchain and the cross-built libraries are cached; scripts/windows.sh).
bash scripts/windows.sh
phase "the Windows stage"
