#!/usr/bin/env bash
# Wine beside this machine, in one run, each program built the same way for both (debug,
# undefined behaviour trapped, the standard library's checks). Run scripts/windows.sh first.
# - The client settings' locked read-modify-write: the concurrency tests' updater, run with a
#   count of 1 and of N updates on a fresh APPDATA; an update's time is the difference over
#   N - 1, so that the start of the process (and of Wine) stays out.
# - The capture of the demo deployment's two screens (this machine's tavren-demo-peers on
#   loopback), from the broker connect (the client's "tavren-client invoked" line, just before
#   it) to its first PNG on disk, the median of TAVREN_BENCH_CAPTURES runs; each picture is
#   checked against the host's pattern of its number, as the capture tests check it.
# - A QUIC stream's bulk receive rate on loopback (quic's disabled throughput report).
set -euo pipefail
cd "$(dirname "$0")/.."

count=${TAVREN_BENCH_UPDATES:-200}
jobs=${TAVREN_JOBS:-$(nproc)}
captures=${TAVREN_BENCH_CAPTURES:-5}
modules="platform;env;build_info;json;client_settings;trust;protocol;quic;brokerd;relay;session;adaptive;media;client"
checks="-fsanitize=undefined -fsanitize-undefined-trap-on-error -D_GLIBCXX_ASSERTIONS"
twin=build/windows-twin
cmake -S . -B "$twin" -G Ninja -DTAVREN_MODULES="$modules" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS="$checks" -DCMAKE_C_FLAGS="$checks" \
  -DCMAKE_CXX_FLAGS_DEBUG=-g0 -DCMAKE_C_FLAGS_DEBUG=-g0 >/dev/null
cmake --build "$twin" -j "$jobs" --target tavren_settings_updater tavren-client tavren-demo-peers \
  tavren_quic_tests >/dev/null

export WINEPREFIX=$PWD/build/windows/wine-prefix
export WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1 &
trap 'kill $peers 2>/dev/null || true; wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
peers=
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

# The demo deployment, for both clients.
"$twin/tests/peers/demo/tavren-demo-peers" --seconds 600 >"$scratch/peers.txt" &
peers=$!
for _ in $(seq 300); do [[ $(wc -l <"$scratch/peers.txt") -ge 2 ]] && break; sleep 0.1; done
broker=$(awk '/^broker /{print $2}' "$scratch/peers.txt")
roots=$(awk '/^roots /{print $2}' "$scratch/peers.txt")

# Milliseconds from the invocation line to the first PNG of one capture into `out`; the
# pictures are checked, and a wrong one ends the run.
capture_ms() {
  local out=$1 roots_arg=$2 png_arg=$3
  shift 3
  rm -rf "$out" && mkdir -p "$out"
  NO_COLOR=1 TAVREN_CLIENT_LOG_DIR=off TAVREN_TLS_ROOTS="$roots_arg" "$@" --max-monitors 2 \
    capture "$broker" demo-tenant demo-credential demo-desktop "$png_arg" >"$out/console.txt" 2>&1
  python3 scripts/windows_bench_capture.py "$out/console.txt" "$out/screen.png" "$out/screen.m1.png"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

linux_runs=() wine_runs=()
wine_roots=$(winepath -w "$roots")
for _ in $(seq "$captures"); do
  linux_runs+=("$(capture_ms "$scratch/linux" "$roots" "$scratch/linux/screen.png" \
    "$twin/src/client/tavren-client")")
  wine_runs+=("$(capture_ms "$scratch/wine" "$wine_roots" "$(winepath -w "$scratch/wine")\\screen.png" \
    wine build/windows/src/client/tavren-client.exe)")
done
linux_ms=$(printf '%s\n' "${linux_runs[@]}" | median)
wine_ms=$(printf '%s\n' "${wine_runs[@]}" | median)
echo "capture, broker connect to first PNG (median of $captures): this machine ${linux_ms} ms," \
  "Wine ${wine_ms} ms, ratio $(awk -v w="$wine_ms" -v l="$linux_ms" 'BEGIN { printf "%.1f", w / l }')"

rate() {
  "$@" --gtest_also_run_disabled_tests --gtest_filter='StreamThroughput.*' |
    awk '/^stream receive:/ {print $3}'
}
linux_rate=$(rate "$twin/src/quic/tavren_quic_tests")
wine_rate=$(rate wine build/windows/src/quic/tavren_quic_tests.exe)
echo "stream receive on loopback: this machine ${linux_rate} MB/s, Wine ${wine_rate} MB/s," \
  "ratio $(awk -v w="$wine_rate" -v l="$linux_rate" 'BEGIN { printf "%.1f", l / w }')"
