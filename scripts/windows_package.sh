#!/usr/bin/env bash
# The folder a Windows user runs: builds the programs for x86_64-w64-mingw32 as a release (in a
# build folder of its own, without tests) and makes build/windows/dist/Tavren/ and
# build/windows/dist/Tavren.zip from them (scripts/windows_folder.sh). The launcher's fonts come
# from `bash scripts/setup.sh run`.
#   bash scripts/windows.sh package     (TAVREN_JOBS sets the jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${TAVREN_JOBS:-$(nproc)}
prefix=$(bash scripts/setup_windows.sh | tail -1)
modules=$1
build=${TAVREN_WINDOWS_PACKAGE_BUILD:-build/windows-release}

if ! grep -qxF "TAVREN_WINDOWS_PREFIX:UNINITIALIZED=$prefix" "$build/CMakeCache.txt" 2>/dev/null; then
  rm -f "$build/CMakeCache.txt"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTAVREN_WINDOWS_PREFIX="$prefix" -DTAVREN_MODULES="$modules" -DCMAKE_BUILD_TYPE=Release \
  -DTAVREN_WERROR=ON -DTAVREN_TESTS=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j "$jobs" --target tavren tavren-client
bash scripts/windows_folder.sh build/windows/dist "$prefix" "$build/src/desktop/tavren.exe" \
  "$build/src/client/tavren-client.exe"
