#!/usr/bin/env bash
# Prints the executables of a configured Ninja build that are not test programs, one per line:
# the programs, their helper programs and the benchmarks.
#   bash scripts/release_targets.sh <build folder>
set -euo pipefail
build=$1
# CMake names each executable's link rule <LANG>_EXECUTABLE_LINKER__<target>_<configuration>.
ninja -C "$build" -t rules | sed -nE 's/^[A-Z]+_EXECUTABLE_LINKER__(.+)_[A-Za-z]+$/\1/p' |
  grep -vE '_tests$' | sort -u
