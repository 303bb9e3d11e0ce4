#!/usr/bin/env bash
# Sets up, builds the optimised release and runs the viewer's main job: a capture of both
# screens of the demo deployment (a broker and a media host on loopback, showing a moving
# test picture on two monitors). With arguments, runs tavren-client with them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREN_TESTS=ON -DTAVREN_BENCH=OFF \
  >/dev/null
cmake --build "$build" -j "${TAVREN_JOBS:-$(nproc)}" --target tavren-client tavren-demo-peers
client="$build/src/client/tavren-client"
if [ "$#" -gt 0 ]; then
  exec "$client" "$@"
fi

out_dir="${TAVREN_DEMO_OUT:-$build/demo-capture}"
mkdir -p "$out_dir"
rm -f "$out_dir"/screen*.png

coproc PEERS { exec "$build/tests/peers/demo/tavren-demo-peers" --seconds 120; }
peers_pid=$PEERS_PID
trap 'kill "$peers_pid" 2>/dev/null || true; wait "$peers_pid" 2>/dev/null || true' EXIT
read -r _ broker <&"${PEERS[0]}"
read -r _ roots <&"${PEERS[0]}"

TAVREN_TLS_ROOTS="$roots" "$client" --max-monitors 2 capture "$broker" demo-tenant \
  demo-credential demo-desktop "$out_dir/screen.png"

echo "The pictures were saved in $(cd "$out_dir" && pwd):"
for picture in "$out_dir"/screen*.png; do
  echo "  $(cd "$(dirname "$picture")" && pwd)/$(basename "$picture")"
done
