#!/usr/bin/env bash
# Builds the targets given in this machine's optimised release (build/release), the programs'
# objects compiled with the same flags as in the release that CI builds, so that each build
# finds the other's in the compiler cache; neither the tests nor the benchmarks are configured
# (GoogleTest is not needed). TAVREN_JOBS sets the jobs (default: one per core).
#   bash scripts/release_build.sh <target>...
set -euo pipefail
cd "$(dirname "$0")/.."
# The compiler cache keys objects by paths relative to this clone, so a fresh clone in
# another folder (as CI's is) finds the objects an earlier build left.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREN_WERROR=ON -DTAVREN_TESTS=OFF \
  -DTAVREN_BENCH=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j "${TAVREN_JOBS:-$(nproc)}" --target "$@"
