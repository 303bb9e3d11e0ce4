#!/usr/bin/env bash
# Sets up, builds the optimised release and runs the viewer's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
exec "$build/src/client/tavren-client" "${@:---help}"
