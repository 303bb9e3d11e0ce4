#!/usr/bin/env bash
# The viewer's window under Wine beside this machine, in one run, each program an optimised
# release (this machine's from scripts/release_build.sh, the Windows one from
# `scripts/windows.sh package`'s build), both drawing on one Xvfb with openbox of the run's own:
# - the demo window's frame time: the viewer with no argument, its DEBUG line of the gaps
#   between the main window's last 600 presents;
# - the frame latency of the window latency benchmark (bench_client's BM_ViewerReadToShown):
#   the viewer connected through this machine's demo broker to a loopback host playing the
#   1080p60 H.264 sample at 60 pictures a second, its DEBUG line "client latency: from a
#   packet read to its picture shown" over the last 600 frames.
# Each viewer runs 13 s (3 s to settle, 10 s measured, as the benchmark) and its last line is
# read; p50 and p95 of TAVREN_BENCH_RUNS runs (default 3) alternating the two, and their medians.
# The viewers' consoles are kept in the folder $TAVREN_BENCH_LOGS when it is set.
#   taskset -c 2-13 bash scripts/windows_bench_window.sh
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${TAVREN_BENCH_RUNS:-3}
seconds=13
sample=tests/fixtures/video_bench/h264_1080p.pkts
# The builds' own lines go to the standard error, the figures to the output.
bash scripts/release_build.sh tavren-client tavren-demo-peers >&2
bash scripts/windows.sh package >&2
linux_client=build/release/src/client/tavren-client
wine_client=${TAVREN_WINDOWS_PACKAGE_BUILD:-build/windows-release}/src/client/tavren-client.exe
root=$PWD

# The display, the prefix and their clean-up, as the Wine checks have them.
source tests/windows/wine_display_test.sh
peers=
trap '[[ -n $peers ]] && kill "$peers" 2>/dev/null; cleanup' EXIT
start_display
prefix_copy=build/windows/wine-prefix
[[ -f $prefix_copy/system.reg ]] || prefix_copy=
use_own_prefix "$prefix_copy"
# The prefix's services start with its first program, before anything is timed.
timeout 180 wine cmd /c exit </dev/null >/dev/null 2>&1 || true

"$root/build/release/tests/peers/demo/tavren-demo-peers" --seconds 3600 --video "$sample" \
  >"$work/peers.log" 2>&1 &
peers=$!
wait_for sh -c "grep -q '^roots ' '$work/peers.log'" || fail "the demo peers did not start"
broker=$(awk '/^broker /{print $2}' "$work/peers.log")
roots=$(awk '/^roots /{print $2}' "$work/peers.log")

# One viewer run of `seconds`, its console in `log`; a viewer that ignores the stop is killed
# 20 s later, a bound only against a hang.
run_viewer() {
  local log=$1
  shift
  rm -rf "$work/home" && mkdir -p "$work/home"
  NO_COLOR=1 TAVREN_CLIENT_LOG_DIR=off TAVREN_LOG=info,vesk_client=debug HOME=$work/home \
    XDG_CONFIG_HOME=$work/home/config timeout -k 20 "$seconds" "$@" </dev/null >"$log" 2>&1 || true
}

# "p50 p95" of the log's last line with `message`, or the run fails.
last_percentiles() {
  local log=$1 message=$2 found
  found=$(grep -F "$message p50_ms=" "$log" | tail -1 |
    sed -nE 's/.* p50_ms=([0-9.]+) p95_ms=([0-9.]+).*/\1 \2/p')
  [[ -n $found ]] || fail "no \"$message\" line in $(basename "$log")"
  echo "$found"
}

frame_time="client: frame time, from one present of the main window to the next"
latency="client latency: from a packet read to its picture shown"
wine_roots=$(winepath -w "$roots")
declare -A figures
# One run of `side`'s viewer with the rest of the arguments, its p50 and p95 of `figure` (the
# log line of `message`) noted.
measure() {
  local side=$1 figure=$2 message=$3 log=$work/$1-$2-$run.log found p50 p95
  shift 3
  run_viewer "$log" "$@"
  [[ -n ${TAVREN_BENCH_LOGS:-} ]] && cp "$log" "$TAVREN_BENCH_LOGS/"
  found=$(last_percentiles "$log" "$message")
  read -r p50 p95 <<<"$found"
  figures[$side.$figure.p50]+=" $p50"
  figures[$side.$figure.p95]+=" $p95"
  echo "run $run, $side, $figure: p50 $p50 ms, p95 $p95 ms"
}

session=(connect "$broker" demo-tenant demo-credential demo-desktop)
for run in $(seq "$runs"); do
  measure linux demo "$frame_time" "$linux_client"
  measure wine demo "$frame_time" wine "$wine_client"
  TAVREN_TLS_ROOTS=$roots measure linux latency "$latency" "$linux_client" "${session[@]}"
  TAVREN_TLS_ROOTS=$wine_roots measure wine latency "$latency" wine "$wine_client" "${session[@]}"
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
for figure in demo latency; do
  for at in p50 p95; do
    linux=$(median <<<"${figures[linux.$figure.$at]}")
    wine=$(median <<<"${figures[wine.$figure.$at]}")
    case $figure in
      demo) name="demo window frame time" ;;
      latency) name="1080p60 H.264 read to shown" ;;
    esac
    echo "$name $at (median of $runs): this machine $linux ms, Wine $wine ms," \
      "ratio $(awk -v w="$wine" -v l="$linux" 'BEGIN { printf "%.2f", w / l }')"
  done
done
